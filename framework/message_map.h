// The message map of a framework class: a chain of (empty) maps from a class to
// its base. The programs handle no commands of their own, so a map here only names
// its base; the chain is what a derived class declares.
#pragma once

struct AFX_MSGMAP {
    const AFX_MSGMAP* pBaseMap;
};

#define DECLARE_MESSAGE_MAP()                                                                      \
  protected:                                                                                       \
    static const AFX_MSGMAP messageMap;                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP theClass::messageMap = {&baseClass::messageMap};                              \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return &theClass::messageMap;                                                              \
    }

#define END_MESSAGE_MAP()

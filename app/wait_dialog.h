// CWaitDialog: the window that asks the user to wait while ODBC is configured. It has
// no behaviour of its own: the configuration sequence creates, shows or hides and
// destroys it.
#pragma once

#include "app/resource.h"
#include "framework/dialog.h"

class CWaitDialog : public CDialog {
  public:
    enum { IDD = IDD_WAIT };
    // Template 100, no parent.
    CWaitDialog();
    ~CWaitDialog() override;

  protected:
    // No control is bound to data.
    void DoDataExchange(CDataExchange* dx) override;

    DECLARE_MESSAGE_MAP()
};

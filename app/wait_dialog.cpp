// The wait window: a dialog of its template, with nothing of its own to do.
#include "app/wait_dialog.h"

BEGIN_MESSAGE_MAP(CWaitDialog, CDialog)
END_MESSAGE_MAP()

CWaitDialog::CWaitDialog() : CDialog(IDD, nullptr) {}

CWaitDialog::~CWaitDialog() = default;

void CWaitDialog::DoDataExchange(CDataExchange*) {}

#include "CCallDlg.h"

#include <QLineEdit>
#include <QPushButton>

#include "IMainWindow.h"

CCallDlg::CCallDlg(IMainWindow* main, QWidget* parent)
    : CSimCallDlg(main, kSlotCalls, QStringLiteral("Calls"), PbStorage::LastDialled, parent)
{
}

void CCallDlg::ListingDone(bool ok)
{
    if (!ok)
        return;
    disconnectButton()->setEnabled(false);
    numberField()->clear();
}

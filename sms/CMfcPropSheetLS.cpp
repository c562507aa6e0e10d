#include "CMfcPropSheetLS.h"

#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "CMfcPPPduSms.h"
#include "CMfcPPlistSms.h"
#include "CMfcPPtextSms.h"
#include "IMainWindow.h"
#include "ModuleSession.h"

CMfcPropSheetLS::CMfcPropSheetLS(IMainWindow* main, QWidget* parent)
    : CFeatureDlg(main, kSlotSms, QStringLiteral("SMS Messaging"), parent)
{
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    inbox_ = new CMfcPPlistSms(this);
    text_ = new CMfcPPtextSms(this);
    pdu_ = new CMfcPPPduSms(this);
    pages_->addTab(inbox_, QStringLiteral("Inbox"));
    pages_->addTab(text_, QStringLiteral("Text format messages"));
    pages_->addTab(pdu_, QStringLiteral("PDU format messages"));
    layout->addWidget(pages_);
    addModuleControl(inbox_->getInboxButton());
    addModuleControl(text_->sendMsgButton());
    addModuleControl(pdu_->sendPduButton());
    resize(500, 460);
}

CMfcPropSheetLS::~CMfcPropSheetLS()
{
    // The worker uses the pages: it ends before they go.
    waitForExchange();
}

void CMfcPropSheetLS::clearModuleData()
{
    inbox_->clearMessages();
}

bool CMfcPropSheetLS::isMotorola() const
{
    IMainWindow* main = mainWindow();
    return main && main->session().identity.isMotorola;
}

QTreeWidget* CMfcPropSheetLS::inboxList() const
{
    return inbox_->list();
}

QPlainTextEdit* CMfcPropSheetLS::inboxText() const
{
    return inbox_->textView();
}

QPushButton* CMfcPropSheetLS::getInboxButton() const
{
    return inbox_->getInboxButton();
}

QPushButton* CMfcPropSheetLS::sendMsgButton() const
{
    return text_->sendMsgButton();
}

QPushButton* CMfcPropSheetLS::sendPduButton() const
{
    return pdu_->sendPduButton();
}

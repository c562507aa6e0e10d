#include "CMfcPropSheetLS.h"

#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "CMfcPPPduSms.h"
#include "CMfcPPlistSms.h"
#include "CMfcPPtextSms.h"
#include "IMainWindow.h"
#include "ModuleSession.h"
#include "UiMemory.h"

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

void CMfcPropSheetLS::saveUiState(IUiMemory& memory, const std::string& prefix) const
{
    CFeatureDlg::saveUiState(memory, prefix);
    memory.SetValue(prefix + "page", std::to_string(pages_->currentIndex()));
}

void CMfcPropSheetLS::restoreUiState(const IUiMemory& memory, const std::string& prefix)
{
    CFeatureDlg::restoreUiState(memory, prefix);
    if (const auto page = UiNumbers(memory, prefix + "page", 1); page && (*page)[0] >= 0 && (*page)[0] < pages_->count())
        pages_->setCurrentIndex((*page)[0]);
}

void CMfcPropSheetLS::clearModuleData()
{
    inbox_->clearMessages();
    clearNewMessageMark();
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

namespace {

// The new-message mark: a small filled circle.
QIcon NewMessageIcon()
{
    QPixmap dot(10, 10);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(214, 48, 49));
    painter.drawEllipse(1, 1, 8, 8);
    return QIcon(dot);
}

}  // namespace

void CMfcPropSheetLS::newMessageNoticed()
{
    if (!newMessageMark_) {
        newMessageMark_ = true;
        const int tab = pages_->indexOf(inbox_);
        pages_->setTabIcon(tab, NewMessageIcon());
        pages_->setTabToolTip(tab, QStringLiteral("New message"));
    }
    if (isVisible() && pages_->currentWidget() == inbox_ && device_ && !exchangeRunning())
        inbox_->getInbox();
}

void CMfcPropSheetLS::clearNewMessageMark()
{
    if (!newMessageMark_)
        return;
    newMessageMark_ = false;
    const int tab = pages_->indexOf(inbox_);
    pages_->setTabIcon(tab, QIcon());
    pages_->setTabToolTip(tab, QString());
}

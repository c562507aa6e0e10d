#include "CMfcPPlistSms.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CMfcPropSheetLS.h"
#include "IMainWindow.h"
#include "ModuleSession.h"
#include "SmsPageLook.h"

CMyListCtrl::CMyListCtrl(QWidget* parent)
    : CColorListCtrl({QStringLiteral("#"), QStringLiteral("Phone Number"), QStringLiteral("Date")}, {50, 120, 160},
                     parent)
{
}

CMfcPPlistSms::CMfcPPlistSms(CMfcPropSheetLS* sheet) : sheet_(sheet)
{
    if (IMainWindow* main = sheet->mainWindow())
        inbox_.setSession(&main->session());
    auto* layout = new QVBoxLayout(this);
    list_ = new CMyListCtrl(this);
    layout->addWidget(list_, 3);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setFont(UnicodeFont());
    layout->addWidget(text_, 2);
    auto* buttons = new QHBoxLayout;
    getInbox_ = MakePageButton(QStringLiteral("Get inbox"), this);
    delete_ = MakePageButton(QStringLiteral("Delete"), this);
    buttons->addWidget(getInbox_);
    buttons->addWidget(delete_);
    buttons->addStretch();
    layout->addLayout(buttons);

    QObject::connect(getInbox_, &QPushButton::clicked, this, [this] { getInbox(); });
    QObject::connect(delete_, &QPushButton::clicked, this, [this] { deleteSelected(); });
    QObject::connect(list_, &QTreeWidget::currentItemChanged, this, [this] { RowSelected(); });
}

void CMfcPPlistSms::getInbox()
{
    if (running_ || sheet_->exchangeRunning())
        return;
    // The list empties at once; a selection it had goes with it.
    list_->clearRows();
    text_->clear();
    selectedRow_ = -1;
    const bool motorola = sheet_->isMotorola();
    auto outcome = std::make_shared<CSmsInbox::Outcome>();
    running_ = sheet_->RunExchange(
        [this, motorola, outcome](CAtChnl* channel, IFeatureHost& host) {
            *outcome = inbox_.GetInbox(channel, motorola, host);
        },
        [this, outcome] {
            running_ = false;
            ShowOutcome(*outcome);
        });
}

void CMfcPPlistSms::deleteSelected()
{
    if (running_ || sheet_->exchangeRunning())
        return;
    if (!sheet_->device())
        return;
    int record = -1;
    if (QTreeWidgetItem* item = selectedRow_ >= 0 ? list_->currentItem() : nullptr) {
        bool ok = false;
        record = item->data(0, Qt::UserRole).toInt(&ok);
        if (!ok)
            record = -1;
    }
    // Nothing selected, or a row left from an earlier listing: nothing to do.
    if (record < 0 || record >= static_cast<int>(inbox_.records().size()))
        return;
    const bool motorola = sheet_->isMotorola();
    auto outcome = std::make_shared<CSmsInbox::Outcome>();
    running_ = sheet_->RunExchange(
        [this, motorola, record, outcome](CAtChnl* channel, IFeatureHost& host) {
            *outcome = inbox_.Delete(channel, motorola, record, host);
        },
        [this, outcome] {
            running_ = false;
            ShowOutcome(*outcome);
        });
}

void CMfcPPlistSms::clearMessages()
{
    list_->clearRows();
    text_->clear();
    inbox_.clearRecords();
    selectedRow_ = -1;
}

void CMfcPPlistSms::ShowOutcome(const CSmsInbox::Outcome& outcome)
{
    // Disconnected meanwhile: what was read belongs to a closed channel.
    if (!sheet_->device()) {
        clearMessages();
        return;
    }
    if (outcome.deleted)
        selectedRow_ = -1;
    if (outcome.fetchStarted)
        text_->clear();
    if (outcome.fetchCompleted)
        FillList();
}

void CMfcPPlistSms::FillList()
{
    const QSignalBlocker quiet(list_);
    list_->clearRows();
    selectedRow_ = -1;
    const std::vector<SmsInboxRecord>& records = inbox_.records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SmsInboxRecord& r = records[i];
        list_->addRow({QString::number(r.index), QString::fromLatin1(r.address.data(), qsizetype(r.address.size())),
                       QString::fromLatin1(r.date.data(), qsizetype(r.date.size()))},
                      static_cast<int>(i));
    }
    list_->enableColors();
}

// The record behind a row is kept with the row, so that it stays right after
// the list has been sorted.
void CMfcPPlistSms::RowSelected()
{
    QTreeWidgetItem* item = list_->currentItem();
    if (!item)
        return;
    selectedRow_ = list_->indexOfTopLevelItem(item);
    bool ok = false;
    const int record = item->data(0, Qt::UserRole).toInt(&ok);
    const std::vector<SmsInboxRecord>& records = inbox_.records();
    if (!ok || record < 0 || record >= static_cast<int>(records.size())) {
        text_->clear();
        return;
    }
    const std::u16string& wide = records[record].wideText;
    text_->setPlainText(QString::fromUtf16(wide.data(), qsizetype(std::min<std::size_t>(wide.size(), kMaxShown))));
}

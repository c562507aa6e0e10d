#include "CMfcPropSheetLS.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "MainState.h"

CMfcPropSheetLS::CMfcPropSheetLS(IMainWindow* main, QWidget* parent)
    : CFeatureDlg(main, kSlotSms, QStringLiteral("SMS Messaging"), parent)
{
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->addTab(MakeInboxPage(), QStringLiteral("Inbox"));
    pages_->addTab(MakeTextPage(), QStringLiteral("Text format messages"));
    pages_->addTab(MakePduPage(), QStringLiteral("PDU format messages"));
    layout->addWidget(pages_);
    resize(480, 420);
}

QWidget* CMfcPropSheetLS::MakeInboxPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    inboxList_ = new QTreeWidget(page);
    inboxList_->setRootIsDecorated(false);
    inboxList_->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Phone Number"), QStringLiteral("Date")});
    inboxList_->setColumnWidth(0, 50);
    inboxList_->setColumnWidth(1, 120);
    inboxList_->setColumnWidth(2, 160);
    layout->addWidget(inboxList_, 3);
    inboxText_ = new QPlainTextEdit(page);
    inboxText_->setReadOnly(true);
    layout->addWidget(inboxText_, 2);
    auto* buttons = new QHBoxLayout;
    getInbox_ = new QPushButton(QStringLiteral("Get inbox"), page);
    addModuleControl(getInbox_);
    buttons->addWidget(getInbox_);
    buttons->addWidget(new QPushButton(QStringLiteral("Delete"), page));
    buttons->addStretch();
    layout->addLayout(buttons);
    return page;
}

QWidget* CMfcPropSheetLS::MakeTextPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Destination phone number:"), page));
    layout->addWidget(new QLineEdit(page));
    layout->addWidget(new QLabel(QStringLiteral("Text:"), page));
    layout->addWidget(new QPlainTextEdit(page), 1);
    auto* coding = new QGroupBox(QStringLiteral("Data coding scheme"), page);
    auto* codingLayout = new QHBoxLayout(coding);
    auto* gsm = new QRadioButton(QStringLiteral("GSM (7 Bit)"), coding);
    gsm->setChecked(true);
    codingLayout->addWidget(gsm);
    codingLayout->addWidget(new QRadioButton(QStringLiteral("UCS2 (16 Bit)"), coding));
    layout->addWidget(coding);
    auto* buttons = new QHBoxLayout;
    sendMsg_ = new QPushButton(QStringLiteral("Send msg"), page);
    addModuleControl(sendMsg_);
    buttons->addWidget(sendMsg_);
    buttons->addWidget(new QPushButton(QStringLiteral("Clean"), page));
    buttons->addStretch();
    layout->addLayout(buttons);
    return page;
}

QWidget* CMfcPropSheetLS::MakePduPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* encoded = new QGroupBox(QStringLiteral("Encoded data"), page);
    auto* encodedLayout = new QVBoxLayout(encoded);
    encodedLayout->addWidget(new QPlainTextEdit(encoded));
    auto* encodedButtons = new QHBoxLayout;
    encodedButtons->addWidget(new QPushButton(QStringLiteral("Decode"), encoded));
    sendPdu_ = new QPushButton(QStringLiteral("Send PDU"), encoded);
    addModuleControl(sendPdu_);
    encodedButtons->addWidget(sendPdu_);
    encodedButtons->addStretch();
    encodedLayout->addLayout(encodedButtons);
    layout->addWidget(encoded, 1);

    auto* decoded = new QGroupBox(QStringLiteral("Decoded data"), page);
    auto* decodedLayout = new QVBoxLayout(decoded);
    decodedLayout->addWidget(new QPlainTextEdit(decoded));
    auto* direction = new QHBoxLayout;
    auto* outgoing = new QRadioButton(QStringLiteral("Outgoing"), decoded);
    outgoing->setChecked(true);
    direction->addWidget(outgoing);
    direction->addWidget(new QRadioButton(QStringLiteral("Incoming"), decoded));
    direction->addSpacing(12);
    direction->addWidget(new QLabel(QStringLiteral("Phone nbr"), decoded));
    direction->addWidget(new QLineEdit(decoded), 1);
    direction->addWidget(new QPushButton(QStringLiteral("Encode"), decoded));
    decodedLayout->addLayout(direction);
    layout->addWidget(decoded, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("Clean text"), page));
    buttons->addStretch();
    layout->addLayout(buttons);
    return page;
}

void CMfcPropSheetLS::clearModuleData()
{
    inboxList_->clear();
    inboxText_->clear();
}

#include "CCustomDlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "IMainWindow.h"
#include "MainState.h"
#include "Messages.h"

namespace {
// Lines kept in each view.
constexpr int kMaxViewLines = 5000;
}

CCustomDlg::CCustomDlg(IMainWindow* main, QWidget* parent)
    : CFeatureDlg(main, kSlotTerminal, QStringLiteral("AT Terminal"), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);

    auto* tools = new QToolBar(this);
    tools->setIconSize(QSize(18, 18));
    start_ = new QToolButton(tools);
    start_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    start_->setToolTip(QStringLiteral("Start"));
    stop_ = new QToolButton(tools);
    stop_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    stop_->setToolTip(QStringLiteral("Stop"));
    stop_->setEnabled(false);
    tools->addWidget(start_);
    tools->addWidget(stop_);
    QObject::connect(start_, &QToolButton::clicked, this, [this] { OnStart(); });
    QObject::connect(stop_, &QToolButton::clicked, this, [this] { OnStop(); });
    layout->addWidget(tools);

    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(split);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeWidget(left);
    tree_->setHeaderHidden(true);
    leftLayout->addWidget(tree_);
    auto* treeButtons = new QHBoxLayout;
    treeButtons->addWidget(new QCheckBox(QStringLiteral("Custom Only"), left));
    treeButtons->addStretch();
    treeButtons->addWidget(new QPushButton(QStringLiteral("Add New"), left));
    treeButtons->addWidget(new QPushButton(QStringLiteral("Delete"), left));
    leftLayout->addLayout(treeButtons);

    views_ = new QTabWidget(split);
    textView_ = new QPlainTextEdit(views_);
    textView_->setReadOnly(true);
    textView_->setMaximumBlockCount(kMaxViewLines);
    textView_->setFont(QFont(QStringLiteral("Monospace"), 9));
    hexView_ = new QPlainTextEdit(views_);
    hexView_->setReadOnly(true);
    hexView_->setMaximumBlockCount(kMaxViewLines);
    hexView_->setFont(QFont(QStringLiteral("Monospace"), 9));
    views_->addTab(textView_, QStringLiteral("Text"));
    views_->addTab(hexView_, QStringLiteral("Hex"));
    split->addWidget(left);
    split->addWidget(views_);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 5);
    layout->addWidget(split, 1);

    auto* entryRow = new QHBoxLayout;
    entry_ = new QLineEdit(this);
    entry_->setPlaceholderText(QStringLiteral("AT command"));
    execute_ = new QPushButton(QStringLiteral("Execute"), this);
    execute_->setEnabled(false);
    addModuleControl(execute_);
    entryRow->addWidget(entry_, 1);
    entryRow->addWidget(execute_);
    layout->addLayout(entryRow);

    auto* keys = new QHBoxLayout;
    for (const char* caption : {"Ins <CTRL-Z>", "Ins <ESC>", "Ins <CR-LF>", "Ins <CTRL-C>"})
        keys->addWidget(new QPushButton(QString::fromLatin1(caption), this));
    keys->addStretch();
    layout->addLayout(keys);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    status->addWidget(new QLabel(QStringLiteral("No Log"), status), 1);
    portPane_ = new QLabel(QStringLiteral("COM"), status);
    speedPane_ = new QLabel(QStringLiteral("BAUDRATE"), status);
    status->addPermanentWidget(portPane_);
    status->addPermanentWidget(speedPane_);
    for (const char* line : {"DSR", "RI", "DCD", "CTS", "RTS", "DTR"}) {
        auto* pane = new QLabel(QString::fromLatin1(line), status);
        pane->setEnabled(false);
        status->addPermanentWidget(pane);
    }
    layout->addWidget(status);

    resize(640, 420);
}

void CCustomDlg::ShowReceived(const char* data, int length)
{
    if (length <= 0)
        return;
    QString text = QString::fromLatin1(data, length);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Queued: the reader thread must never wait for the window thread.
    QMetaObject::invokeMethod(this, [this, text] { AppendText(text); }, Qt::QueuedConnection);
}

void CCustomDlg::SetPrompts(bool username, bool password)
{
    usernamePrompt = username;
    passwordPrompt = password;
}

void CCustomDlg::AppendText(const QString& text)
{
    QTextCursor cursor(textView_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    textView_->ensureCursorVisible();
}

void CCustomDlg::setCustomOnly(int customOnly)
{
    customOnly_ = customOnly;
}

void CCustomDlg::setPortStatus(const QString& port, const QString& speed)
{
    portPane_->setText(port);
    speedPane_->setText(speed);
}

QString CCustomDlg::portStatus() const
{
    return portPane_->text();
}

QString CCustomDlg::speedStatus() const
{
    return speedPane_->text();
}

void CCustomDlg::setStartEnabled(bool enabled)
{
    start_->setEnabled(enabled);
}

void CCustomDlg::setStopEnabled(bool enabled)
{
    stop_->setEnabled(enabled);
}

bool CCustomDlg::startEnabled() const
{
    return start_->isEnabled();
}

bool CCustomDlg::stopEnabled() const
{
    return stop_->isEnabled();
}

void CCustomDlg::OnStart()
{
    IMainWindow* main = mainWindow();
    if (main && main->connectEnabled()) {
        main->connect();
        return;
    }
    if (main)
        main->messages().Message("Start button not enabled");
    start_->setEnabled(false);
}

void CCustomDlg::OnStop()
{
    IMainWindow* main = mainWindow();
    if (main && main->disconnectEnabled()) {
        main->disconnect();
        return;
    }
    if (main)
        main->messages().Message("Stop button not enabled");
    stop_->setEnabled(false);
}

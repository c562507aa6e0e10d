#include "CSimCallDlg.h"

#include <mutex>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "CBusyGuard.h"
#include "CColorListCtrl.h"
#include "DeviceLock.h"
#include "IMainWindow.h"
#include "ITerminalSink.h"
#include "MainState.h"
#include "Messages.h"
#include "SimCheck.h"
#include "SimWindowParts.h"
#include "SmsExchange.h"

namespace {

// The user and the terminal as the window's exchanges reach them.
class CWindowHost : public IFeatureHost {
public:
    explicit CWindowHost(IMainWindow* main) : main_(main) {}
    void Message(const std::string& text) override
    {
        if (main_)
            main_->messages().Message(text);
    }
    void ShowReceived(std::string_view bytes) override
    {
        if (bytes.empty() || !main_)
            return;
        if (ITerminalSink* sink = main_->terminalSink())
            sink->ShowReceived(bytes.data(), static_cast<int>(bytes.size()));
    }

private:
    IMainWindow* main_;
};

// The worker's view of the host: messages wait until deviceLock is released.
class CDeferredHost : public IFeatureHost {
public:
    explicit CDeferredHost(IFeatureHost& host) : host_(host) {}
    void Message(const std::string& text) override { messages_.push_back(text); }
    void ShowReceived(std::string_view bytes) override { host_.ShowReceived(bytes); }
    void ShowMessages()
    {
        for (const std::string& text : messages_)
            host_.Message(text);
        messages_.clear();
    }

private:
    IFeatureHost& host_;
    std::vector<std::string> messages_;
};

// The SIM check of a listing; false after showing the state's message.
bool SimReady(CAtChnl* channel, IFeatureHost& host)
{
    const SimState state = CheckSimReady(channel, host);
    if (SimStateLetsGoOn(state))
        return true;
    const std::string message = SimStateMessage(state);
    if (!message.empty())
        host.Message(message);
    return false;
}

}  // namespace

CSimCallDlg::CSimCallDlg(IMainWindow* main, int slot, const QString& title, PbStorage storage, QWidget* parent)
    : CFeatureDlg(main, slot, title, parent), storage_(storage), host_(std::make_unique<CWindowHost>(main))
{
    const bool phonebook = storage == PbStorage::Sim;
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(phonebook ? QStringLiteral("SIM phonebook content:")
                                         : QStringLiteral("List of last dialled numbers:"),
                               this));
    list_ = new CColorListCtrl({QStringLiteral("#"), QStringLiteral("Phone Number"), QStringLiteral("Name")},
                               {phonebook ? 50 : 40, 130, 130}, this);
    left->addWidget(list_, 1);
    report_ = MakeReportLine(this);
    left->addWidget(report_);
    layout->addLayout(left, 1);

    right_ = new QVBoxLayout;
    getList_ = new QPushButton(QStringLiteral("Get list"), this);
    addModuleControl(getList_);
    right_->addWidget(getList_);
    right_->addSpacing(16);
    right_->addWidget(
        new QLabel(phonebook ? QStringLiteral("Phone nbr\nto call:") : QStringLiteral("Phone number to call:"), this));
    number_ = new QLineEdit(this);
    right_->addWidget(number_);
    doCall_ = new QPushButton(QStringLiteral("Do call"), this);
    addModuleControl(doCall_);
    right_->addWidget(doCall_);
    hangUp_ = new QPushButton(QStringLiteral("Disconnect"), this);
    hangUp_->setEnabled(false);
    right_->addWidget(hangUp_);
    right_->addStretch();
    layout->addLayout(right_);
    resize(470, 420);

    QObject::connect(getList_, &QPushButton::clicked, this, [this] { GetList(); });
    QObject::connect(doCall_, &QPushButton::clicked, this, [this] { DoCall(); });
    QObject::connect(hangUp_, &QPushButton::clicked, this, [this] { HangUp(); });
    QObject::connect(list_, &QTreeWidget::itemDoubleClicked, this,
                     [this](QTreeWidgetItem* item) { selectRow(list_->indexOfTopLevelItem(item)); });
    // Any change of the list's rows clears the report line.
    QObject::connect(list_, &QTreeWidget::currentItemChanged, this, [this] { setReport({}); });
}

CSimCallDlg::~CSimCallDlg()
{
    if (monitor_.Running())
        monitor_.RequestHangup();
    monitor_.Wait();
    if (worker_) {
        worker_->wait();
        delete worker_;
    }
    if (callActive_ && mainWindow())
        mainWindow()->state().callInProgress = 0;
}

void CSimCallDlg::setTimings(const CallMonitorTimings& call, const PhonebookPauses& pauses)
{
    timings_ = call;
    monitor_.setTimings(call);
    book_.setPauses(pauses);
}

QString CSimCallDlg::reportText() const
{
    return report_->text();
}

void CSimCallDlg::setReport(const QString& text)
{
    report_->setText(text);
}

bool CSimCallDlg::waiting() const
{
    return worker_ || busy_ || callCursor_;
}

void CSimCallDlg::clearModuleData()
{
    list_->clearRows();
    book_.clearEntries();
    clearSelection();
}

void CSimCallDlg::clearSelection()
{
    selected_ = false;
    SelectionChanged();
}

void CSimCallDlg::stopWorker()
{
    if (monitor_.Running())
        monitor_.RequestHangup();
    monitor_.Wait();
}

void CSimCallDlg::selectRow(int row)
{
    QTreeWidgetItem* item = list_->topLevelItem(row);
    if (!item)
        return;
    list_->setCurrentItem(item);
    selectedIndex_ = item->text(0).toInt();
    selectedName_ = item->text(2);
    number_->setText(item->text(1));
    selected_ = true;
    SelectionChanged();
}

bool CSimCallDlg::RunExchange(Exchange work, std::function<void()> done)
{
    if (worker_)
        return false;
    IMainWindow* main = mainWindow();
    CMainState* state = main ? &main->state() : nullptr;
    // The monitor alone reads the module during a call.
    if (state && state->callInProgress) {
        host_->Message("A call is in progress");
        return false;
    }
    CAtChnl* channel = state ? state->device.get() : nullptr;
    const unsigned generation = state ? state->channelGeneration.load() : 0;
    IFeatureHost* host = host_.get();
    busy_ = std::make_unique<CBusyGuard>();
    worker_ = QThread::create([work = std::move(work), state, channel, generation, host] {
        CDeferredHost deferred(*host);
        {
            std::lock_guard<std::recursive_mutex> lock(deviceLock);
            CAtChnl* current = (!state || state->channelGeneration == generation) ? channel : nullptr;
            const int wasBusy = state ? state->busy.exchange(1) : 0;
            work(current, deferred);
            if (state)
                state->busy = wasBusy;
        }
        deferred.ShowMessages();
    });
    QThread* worker = worker_;
    QObject::connect(worker, &QThread::finished, this, [this, worker, done = std::move(done)] {
        worker->wait();
        worker->deleteLater();
        worker_ = nullptr;
        busy_.reset();
        if (done)
            done();
        emit stepDone();
    });
    worker->start();
    return true;
}

void CSimCallDlg::GetList()
{
    setReport({});
    if (callActive_) {
        // The monitor hangs up first; the call ended handling lists again.
        if (!busy_)
            busy_ = std::make_unique<CBusyGuard>();
        monitor_.RequestHangupForListing();
        return;
    }
    ListNow();
}

int CSimCallDlg::ListWork(CAtChnl* channel, IFeatureHost& host)
{
    return book_.ListStorageEntries(channel, host, storage_);
}

void CSimCallDlg::ListNow()
{
    list_->clearRows();
    auto ok = std::make_shared<bool>(false);
    RunExchange(
        [this, ok](CAtChnl* channel, IFeatureHost& host) {
            book_.clearEntries();
            if (!SimReady(channel, host))
                return;
            *ok = ListWork(channel, host) >= 0;
        },
        [this, ok] {
            FillList();
            clearSelection();
            ListingDone(*ok);
        });
}

void CSimCallDlg::FillList()
{
    list_->clearRows();
    for (const PhonebookEntry& e : book_.entries())
        list_->addRow({QString::number(e.index), QString::fromLatin1(e.number),
                       QString::fromStdU16String(PhonebookNameText(e.name))});
    list_->enableColors();
}

void CSimCallDlg::DoCall()
{
    setReport({});
    doCall_->setEnabled(false);
    const std::string number = number_->text().toLatin1().toStdString();
    IMainWindow* main = mainWindow();
    CMainState* state = main ? &main->state() : nullptr;
    auto started = [this, number](int result) {
        switch (result) {
        case 0:
            hangUp_->setEnabled(true);
            setReport(QStringLiteral("WAIT..."));
            setCursor(Qt::WaitCursor);
            callCursor_ = true;
            break;
        case 1:
            host_->Message("No number to call");
            break;
        case 3:
            break;
        default:
            host_->Message("Error calling the number");
            break;
        }
        doCall_->setEnabled(true);
    };
    if (callActive_) {
        // A further number: the running monitor checks the SIM and dials it.
        const int result = DialNumber(state ? state->device.get() : nullptr, *host_, number, true, timings_);
        if (result == 0)
            monitor_.DialAnother(number);
        started(result);
        emit stepDone();
        return;
    }
    auto result = std::make_shared<int>(kSimNotReady);
    const bool run = RunExchange(
        [this, state, number, result](CAtChnl* channel, IFeatureHost& host) {
            if (!SimReady(channel, host)) {
                *result = 3;  // already reported
                return;
            }
            PauseMs(timings_.dialPauseMs);
            *result = DialNumber(channel, host, number, false, timings_);
            if (*result != 0 || !state)
                return;
            // The reader parks (it checks the flag under deviceLock, held
            // here) and the monitor alone reads the module until the call ends.
            state->callInProgress = 1;
            monitor_.Start(*channel, number, *this);
        },
        [this, result, started] {
            if (*result == 0)
                callActive_ = true;
            started(*result);
        });
    if (!run)
        doCall_->setEnabled(true);
}

void CSimCallDlg::HangUp()
{
    setReport({});
    if (callActive_ && monitor_.Running()) {
        setCursor(Qt::WaitCursor);
        callCursor_ = true;
        monitor_.RequestHangup();
    }
    hangUp_->setEnabled(false);
}

void CSimCallDlg::DialAnswered()
{
    QMetaObject::invokeMethod(this, [this] { OnDialAnswered(); }, Qt::QueuedConnection);
}

void CSimCallDlg::CallEnded(int reason, int simState)
{
    QMetaObject::invokeMethod(this, [this, reason, simState] { OnCallEnded(reason, simState); },
                              Qt::QueuedConnection);
}

void CSimCallDlg::MonitorStopped()
{
    QMetaObject::invokeMethod(this, [this] { OnMonitorStopped(); }, Qt::QueuedConnection);
}

void CSimCallDlg::OnDialAnswered()
{
    setReport(QStringLiteral("OK"));
    unsetCursor();
    callCursor_ = false;
    doCall_->setEnabled(true);
    host_->ShowReceived("OK\r\n");
    emit stepDone();
}

void CSimCallDlg::CallOver()
{
    unsetCursor();
    callCursor_ = false;
    doCall_->setEnabled(true);
    hangUp_->setEnabled(false);
    monitor_.Wait();
    if (IMainWindow* main = mainWindow())
        main->state().callInProgress = 0;
    callActive_ = false;
}

void CSimCallDlg::OnCallEnded(int reason, int simState)
{
    CallOver();
    switch (reason) {
    case kCallNoCarrier:
        setReport(QStringLiteral("NO CARRIER"));
        host_->ShowReceived("NO CARRIER\r\n");
        break;
    case kCallDisconnected:
        setReport(QStringLiteral("Disconnected"));
        host_->ShowReceived("ATH\r\nOK\r\n");
        break;
    case kCallHungUpForListing:
        setReport({});
        host_->ShowReceived("ATH for new operations\r\n");
        busy_.reset();
        ListNow();
        return;
    case kCallBusy:
        setReport(QStringLiteral("BUSY"));
        host_->ShowReceived("BUSY\r\n");
        break;
    case kCallNoAnswer:
        setReport(QStringLiteral("NO ANSWER"));
        host_->ShowReceived("NO ANSWER\r\n");
        break;
    case kCallSimFailed:
        setReport(QStringLiteral("Error SIM"));
        host_->Message(SimStateMessage(simState));
        break;
    default:
        setReport(QStringLiteral("Error Disconn."));
        host_->ShowReceived("Error calling disconnect ATH...\r\n");
        break;
    }
    busy_.reset();
    emit stepDone();
}

void CSimCallDlg::OnMonitorStopped()
{
    CallOver();
    setReport(QStringLiteral("Call monitor stopped"));
    busy_.reset();
    emit stepDone();
}

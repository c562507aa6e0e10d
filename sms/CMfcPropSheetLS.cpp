#include "CMfcPropSheetLS.h"

#include <mutex>
#include <vector>

#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include "CBusyGuard.h"
#include "CMfcPPPduSms.h"
#include "CMfcPPlistSms.h"
#include "CMfcPPtextSms.h"
#include "DeviceLock.h"
#include "IMainWindow.h"
#include "ITerminalSink.h"
#include "MainState.h"
#include "Messages.h"
#include "SimCheck.h"

namespace {

// The user and the terminal as the pages' exchanges reach them, from the
// worker or the window thread.
class CSheetHost : public IFeatureHost {
public:
    explicit CSheetHost(IMainWindow* main) : main_(main) {}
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

// The worker's view of the host: what is read goes to the terminal at once;
// messages wait until deviceLock has been released, so that the terminal
// reader is not held up while a box waits for the user. Every message ends
// its operation, so none is shown later than its place in the exchange.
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

}  // namespace

CMfcPropSheetLS::CMfcPropSheetLS(IMainWindow* main, QWidget* parent)
    : CFeatureDlg(main, kSlotSms, QStringLiteral("SMS Messaging"), parent), host_(std::make_unique<CSheetHost>(main))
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
    if (worker_) {
        worker_->wait();
        delete worker_;
    }
}

void CMfcPropSheetLS::clearModuleData()
{
    inbox_->clearMessages();
}

bool CMfcPropSheetLS::isMotorola() const
{
    IMainWindow* main = mainWindow();
    return main && main->state().identity.isMotorola;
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

bool CMfcPropSheetLS::RunExchange(Exchange work, std::function<void()> done)
{
    if (worker_)
        return false;
    IMainWindow* main = mainWindow();
    CMainState* state = main ? &main->state() : nullptr;
    CAtChnl* channel = device_;
    const unsigned generation = state ? state->channelGeneration.load() : 0;
    IFeatureHost* host = host_.get();
    busy_ = std::make_unique<CBusyGuard>();
    worker_ = QThread::create([work = std::move(work), state, channel, generation, host] {
        CDeferredHost deferred(*host);
        {
            std::lock_guard<std::recursive_mutex> lock(deviceLock);
            // Disconnect closes the channel under the same lock and counts
            // it: a channel closed meanwhile is not touched.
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
        emit exchangeDone();
    });
    worker->start();
    return true;
}

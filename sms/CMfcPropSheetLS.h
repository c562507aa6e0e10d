#pragma once
// The SMS window "SMS Messaging": the pages "Inbox", "Text format messages"
// and "PDU format messages", working with the channel the main window hands
// over. The pages' exchanges with the module run one at a time on a worker
// thread under deviceLock; the window keeps painting and ignores input
// meanwhile.

#include <functional>
#include <memory>

#include "CFeatureDlg.h"

class CAtChnl;
class CBusyGuard;
class CMfcPPlistSms;
class CMfcPPPduSms;
class CMfcPPtextSms;
class IFeatureHost;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QThread;
class QTreeWidget;

class CMfcPropSheetLS : public CFeatureDlg {
    Q_OBJECT
public:
    CMfcPropSheetLS(IMainWindow* main, QWidget* parent);
    ~CMfcPropSheetLS() override;

    // The channel the pages use; null when not connected.
    void setDevice(CAtChnl* device) { device_ = device; }
    CAtChnl* device() const { return device_; }

    void clearModuleData() override;

    // An exchange: runs on the worker with deviceLock held and the main
    // window's `busy` set. `channel` is the sheet's channel, or null when it
    // was closed before the worker got the lock.
    using Exchange = std::function<void(CAtChnl* channel, IFeatureHost& host)>;
    // Runs `work` on a worker, then `done` on the window thread. Refused
    // (false, nothing run) while another exchange runs.
    bool RunExchange(Exchange work, std::function<void()> done);
    bool exchangeRunning() const { return worker_ != nullptr; }

    // Message boxes and the terminal, for the pages' work on the window thread.
    IFeatureHost& host() { return *host_; }
    // The connected module is a Motorola one (its answers and commands differ).
    bool isMotorola() const;

    QTabWidget* pages() const { return pages_; }
    CMfcPPlistSms* inboxPage() const { return inbox_; }
    CMfcPPtextSms* textPage() const { return text_; }
    CMfcPPPduSms* pduPage() const { return pdu_; }
    QTreeWidget* inboxList() const;
    QPlainTextEdit* inboxText() const;
    QPushButton* getInboxButton() const;
    QPushButton* sendMsgButton() const;
    QPushButton* sendPduButton() const;

signals:
    // An exchange ended and its page shows the outcome.
    void exchangeDone();

private:
    CAtChnl* device_ = nullptr;
    QTabWidget* pages_ = nullptr;
    CMfcPPlistSms* inbox_ = nullptr;
    CMfcPPtextSms* text_ = nullptr;
    CMfcPPPduSms* pdu_ = nullptr;
    std::unique_ptr<IFeatureHost> host_;
    QThread* worker_ = nullptr;
    std::unique_ptr<CBusyGuard> busy_;
};

#pragma once
// The "IoT Connectivity - Consume" window: the module's data-consumption
// service with its general settings, rules and actions. Opening it with a
// channel tests the module for the service and reads its configuration; the
// exchanges run on the window's worker (RunExchange).

#include "CConsumeService.h"
#include "CFeatureDlg.h"
#include "CVeltaPages.h"

class CAtChnl;
class QTabWidget;

class CVeltaDlg : public CFeatureDlg {
    Q_OBJECT
public:
    CVeltaDlg(IMainWindow* main, QWidget* parent);

    // Attaches the channel (null when not connected): shows "module not
    // connected", or tests the module for the service and reads the status.
    void setDevice(CAtChnl* device);
    CAtChnl* device() const { return device_; }

    QTabWidget* pages() const { return pages_; }
    CVeltaGeneralDlg* generalPage() const { return general_; }
    CVeltaTabRuleDlg* rulesPage() const { return rules_; }
    CVeltaTabAction* actionsPage() const { return actions_; }
    const CConsumeService& service() const { return service_; }
    // Time-outs and pauses of the exchanges (tests shorten them).
    ConsumeTiming& timing() { return service_.timing; }

protected:
    CAtChnl* exchangeChannel() const override { return device_; }

private:
    void ShowPresence();
    void ReadStatus();
    void ShowStatus(const CConsumeService::StatusRead& read);
    void TabChosen(int index);
    void ShowRule(int index);
    void ShowAction(int index);
    void SaveRule();
    void SaveAction();
    void WriteGeneral();

    CAtChnl* device_ = nullptr;
    CConsumeService service_;
    CConsumeService::StatusRead lastRead_;
    QTabWidget* pages_ = nullptr;
    CVeltaGeneralDlg* general_ = nullptr;
    CVeltaTabRuleDlg* rules_ = nullptr;
    CVeltaTabAction* actions_ = nullptr;
};

#pragma once
// The "IoT Connectivity - Consume" window: the module's data-consumption
// service with its general settings, rules and actions.

#include "CFeatureDlg.h"

class CAtChnl;
class QLabel;
class QTabWidget;

class CVeltaDlg : public CFeatureDlg {
    Q_OBJECT
public:
    CVeltaDlg(IMainWindow* main, QWidget* parent);

    // The channel the window works with; null when not connected.
    void setDevice(CAtChnl* device);
    CAtChnl* device() const { return device_; }

    QTabWidget* pages() const { return pages_; }

private:
    QWidget* MakeGeneralPage();

    CAtChnl* device_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QLabel* status_ = nullptr;
};

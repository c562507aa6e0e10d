#pragma once
// The connection-properties window "Settings": the "Port Settings" page for
// the port and line settings and the "Settings" page for the SIM PIN, the APN,
// the own number and the sequence timer.

#include "CFeatureDlg.h"

class QButtonGroup;
class QComboBox;
class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

class CSettingsDlg : public CFeatureDlg {
    Q_OBJECT
public:
    CSettingsDlg(IMainWindow* main, QWidget* parent);

    // The port controls can be changed only while no module is connected.
    void setConnected(bool connected) override;
    void loadControls() override;

    QComboBox* portList() const { return port_; }

private:
    QWidget* MakePortPage();
    QWidget* MakeSettingsPage();

    QTabWidget* pages_ = nullptr;
    QComboBox* port_ = nullptr;
    QComboBox* speed_ = nullptr;
    QButtonGroup* parity_ = nullptr;
    QButtonGroup* dataBits_ = nullptr;
    QButtonGroup* stopBits_ = nullptr;
    QButtonGroup* flow_ = nullptr;
    QLineEdit* pin_ = nullptr;
    QCheckBox* autoPin_ = nullptr;
    QSpinBox* timer_ = nullptr;
    QLineEdit* apn_ = nullptr;
    QCheckBox* autoApn_ = nullptr;
    QLineEdit* myNumber_ = nullptr;
    QCheckBox* autoMyNumber_ = nullptr;
};

#include "CSettingsDlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "IMainWindow.h"
#include "MainState.h"

namespace {

const char* const kSpeeds[] = {"110",   "300",   "600",   "1200",   "2400",   "4800",
                               "9600",  "14400", "19200", "28800",  "38400",  "57600",
                               "115200", "230400", "460800", "921600"};

QGroupBox* MakeRadioGroup(const QString& title, std::initializer_list<const char*> captions,
                          QButtonGroup** group, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    *group = new QButtonGroup(box);
    int id = 0;
    for (const char* caption : captions) {
        auto* button = new QRadioButton(QString::fromLatin1(caption), box);
        (*group)->addButton(button, id++);
        layout->addWidget(button);
    }
    layout->addStretch();
    return box;
}

void Check(QButtonGroup* group, uint32_t id)
{
    if (QAbstractButton* button = group->button(static_cast<int>(id)))
        button->setChecked(true);
}

}  // namespace

CSettingsDlg::CSettingsDlg(IMainWindow* main, QWidget* parent)
    : CFeatureDlg(main, kSlotSettings, QStringLiteral("Settings"), parent)
{
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->addTab(MakePortPage(), QStringLiteral("Port Settings"));
    pages_->addTab(MakeSettingsPage(), QStringLiteral("Settings"));
    layout->addWidget(pages_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(520, 420);
}

QWidget* CSettingsDlg::MakePortPage()
{
    auto* page = new QWidget;
    auto* layout = new QGridLayout(page);
    auto* form = new QFormLayout;
    port_ = new QComboBox(page);
    port_->setEditable(true);
    port_->setMinimumWidth(220);
    form->addRow(QStringLiteral("COM Port"), port_);
    speed_ = new QComboBox(page);
    speed_->setEditable(true);
    for (const char* speed : kSpeeds)
        speed_->addItem(QString::fromLatin1(speed));
    form->addRow(QStringLiteral("Baud Rate"), speed_);
    auto* spi = new QComboBox(page);
    spi->setEnabled(false);
    form->addRow(QStringLiteral("SPI devices:"), spi);
    layout->addLayout(form, 0, 0, 1, 4);

    layout->addWidget(MakeRadioGroup(QStringLiteral("  Parity  "), {"None", "Even", "Odd", "Mark", "Space"},
                                     &parity_, page), 1, 0);
    layout->addWidget(MakeRadioGroup(QStringLiteral("  Data Bits  "), {"8", "7"}, &dataBits_, page), 1, 1);
    layout->addWidget(MakeRadioGroup(QStringLiteral("  Stop Bits  "), {"1", "2"}, &stopBits_, page), 1, 2);
    layout->addWidget(MakeRadioGroup(QStringLiteral("Flow control"),
                                     {"Flow off", "Manual - RTS/DTR can be set or reset",
                                      "Hardware Handshaking"},
                                     &flow_, page),
                      2, 0, 1, 4);
    layout->setRowStretch(3, 1);
    return page;
}

QWidget* CSettingsDlg::MakeSettingsPage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    pin_ = new QLineEdit(page);
    form->addRow(QStringLiteral("SIM PIN"), pin_);
    autoPin_ = new QCheckBox(QStringLiteral("After connection enter once\nAT+CPIN=<pin>\n(only if needed)"), page);
    form->addRow(QString(), autoPin_);
    timer_ = new QSpinBox(page);
    timer_->setRange(1, 180);
    form->addRow(QStringLiteral("Timer Sequence:"), timer_);
    apn_ = new QLineEdit(page);
    form->addRow(QStringLiteral("APN"), apn_);
    autoApn_ = new QCheckBox(
        QStringLiteral("Substitute the string \"<APN>\"\nin the set command +CGDCONT\nes. AT+CGDCONT=1,\"IP\",\"<APN>\""),
        page);
    form->addRow(QString(), autoApn_);
    myNumber_ = new QLineEdit(page);
    form->addRow(QStringLiteral("My Phone\nNumber"), myNumber_);
    autoMyNumber_ = new QCheckBox(
        QStringLiteral("Substitute the string \"<MyNum>\" in the command +CMGS\nes. AT+CMGS=\"<MyNum>\""), page);
    form->addRow(QString(), autoMyNumber_);
    return page;
}

void CSettingsDlg::setConnected(bool connected)
{
    port_->setEnabled(!connected);
    speed_->setEnabled(!connected);
    for (QButtonGroup* group : {parity_, dataBits_, stopBits_, flow_}) {
        for (QAbstractButton* button : group->buttons())
            button->setEnabled(!connected);
    }
}

void CSettingsDlg::loadControls()
{
    const CSettings& s = mainWindow()->session().settings;
    const QString port = QString::fromStdString(s.comPort);
    if (port_->findText(port) < 0)
        port_->addItem(port);
    port_->setCurrentText(port);
    speed_->setCurrentText(QString::fromStdString(s.comSpeed));
    Check(parity_, s.comParity);
    Check(dataBits_, s.comDataBits);
    Check(stopBits_, s.comStopBits);
    Check(flow_, s.comFlowControl);
    pin_->setText(QString::fromStdString(s.cpinPin));
    autoPin_->setChecked(s.autoEnterPin != 0);
    timer_->setValue(static_cast<int>(s.timerSeq));
    apn_->setText(QString::fromStdString(s.cgdcontApn));
    autoApn_->setChecked(s.autoEnterApn != 0);
    myNumber_->setText(QString::fromStdString(s.myPhoneNbr));
    autoMyNumber_->setChecked(s.autoCheckMyPhoneNbr != 0);
}

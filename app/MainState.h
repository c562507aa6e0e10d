#pragma once
// The main window's state record: the persisted settings, the connection, the
// identity of the connected module and the feature windows. Feature windows and
// the exchange logic reach it through the main window.

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "CAtChnl.h"
#include "ConnectSequence.h"
#include "Settings.h"

class QWidget;
class CCustomDlg;
class CThreadEx1;

// The slot of each feature window in `dockedWindows` and `attachedWindows`.
enum FeatureSlot {
    kSlotSms = 0,
    kSlotSettings = 1,
    kSlotPhonebook = 2,
    kSlotCalls = 3,
    kSlotTerminal = 4,
    kSlotConsume = 5,
    kSlotCount = 6,
};

struct CMainState {
    CSettings settings;

    // True from a successful Connect until Disconnect. Written on the window
    // thread; other threads only read it.
    std::atomic<bool> connected{false};
    // The open channel; null when not connected. The main window owns it.
    std::unique_ptr<CAtChnl> device;
    CCustomDlg* terminal = nullptr;
    CThreadEx1* readerThread = nullptr;

    // Nonzero while a feature runs its own exchange: the terminal reader leaves
    // the channel alone. Changed under deviceLock.
    std::atomic<int> busy{0};
    // Nonzero ends the terminal reader's polling loop. Changed under deviceLock.
    std::atomic<int> readerStop{0};
    // Counts the channels Disconnect closed, so that a reader loop started for
    // an earlier channel never touches a later one.
    std::atomic<unsigned> channelGeneration{0};

    int terminalCustomOnly = 0;

    // The connected module's identity (manufacturer, isMotorola, imei, imsi,
    // homePlmn, iccid, bands, firmwareRelease, btAddress, module kind and
    // result-code modes), kept from one Connect to the next.
    ModuleIdentity identity;
    std::string savedPhonebookStorage;  // +CPBS storage to restore; "" = none
    std::string savedMessageStorage;    // +CPMS storage to restore; "" = none
    std::string spiDeviceDescription;
    int spiDeviceIndex = 2;  // 1-based; -1 = the last adapter listed

    QWidget* smsWindow = nullptr;
    QWidget* phonebookWindow = nullptr;
    QWidget* callsWindow = nullptr;
    QWidget* settingsWindow = nullptr;
    QWidget* consumeWindow = nullptr;
    // The window shown in each slot, and the shown windows snapped to the main
    // window's right edge.
    std::array<QWidget*, kSlotCount> dockedWindows{};
    std::array<QWidget*, kSlotCount> attachedWindows{};
};

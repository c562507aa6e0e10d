#pragma once
// The main window's state record: the module session every feature shares,
// and what only the main window keeps (the terminal, its reader and the
// feature windows).

#include <array>

#include "IMainWindow.h"
#include "ModuleSession.h"
#include "ShellSettings.h"

class QWidget;
class CCustomDlg;
class CThreadEx1;

struct CMainState : CModuleSession {
    // The program's own settings beside the connection key.
    CShellSettings shell;

    CCustomDlg* terminal = nullptr;
    CThreadEx1* readerThread = nullptr;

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

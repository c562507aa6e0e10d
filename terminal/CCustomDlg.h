#pragma once
// The AT terminal window: the command tree, the Text and Hex views, the entry
// field and the status bar with the port and modem lines. Created hidden at
// start-up and kept for the whole run.

#include <atomic>

#include "CFeatureDlg.h"
#include "ITerminalSink.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;

class CCustomDlg : public CFeatureDlg, public ITerminalSink {
    Q_OBJECT
public:
    CCustomDlg(IMainWindow* main, QWidget* parent);

    // ITerminalSink: any thread; the views are updated on the window thread.
    void ShowReceived(const char* data, int length) override;
    void SetPrompts(bool usernamePrompt, bool passwordPrompt) override;

    void setCustomOnly(int customOnly);
    int customOnly() const { return customOnly_; }
    // Status bar panes 1 and 2.
    void setPortStatus(const QString& port, const QString& speed);
    QString portStatus() const;
    QString speedStatus() const;
    // Refreshes the modem-line indicators.
    void refreshLineStatus() {}

    // The tool bar's Start and Stop buttons (connect and disconnect).
    void setStartEnabled(bool enabled);
    void setStopEnabled(bool enabled);
    bool startEnabled() const;
    bool stopEnabled() const;

    QPlainTextEdit* textView() const { return textView_; }
    QPushButton* executeButton() const { return execute_; }

    // Ends a running DTR re-arm watch.
    std::atomic<bool> watchAbort{false};
    std::atomic<bool> usernamePrompt{false};
    std::atomic<bool> passwordPrompt{false};

private:
    void AppendText(const QString& text);
    void OnStart();
    void OnStop();

    int customOnly_ = 0;
    QTreeWidget* tree_ = nullptr;
    QTabWidget* views_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
    QPlainTextEdit* hexView_ = nullptr;
    QLineEdit* entry_ = nullptr;
    QPushButton* execute_ = nullptr;
    QToolButton* start_ = nullptr;
    QToolButton* stop_ = nullptr;
    QLabel* portPane_ = nullptr;
    QLabel* speedPane_ = nullptr;
};

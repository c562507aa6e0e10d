#pragma once
// The "Network Analyzer" window: the "General Information" and "Cells
// Information" pages over one CNetworkAnalyzer. Every exchange runs on a
// worker under deviceLock with the main window's busy flag set; the window
// keeps painting and ignores input meanwhile. A scan and the fixed waits
// after a selection show their elapsed time in a small window with Cancel.

#include <functional>
#include <memory>

#include <QDialog>

#include "NetworkAnalyzer.h"

class CAtChnl;
class CBusyGuard;
class CNW_AN_CellsInfo;
class CNW_AN_GeneralInfo;
class IFeatureHost;
class IMainWindow;
class QLabel;
class QPushButton;
class QTabWidget;
class QThread;

// The elapsed time of a scan or a wait, and its Cancel.
class CNetworkWaitDlg : public QDialog {
    Q_OBJECT
public:
    CNetworkWaitDlg(WaitControl& control, QWidget* parent);
    void Show(int elapsedMs, int limitMs, const QString& what);
    QLabel* text() const { return text_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLabel* text_;
    QPushButton* cancel_;
};

class CNetworkAnalyzerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNetworkAnalyzerDlg(IMainWindow* main, QWidget* parent = nullptr);
    ~CNetworkAnalyzerDlg() override;

    // Wait before the first refresh once shown.
    static constexpr int kOpenDelayMs = 250;

    CNetworkAnalyzer& analyzer() { return *analyzer_; }  // tests shorten its waits
    CNW_AN_GeneralInfo* generalPage() const { return general_; }
    CNW_AN_CellsInfo* cellsPage() const { return cells_; }
    QTabWidget* pages() const { return pages_; }
    CNetworkWaitDlg* waitWindow() const { return wait_; }
    bool exchangeRunning() const { return worker_ != nullptr; }

    // The buttons' commands.
    void Refresh();
    void RefreshTable();
    void ScanOperators();
    void SelectOperator();
    void SelectAutomatic();
    void SelectMode();
    void SelectIotTech();

signals:
    // An exchange ended and the pages show its outcome.
    void exchangeDone();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    using Work = std::function<void(CAtChnl& channel, IFeatureHost& host)>;
    // Runs `work` on a worker, then `done` on the window thread; refused
    // while another exchange runs. Without a channel nothing is run.
    bool RunExchange(Work work, std::function<void()> done);
    // General refresh and cells, both once more when the cells fail.
    void RefreshBoth(bool opening);
    void ShowAll();
    void OpenWait(const QString& what);
    void CloseWait();
    void RunSelection(std::function<bool(CAtChnl&, IFeatureHost&)> select);

    IMainWindow* main_;
    std::unique_ptr<CNetworkAnalyzer> analyzer_;
    std::unique_ptr<IFeatureHost> host_;
    QTabWidget* pages_ = nullptr;
    CNW_AN_GeneralInfo* general_ = nullptr;
    CNW_AN_CellsInfo* cells_ = nullptr;
    CNetworkWaitDlg* wait_ = nullptr;
    WaitControl control_;
    QThread* worker_ = nullptr;
    std::unique_ptr<CBusyGuard> busy_;
    bool opened_ = false;
};

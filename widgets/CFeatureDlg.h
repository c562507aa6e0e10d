#pragma once
// A feature window: created once by the main window, then shown and hidden,
// docked beside the main window. Closing it only hides it.

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QTimer>

class IMainWindow;

class CFeatureDlg : public QDialog {
    Q_OBJECT
public:
    CFeatureDlg(IMainWindow* main, int slot, const QString& title, QWidget* parent);

    int slot() const { return slot_; }
    IMainWindow* mainWindow() const { return main_; }

    // Enables the controls that need a module when `connected`, disables them
    // otherwise.
    virtual void setConnected(bool connected);
    // Loads the controls from the window's state (before it is shown).
    virtual void loadControls() {}
    // Forgets what was read from the module (lists, texts) at Disconnect.
    virtual void clearModuleData() {}
    // The window's background worker (phonebook, calls), if it has one. The
    // main window stops it, from a worker thread, before showing another window.
    virtual bool workerRunning() const { return false; }
    virtual void stopWorker() {}

    // The place the window had before it was last snapped.
    QRect rememberedRect() const { return rememberedRect_; }
    void setRememberedRect(const QRect& rect) { rememberedRect_ = rect; }

    // Moves the window's frame to `topLeft` without treating it as a move by
    // the user.
    void placeAt(const QPoint& topLeft);

    // How long after the last move by the user the move counts as finished.
    static constexpr int kMoveSettleMs = 250;

protected:
    // Registers a control that needs a module.
    void addModuleControl(QWidget* control) { moduleControls_.append(control); }

    void moveEvent(QMoveEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void MoveFinished();

    IMainWindow* main_;
    int slot_;
    QRect rememberedRect_;
    QList<QPointer<QWidget>> moduleControls_;
    QTimer moveSettle_;
    QPoint placedAt_{INT_MIN, INT_MIN};
};

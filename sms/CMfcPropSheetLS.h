#pragma once
// The SMS window: the "Inbox", "Text format messages" and "PDU format
// messages" pages, working with the channel the main window hands over.

#include "CFeatureDlg.h"

class CAtChnl;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

class CMfcPropSheetLS : public CFeatureDlg {
    Q_OBJECT
public:
    CMfcPropSheetLS(IMainWindow* main, QWidget* parent);

    // The channel the pages use; null when not connected.
    void setDevice(CAtChnl* device) { device_ = device; }
    CAtChnl* device() const { return device_; }

    void clearModuleData() override;

    QTreeWidget* inboxList() const { return inboxList_; }
    QPlainTextEdit* inboxText() const { return inboxText_; }
    QPushButton* getInboxButton() const { return getInbox_; }
    QPushButton* sendMsgButton() const { return sendMsg_; }
    QPushButton* sendPduButton() const { return sendPdu_; }

private:
    QWidget* MakeInboxPage();
    QWidget* MakeTextPage();
    QWidget* MakePduPage();

    CAtChnl* device_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QTreeWidget* inboxList_ = nullptr;
    QPlainTextEdit* inboxText_ = nullptr;
    QPushButton* getInbox_ = nullptr;
    QPushButton* sendMsg_ = nullptr;
    QPushButton* sendPdu_ = nullptr;
};

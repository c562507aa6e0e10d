#pragma once
// The "Inbox" page: the messages stored on the SIM, the text of the selected
// one, "Get inbox" and "Delete".

#include <QWidget>

#include "CColorListCtrl.h"
#include "CSmsInbox.h"

class CMfcPropSheetLS;
class QPlainTextEdit;
class QPushButton;

// The inbox list: "#", "Phone Number" and "Date".
class CMyListCtrl : public CColorListCtrl {
    Q_OBJECT
public:
    explicit CMyListCtrl(QWidget* parent = nullptr);
};

class CMfcPPlistSms : public QWidget {
    Q_OBJECT
public:
    // The most of a message the text view shows.
    static constexpr int kMaxShown = 511;

    explicit CMfcPPlistSms(CMfcPropSheetLS* sheet);

    // Get inbox and Delete; each runs on the sheet's worker and is ignored
    // while one runs.
    void getInbox();
    void deleteSelected();

    // Disconnect: the list, the text view and the records are emptied.
    void clearMessages();

    // The row last selected, -1 for none.
    int selectedRow() const { return selectedRow_; }
    const std::vector<SmsInboxRecord>& records() const { return inbox_.records(); }
    const std::vector<SmsJoinedMessage>& messages() const { return inbox_.messages(); }

    CMyListCtrl* list() const { return list_; }
    QPlainTextEdit* textView() const { return text_; }
    QPushButton* getInboxButton() const { return getInbox_; }
    QPushButton* deleteButton() const { return delete_; }

private:
    void RowSelected();
    void ShowOutcome(const CSmsInbox::Outcome& outcome);
    void FillList();

    CMfcPropSheetLS* sheet_;
    CSmsInbox inbox_;
    int selectedRow_ = -1;
    bool running_ = false;  // a Get inbox or Delete runs: another press does nothing
    CMyListCtrl* list_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QPushButton* getInbox_ = nullptr;
    QPushButton* delete_ = nullptr;
};

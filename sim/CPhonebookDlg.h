#pragma once
// The "SIM Phonebook" window: the SIM's entries, editing and dialling.

#include "CFeatureDlg.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class CPhonebookDlg : public CFeatureDlg {
    Q_OBJECT
public:
    CPhonebookDlg(IMainWindow* main, QWidget* parent);

    void clearModuleData() override;

    QTreeWidget* entryList() const { return list_; }
    QPushButton* getListButton() const { return getList_; }
    QPushButton* doCallButton() const { return doCall_; }

private:
    QTreeWidget* list_ = nullptr;
    QPushButton* getList_ = nullptr;
    QPushButton* doCall_ = nullptr;
    QLabel* report_ = nullptr;
};

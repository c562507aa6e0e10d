#pragma once
// The "Calls" window: the last-dialled list and voice calls.

#include "CFeatureDlg.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class CCallDlg : public CFeatureDlg {
    Q_OBJECT
public:
    CCallDlg(IMainWindow* main, QWidget* parent);

    void clearModuleData() override;

    QTreeWidget* callList() const { return list_; }
    QPushButton* getListButton() const { return getList_; }
    QPushButton* doCallButton() const { return doCall_; }

private:
    QTreeWidget* list_ = nullptr;
    QPushButton* getList_ = nullptr;
    QPushButton* doCall_ = nullptr;
    QLabel* report_ = nullptr;
};

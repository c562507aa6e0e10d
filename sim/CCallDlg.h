#pragma once
// The "Calls" window: the last-dialled list and voice calls.

#include "CSimCallDlg.h"

class CCallDlg : public CSimCallDlg {
    Q_OBJECT
public:
    CCallDlg(IMainWindow* main, QWidget* parent);

    // The list of last dialled numbers.
    CColorListCtrl* callList() const { return entryList(); }

protected:
    void ListingDone(bool ok) override;
};

#include "CCallDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "IMainWindow.h"
#include "SimWindowParts.h"

CCallDlg::CCallDlg(IMainWindow* main, QWidget* parent)
    : CFeatureDlg(main, kSlotCalls, QStringLiteral("Calls"), parent)
{
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("List of last dialled numbers:"), this));
    list_ = MakeNumberList(this, 40);
    left->addWidget(list_, 1);
    report_ = MakeReportLine(this);
    left->addWidget(report_);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    getList_ = new QPushButton(QStringLiteral("Get list"), this);
    addModuleControl(getList_);
    right->addWidget(getList_);
    right->addSpacing(16);
    right->addWidget(new QLabel(QStringLiteral("Phone number to call:"), this));
    right->addWidget(new QLineEdit(this));
    doCall_ = new QPushButton(QStringLiteral("Do call"), this);
    addModuleControl(doCall_);
    right->addWidget(doCall_);
    auto* hangUp = new QPushButton(QStringLiteral("Disconnect"), this);
    hangUp->setEnabled(false);
    right->addWidget(hangUp);
    right->addStretch();
    layout->addLayout(right);
    resize(470, 420);
}

void CCallDlg::clearModuleData()
{
    list_->clear();
}

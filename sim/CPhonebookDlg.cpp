#include "CPhonebookDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "IMainWindow.h"
#include "SimWindowParts.h"

CPhonebookDlg::CPhonebookDlg(IMainWindow* main, QWidget* parent)
    : CFeatureDlg(main, kSlotPhonebook, QStringLiteral("SIM Phonebook"), parent)
{
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("SIM phonebook content:"), this));
    list_ = MakeNumberList(this, 50);
    left->addWidget(list_, 1);
    report_ = MakeReportLine(this);
    left->addWidget(report_);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    getList_ = new QPushButton(QStringLiteral("Get list"), this);
    addModuleControl(getList_);
    right->addWidget(getList_);
    for (const char* caption : {"Add entry", "Delete Sel.", "Modify Sel."}) {
        auto* button = new QPushButton(QString::fromLatin1(caption), this);
        button->setEnabled(false);
        right->addWidget(button);
    }
    right->addSpacing(16);
    right->addWidget(new QLabel(QStringLiteral("Phone nbr\nto call:"), this));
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

void CPhonebookDlg::clearModuleData()
{
    list_->clear();
}

#include "CVeltaDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "IMainWindow.h"

namespace {
constexpr int kRules = 10;
constexpr int kActions = 5;
}

CVeltaDlg::CVeltaDlg(IMainWindow* main, QWidget* parent)
    : CFeatureDlg(main, kSlotConsume, QStringLiteral("IoT Connectivity - Consume"), parent)
{
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->addTab(MakeGeneralPage(), QStringLiteral("   General  "));
    pages_->addTab(new QWidget, QStringLiteral("   Rules  "));
    pages_->addTab(new QWidget, QStringLiteral("   Actions  "));
    layout->addWidget(pages_);
    resize(520, 420);
}

QWidget* CVeltaDlg::MakeGeneralPage()
{
    auto* page = new QWidget;
    auto* layout = new QGridLayout(page);

    auto* enabling = new QGroupBox(QStringLiteral("Enabling / Disabling"), page);
    auto* enablingLayout = new QVBoxLayout(enabling);
    auto* disable = new QRadioButton(QStringLiteral("Disable Consume"), enabling);
    disable->setChecked(true);
    enablingLayout->addWidget(disable);
    enablingLayout->addWidget(new QRadioButton(QStringLiteral("Disable Except Life Counter"), enabling));
    enablingLayout->addWidget(new QRadioButton(QStringLiteral("Enable Consume"), enabling));
    layout->addWidget(enabling, 0, 0);

    auto* storing = new QGroupBox(QStringLiteral("Storing Mode"), page);
    auto* storingLayout = new QVBoxLayout(storing);
    auto* atShutdown = new QRadioButton(QStringLiteral("Store at shutdown"), storing);
    atShutdown->setChecked(true);
    storingLayout->addWidget(atShutdown);
    storingLayout->addWidget(new QRadioButton(QStringLiteral("Store at shutdown\nand periodically"), storing));
    auto* period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Storing Period (0, 8-24)"), storing));
    auto* periodEdit = new QLineEdit(storing);
    periodEdit->setEnabled(false);
    periodEdit->setMaximumWidth(50);
    period->addWidget(periodEdit);
    storingLayout->addLayout(period);
    layout->addWidget(storing, 0, 1);

    auto* grid = new QGroupBox(page);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setVerticalSpacing(2);
    for (int a = 0; a < kActions; ++a)
        gridLayout->addWidget(new QLabel(QStringLiteral("Action %1").arg(a + 1), grid), 0, a + 1,
                              Qt::AlignCenter);
    for (int r = 0; r < kRules; ++r) {
        gridLayout->addWidget(new QLabel(QStringLiteral("Rule %1").arg(r + 1), grid), r + 1, 0);
        for (int a = 0; a < kActions; ++a) {
            auto* box = new QCheckBox(grid);
            box->setTristate(true);
            gridLayout->addWidget(box, r + 1, a + 1, Qt::AlignCenter);
        }
    }
    layout->addWidget(grid, 1, 0, 1, 2);

    status_ = new QLabel(page);
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_, 2, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("Get status"), page));
    buttons->addStretch();
    buttons->addWidget(new QPushButton(QStringLiteral("OK"), page));
    buttons->addWidget(new QPushButton(QStringLiteral("Cancel"), page));
    layout->addLayout(buttons, 3, 0, 1, 2);
    return page;
}

void CVeltaDlg::setDevice(CAtChnl* device)
{
    device_ = device;
}

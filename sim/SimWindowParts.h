#pragma once
// Pieces the phonebook and calls windows share.

#include <QFont>
#include <QLabel>
#include <QTreeWidget>

// A list of "#", "Phone Number" and "Name" with whole-row selection and grid lines.
inline QTreeWidget* MakeNumberList(QWidget* parent, int indexWidth)
{
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setAlternatingRowColors(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Phone Number"), QStringLiteral("Name")});
    list->setColumnWidth(0, indexWidth);
    list->setColumnWidth(1, 130);
    list->setColumnWidth(2, 130);
    return list;
}

// The one-line report under the buttons: bold, dark blue-grey.
inline QLabel* MakeReportLine(QWidget* parent)
{
    auto* report = new QLabel(parent);
    report->setTextFormat(Qt::PlainText);
    QFont font = report->font();
    font.setBold(true);
    font.setPixelSize(18);
    report->setFont(font);
    report->setStyleSheet(QStringLiteral("color: rgb(20, 48, 66);"));
    report->setMinimumHeight(26);
    return report;
}

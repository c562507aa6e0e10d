#pragma once
// Pieces the phonebook and calls windows share.

#include <QFont>
#include <QLabel>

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

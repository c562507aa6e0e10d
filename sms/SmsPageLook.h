#pragma once
// The look the SMS pages share.

#include <QFont>
#include <QLabel>
#include <QPushButton>

// The font of the edits that show or take any Unicode text.
inline QFont UnicodeFont()
{
    QFont font(QStringLiteral("Arial Unicode MS"));
    font.setPixelSize(15);
    return font;
}

inline QPushButton* MakePageButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setMinimumWidth(96);
    return button;
}

// A one-line report: bold, dark blue-grey, plain text only.
inline QLabel* MakeStatusLine(QWidget* parent)
{
    auto* status = new QLabel(parent);
    status->setTextFormat(Qt::PlainText);
    QFont font = status->font();
    font.setBold(true);
    status->setFont(font);
    status->setStyleSheet(QStringLiteral("color: rgb(20, 48, 66);"));
    status->setMinimumHeight(22);
    return status;
}

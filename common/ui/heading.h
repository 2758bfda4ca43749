#pragma once

#include <QLabel>
#include <QPalette>

namespace jov::ui {

// A window's title at its top left: bold, larger than the body text, in the highlight colour.
inline QLabel* makeHeading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::Highlight));
    label->setPalette(p);
    return label;
}

// The same, named for tests and style sheets.
inline QLabel* makeHeading(const QString& objectName, const QString& text, QWidget* parent) {
    QLabel* label = makeHeading(text, parent);
    label->setObjectName(objectName);
    return label;
}

} // namespace jov::ui

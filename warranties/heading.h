#pragma once

#include <QLabel>
#include <QPalette>

namespace jov::warranties {

// The title of a warranties window: bold, larger than the body text, in the highlight colour.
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

} // namespace jov::warranties

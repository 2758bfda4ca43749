/*
 * Builds the period row of a statement screen and gives the screen three services: a place for its
 * buttons, a previous-month default and a check that both dates are filled.
 */
#include "statements/periodbar.h"

#include "common/error.h"
#include "common/grid/gridview.h"
#include "statements/statementperiod.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace jov::statements {

PeriodBar::PeriodBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("periodBar"));
    startLabel_ = new QLabel(QStringLiteral("Data inceput:"), this);
    start_ = makeDateBox(this, QStringLiteral("cxDateEdit1"));
    endLabel_ = new QLabel(QStringLiteral("Data sfarsit:"), this);
    end_ = makeDateBox(this, QStringLiteral("cxDateEdit2"));

    // No margins of its own: the row sits in the screen's layout as if it were one of its rows.
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->addWidget(startLabel_);
    row_->addWidget(start_);
    row_->addSpacing(12);
    row_->addWidget(endLabel_);
    row_->addWidget(end_);
    row_->addSpacing(12);
    // Taken before the closing stretch is added, so every button inserted here lands after the
    // earlier buttons and before the stretch. Example: two labels, two boxes and two spacings give
    // 6, so the first button becomes item 6 and pushes the stretch to 7.
    buttonsAt_ = row_->count();
    row_->addStretch();
}

QPushButton* PeriodBar::addButton(const QString& objectName, const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    // The post-increment places the next button after this one.
    row_->insertWidget(buttonsAt_++, button);
    return button;
}

bool PeriodBar::defaultToPreviousMonth(const QDate& today) {
    // Forwards both date boxes to the free function of the same name.
    return jov::statements::defaultToPreviousMonth(start_, end_, today);
}

void PeriodBar::requireBothDates(const QString& message) const {
    // Either box being empty is enough to raise.
    if (start_->isEmpty() || end_->isEmpty())
        throw jov::Error(message);
}

} // namespace jov::statements

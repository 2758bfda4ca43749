#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace jov::db {

// The one rule for a number a user types (a grid cell, an imported quantity): the user's
// locale, blanks around it allowed, an exponent allowed, a group separator refused; the C form
// ("2.5", "1e3") is taken as well when the text holds no group separator of the locale. So
// "1.000" is never 1000 on one desktop and 1 on another: where '.' groups digits it is refused.
// Infinite and NaN results are refused too. nullopt when the text is not such a number.
std::optional<double> parseTypedNumber(const QString& text, const QLocale& locale = QLocale());
std::optional<qlonglong> parseTypedInteger(const QString& text, const QLocale& locale = QLocale());

} // namespace jov::db

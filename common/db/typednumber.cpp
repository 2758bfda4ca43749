/*
 * Both parsers share one template that tries a strict pass in the user's locale, then a C-locale
 * pass only when that fails and the text holds none of the locale's group separators.
 */
#include "common/db/typednumber.h"

#include <cmath>

namespace jov::db {

namespace {

template <class T, class Parse>
std::optional<T> parse(const QString& typed, const QLocale& locale, Parse toNumber) {
    const QString text = typed.trimmed();
    // Blank or empty text is not a number.
    if (text.isEmpty())
        return std::nullopt;
    QLocale strict = locale;
    strict.setNumberOptions(strict.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    T value = toNumber(strict, text, &ok);
    // Where ',' is the decimal mark and '.' groups digits, "2.5" contains '.', so the C pass is
    // skipped and the text is refused; in an English locale "1,000" fails strictly and contains
    // ',', so it is refused too.
    if (!ok && !text.contains(locale.groupSeparator())) {
        QLocale c = QLocale::c();
        c.setNumberOptions(c.numberOptions() | QLocale::RejectGroupSeparator);
        value = toNumber(c, text, &ok);
    }
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> parseTypedNumber(const QString& text, const QLocale& locale) {
    const auto value =
        parse<double>(text, locale, [](const QLocale& l, const QString& t, bool* ok) {
            return l.toDouble(t, ok);
        });
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::optional<qlonglong> parseTypedInteger(const QString& text, const QLocale& locale) {
    return parse<qlonglong>(text, locale, [](const QLocale& l, const QString& t, bool* ok) {
        return l.toLongLong(t, ok);
    });
}

} // namespace jov::db

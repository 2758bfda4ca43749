/*
 * Formats field values as grid text and workbook formats, and folds text for matching.
 * NumberFormat splits a pattern into at most three ';' sections (positive, negative, zero), each
 * with '0'/'#' digit placeholders, ',' grouping, a '.' point and quoted literals, and prints a
 * double rounded to 15 significant digits. DisplayFormat chooses by field type how a QVariant, or
 * the server's raw text, becomes cell text. For raw text, fast paths write plain integers,
 * decimals, doubles and dates directly; when they decline, the text is parsed with
 * pgvalue::fromText and formatted by the QVariant overload. compileDate caches per-locale digits,
 * separator, minus sign and date pieces, and fastDate relies on it having succeeded.
 */
#include "common/grid/displayformat.h"

#include "common/db/pgvalue.h"

#include <QDate>
#include <QDateTime>
#include <charconv>
#include <cmath>

namespace jov::grid {

using jov::db::FieldType;

namespace {

// '0' and '#' both mark a digit position; parseSection tells them apart, '0' being a digit that is
// always written.
bool isDigitPlaceholder(QChar c) {
    return c == u'0' || c == u'#';
}

// Splits at ';' outside quotes.
QStringList splitSections(const QString& pattern) {
    // Quote characters stay in the section text, so a ';' inside quotes does not split: `0;"a;b"0`
    // gives "0" and `"a;b"0`.
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            out << cur;
            cur.clear();
            // The ';' itself is dropped, not added to either section.
            continue;
        }
        cur += c;
    }
    // The last section is always added, so an empty pattern gives one empty section and a trailing
    // ';' gives an empty last one.
    out << cur;
    return out;
}

// Inserts the group separator every three digits from the right.
QString grouped(const QString& digits, const QString& sep) {
    // Example: "1234567" with "," has lead 1, so separators go before indexes 1 and 4, giving
    // "1,234,567"; with lead 0, "123456" gets one before index 3. Callers pass only digits, so no
    // sign is grouped.
    if (digits.size() <= 3 || sep.isEmpty())
        return digits;
    QString out;
    out.reserve(digits.size() + digits.size() / 3 * sep.size());
    const int lead = digits.size() % 3;
    for (int i = 0; i < digits.size(); ++i) {
        if (i && (i - lead) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return out;
}

} // namespace

// --- NumberFormat ------------------------------------------------------------------------------

NumberFormat::NumberFormat(const QString& pattern) : pattern_(pattern) {
    if (pattern.isEmpty())
        return;
    const QStringList parts = splitSections(pattern);
    // A fourth or later section is ignored.
    count_ = int(qMin<qsizetype>(parts.size(), 3));
    for (int i = 0; i < count_; ++i)
        sections_[i] = parseSection(parts[i]);
}

// Example "#,##0.00 kg": the digit part runs from index 0 to the last '0' at index 7, the suffix
// is " kg", and the loop sets grouping, minInt 1, and maxDec and minDec 2.
NumberFormat::Section NumberFormat::parseSection(const QString& text) {
    Section s;
    // The digit part runs from the first placeholder or point to the last placeholder; what
    // stands before it is the prefix and what stands after it the suffix.
    int first = -1, last = -1;
    QChar quote;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            continue;
        }
        // A ',' joins the digit part only after a placeholder or point, so a leading comma stays
        // in the prefix; a comma is never last, so a trailing one falls into the suffix.
        if (isDigitPlaceholder(c) || c == u'.' || (c == u',' && first >= 0)) {
            if (first < 0)
                first = i;
            if (isDigitPlaceholder(c) || c == u'.')
                last = i;
        }
    }
    // Quote marks are removed and the quoted text kept verbatim; unquoted text is kept as it is.
    auto literal = [](const QString& part) {
        QString out;
        QChar q;
        for (QChar c : part) {
            if (!q.isNull()) {
                if (c == q)
                    q = QChar();
                else
                    out += c;
            } else if (c == u'"' || c == u'\'') {
                q = c;
            } else {
                out += c;
            }
        }
        return out;
    };
    // With no placeholder and no point the whole section becomes the prefix and no digit settings
    // are parsed.
    if (first < 0) {
        s.prefix = literal(text);
        return s;
    }
    s.prefix = literal(text.left(first));
    s.suffix = literal(text.mid(last + 1));
    bool afterPoint = false;
    for (int i = first; i <= last; ++i) {
        const QChar c = text[i];
        if (c == u'.') {
            afterPoint = true;
        } else if (c == u',') {
            if (!afterPoint)
                s.grouping = true;
        } else if (c == u'0') {
            if (afterPoint) {
                ++s.maxDec;
                // A '0' after the point makes every decimal before it compulsory too: "0.#0" has
                // minDec 2.
                s.minDec = s.maxDec;
            } else {
                ++s.minInt;
            }
        } else if (c == u'#') {
            if (afterPoint)
                ++s.maxDec;
        }
    }
    return s;
}

// Example: 1234.5678 with maxDec 2 gives digits "123456780000000", exponent 3 and point 4; keep is
// 6, digits[6] is '7', so "123456" rounds up to "123457" and the output is "1234.57".
QString NumberFormat::apply(const Section& s, double v, bool negative, const QLocale& loc) {
    // 15 significant digits, then rounded half away from zero to the decimals shown.
    char buf[64];
    // Scientific form with 14 digits after the point yields exactly 15 significant digits and the
    // exponent.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    *r.ptr = 0;
    std::string digits;
    digits.reserve(16);
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    int point = exponent + 1; // digits before the decimal point
    const int keep = point + s.maxDec;
    // keep below zero means the value lies beyond the shown decimals and rounds to zero: 0.0004
    // with maxDec 2 has point -3 and keep -1.
    if (keep < 0) {
        digits.clear();
    } else if (keep < int(digits.size())) {
        const bool up = digits[size_t(keep)] >= '5';
        digits.resize(size_t(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[size_t(i)] == '9')
                digits[size_t(i--)] = '0';
            if (i >= 0) {
                ++digits[size_t(i)];
            } else {
                // A carry past the first digit adds a new leading digit: 9.996 with maxDec 2
                // becomes "1000" with point 2, so "10.00"; 0.006 with keep 0 becomes "1" with
                // point -1, so "0.01".
                digits.insert(digits.begin(), '1');
                ++point;
            }
        }
    }
    std::string intPart, decPart;
    if (point > 0) {
        intPart = digits.substr(0, std::min<size_t>(size_t(point), digits.size()));
        if (int(intPart.size()) < point)
            intPart.append(size_t(point) - intPart.size(), '0');
        if (size_t(point) < digits.size())
            decPart = digits.substr(size_t(point));
    } else {
        // A value below 1 puts -point zeros between the decimal point and its digits.
        decPart = std::string(size_t(-point), '0') + digits;
    }
    // The fraction is cut or padded to maxDec, then trailing zeros are dropped down to minDec, the
    // '#' decimals.
    if (int(decPart.size()) > s.maxDec)
        decPart.resize(size_t(s.maxDec));
    decPart.append(size_t(s.maxDec) - decPart.size(), '0');
    while (int(decPart.size()) > s.minDec && decPart.back() == '0')
        decPart.pop_back();
    size_t lead = 0;
    while (lead < intPart.size() && intPart[lead] == '0')
        ++lead;
    intPart.erase(0, lead);
    // The zero test comes before minInt padding and decides whether a sign is written, so a value
    // that rounds to zero is never shown as "-0.00".
    const bool zero = intPart.empty() && decPart.find_first_not_of('0') == std::string::npos;
    // With no '0' before the point the integer part can stay empty: 0.5 with "#.##" gives ".5".
    if (int(intPart.size()) < s.minInt)
        intPart.insert(0, size_t(s.minInt) - intPart.size(), '0');

    QString out = s.prefix;
    if (negative && !zero)
        out += loc.negativeSign();
    QString ip = QString::fromLatin1(intPart.data(), qsizetype(intPart.size()));
    // Only the integer digits are grouped, with the locale's separator.
    if (s.grouping)
        ip = grouped(ip, loc.groupSeparator());
    out += ip;
    if (!decPart.empty()) {
        out += loc.decimalPoint();
        out += QString::fromLatin1(decPart.data(), qsizetype(decPart.size()));
    }
    out += s.suffix;
    return out;
}

QString NumberFormat::format(double value, const QLocale& locale) const {
    // No pattern, or an infinite or NaN value: the locale's general form with 15 digits.
    if (count_ == 0 || !std::isfinite(value))
        return locale.toString(value, 'g', 15);
    const bool negative = value < 0;
    const double magnitude = std::fabs(value);
    if (count_ >= 3) {
        // The zero section applies when the value shows as zero in the positive section.
        const QString positive = apply(sections_[0], magnitude, false, QLocale::c());
        bool allZero = true;
        for (QChar c : positive)
            if (c.isDigit() && c != u'0')
                allZero = false;
        if (allZero)
            return apply(sections_[2], 0, false, locale);
    }
    // The negative section gets the magnitude without a sign, so its own text must carry any
    // minus; with one section, or two when the zero check fails, section 0 adds the locale's sign.
    if (negative && count_ >= 2)
        return apply(sections_[1], magnitude, false, locale);
    return apply(sections_[0], magnitude, negative, locale);
}

// --- DisplayFormat -----------------------------------------------------------------------------

QString defaultDatePattern(FieldType type) {
    // Read on each call from the default locale, so it follows changes to it.
    const QString date = QLocale().dateFormat(QLocale::ShortFormat);
    return type == FieldType::DateTime ? date + QStringLiteral(" hh:mm:ss") : date;
}

DisplayFormat::DisplayFormat(FieldType type, const QString& pattern)
    : type_(type), pattern_(pattern) {
    // Only numeric types parse the pattern as a number format; date types hand it to
    // QDate/QDateTime.
    if (isNumber())
        number_ = NumberFormat(pattern);
}

QString DisplayFormat::datePattern() const {
    // Without a pattern of its own a date follows the user's settings as they are now.
    return pattern_.isEmpty() ? defaultDatePattern(type_) : pattern_;
}

bool DisplayFormat::isNumber() const {
    return type_ == FieldType::Integer || type_ == FieldType::BigInt || type_ == FieldType::Double;
}

bool DisplayFormat::isDate() const {
    return type_ == FieldType::Date || type_ == FieldType::DateTime;
}

// With no pattern a Double uses the 15-digit general form without group separators, and the other
// types go through a qint64 cast, which drops any fraction: 2.7 shows as "2".
QString DisplayFormat::number(double value, const QLocale& locale) const {
    if (!number_.isEmpty())
        return number_.format(value, locale);
    if (type_ == FieldType::Double) {
        QLocale plain = locale;
        plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
        return plain.toString(value, 'g', 15);
    }
    return QString::number(qint64(value));
}

// An invalid or null value is empty text. Integers without a pattern use toLongLong and so keep
// all 64 bits; with a pattern they pass through a double. A Date accepts a QDateTime variant and
// prints it with the date pattern.
QString DisplayFormat::text(const QVariant& value, const QLocale& locale) const {
    if (!value.isValid() || value.isNull())
        return {};
    switch (type_) {
    case FieldType::Integer:
    case FieldType::BigInt:
        if (number_.isEmpty())
            return QString::number(value.toLongLong());
        return number_.format(value.toDouble(), locale);
    case FieldType::Double:
        return number(value.toDouble(), locale);
    case FieldType::Date:
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().toString(datePattern());
        return value.toDate().toString(datePattern());
    case FieldType::DateTime:
        return value.toDateTime().toString(datePattern());
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Blob:
        return QStringLiteral("(binary)");
    case FieldType::String:
    case FieldType::Memo:
        break;
    }
    return value.toString();
}

// --- from the server's text ----------------------------------------------------------------

bool DisplayFormat::compileDate(const QLocale& locale) const {
    if (compiled_ && compiledFor_ == locale)
        return datePiecesOk_;
    compiled_ = true;
    compiledFor_ = locale;
    const QString dp = locale.decimalPoint();
    const QString minus = locale.negativeSign();
    // One UTF-16 unit each for point and minus, and ASCII digits, let the fast paths write the
    // server's characters almost unchanged.
    asciiDigits_ = locale.zeroDigit() == QLatin1String("0") && dp.size() == 1 && minus.size() == 1;
    decimalPoint_ = dp.isEmpty() ? u'.' : dp[0].unicode();
    minusSign_ = minus.isEmpty() ? u'-' : minus[0].unicode();
    datePieces_.clear();
    datePiecesOk_ = false;
    if (!isDate())
        return false;
    // Filled once: short names at indexes 0 to 11, then long names at 12 to 23, matching the
    // lookup in fastDate.
    if (monthNames_.empty()) // QDate writes month names in English whatever the locale
        for (const QLocale::FormatType t : {QLocale::ShortFormat, QLocale::LongFormat})
            for (int m = 1; m <= 12; ++m)
                monthNames_.push_back(QLocale::c().monthName(m, t));
    // The default pattern follows the locale: made again when the locale changes.
    const QString pattern =
        pattern_.isEmpty()
            ? (type_ == FieldType::DateTime
                   ? locale.dateFormat(QLocale::ShortFormat) + QStringLiteral(" hh:mm:ss")
                   : locale.dateFormat(QLocale::ShortFormat))
            : pattern_;
    // Any 'a' or 'A' anywhere in the pattern, even in literal text, sends dates to the slow path.
    if (pattern.contains(QLatin1String("ap"), Qt::CaseInsensitive) ||
        pattern.contains(QLatin1Char('a'), Qt::CaseInsensitive))
        return false; // a 12-hour clock
    // The pattern is read as runs of one character: "dd.MM.yyyy HH:mm" gives d2, ".", M2, ".", y4,
    // " ", H2, ":", m2.
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'')
            return false; // quoted text: the slow path reads the quoting rules
        int n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c)
            ++n;
        char field = 0;
        switch (c.unicode()) {
        case u'd':
            field = n <= 2 ? 'd' : 0;
            break;
        case u'M':
            // Three M's give the short month name and four the long one; five or more are refused.
            field = n <= 2 ? 'M' : n <= 4 ? 'N' : 0; // N: the month's name, as QDate writes it
            break;
        case u'y':
            // Only two- or four-digit years are taken; "d" runs of three or more (day names) are
            // refused above.
            field = n == 2 || n == 4 ? 'y' : 0;
            break;
        case u'h':
        case u'H':
            field = n <= 2 ? 'H' : 0;
            break;
        case u'm':
            field = n <= 2 ? 'm' : 0;
            break;
        case u's':
            field = n <= 2 ? 's' : 0;
            break;
        default:
            if (c.isLetter())
                return false; // names, fractions, time zones: the slow path writes them
            // A run of the same non-letter, such as "--", is kept as one literal piece.
            datePieces_.push_back({0, 0, QString(n, c)});
            i += n;
            continue;
        }
        if (!field)
            return false;
        datePieces_.push_back({field, n, {}});
        i += n;
    }
    datePiecesOk_ = true;
    return true;
}

namespace {

bool twoDigits(const char* p, int* v) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return false;
    *v = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

// Writes v in decimal, padded with zeros to width but never cut: 7 with width 2 is "07", and 12
// with width 1 is "12".
void appendNumber(char16_t*& out, int v, int width) {
    char buf[8];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 8);
    for (int i = n; i < width; ++i)
        *out++ = u'0';
    while (n)
        *out++ = char16_t(buf[--n]);
}

} // namespace

// "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss[.ffffff]" in the wall time the server wrote; a time
// zone, an era or a year beyond four digits take the slow path.
bool DisplayFormat::fastDate(const char* s, int len, QString* out) const {
    // The separators are at fixed positions. Day and month values are not range-checked here,
    // except that a month name needs 1 to 12 to index the table.
    if (len < 10 || s[4] != '-' || s[7] != '-')
        return false;
    int yh, yl, mo, d, h = 0, mi = 0, se = 0;
    if (!twoDigits(s, &yh) || !twoDigits(s + 2, &yl) || !twoDigits(s + 5, &mo) ||
        !twoDigits(s + 8, &d))
        return false;
    if (len > 10) {
        if (len < 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':' || !twoDigits(s + 11, &h) ||
            !twoDigits(s + 14, &mi) || !twoDigits(s + 17, &se))
            return false;
        // Fraction digits are skipped; anything else after the seconds, such as a zone offset,
        // leaves i short of len and declines.
        int i = 19;
        if (i < len && s[i] == '.')
            for (++i; i < len && s[i] >= '0' && s[i] <= '9';)
                ++i; // fractions are not shown by the patterns taken here
        if (i != len)
            return false;
    }
    char16_t buf[128];
    char16_t* o = buf;
    const int year = yh * 100 + yl;
    for (const DatePiece& p : datePieces_) {
        // Every other piece writes at most eight digits or an English month name, so stopping once
        // 100 of the 128 units are used keeps writes in the buffer; literals are measured against
        // the same 100.
        if (o - buf > 100)
            return false;
        switch (p.field) {
        case 0:
            if (p.literal.size() > 100 - (o - buf))
                return false;
            for (const QChar c : p.literal)
                *o++ = c.unicode();
            break;
        case 'd':
            appendNumber(o, d, p.width);
            break;
        case 'M':
            appendNumber(o, mo, p.width);
            break;
        case 'N': {
            if (mo < 1 || mo > 12)
                return false;
            // Long names follow the twelve short ones, hence the offset of 12 for "MMMM".
            const QString& name = monthNames_[size_t(mo - 1 + (p.width == 4 ? 12 : 0))];
            for (const QChar c : name)
                *o++ = c.unicode();
            break;
        }
        case 'y':
            // "yy" writes the year's last two digits: 1987 gives "87".
            appendNumber(o, p.width == 2 ? yl : year, p.width);
            break;
        case 'H':
            appendNumber(o, h, p.width);
            break;
        case 'm':
            appendNumber(o, mi, p.width);
            break;
        case 's':
            appendNumber(o, se, p.width);
            break;
        }
    }
    *out = QString(reinterpret_cast<const QChar*>(buf), int(o - buf));
    return true;
}

// The server's decimal text as QLocale writes the number with 15 significant digits and no
// grouping: the same digits, trailing zeros of the fraction dropped, the locale's separator.
// Exponents, more than 15 significant digits and values QLocale would write with an
// exponent take the slow path.
bool DisplayFormat::fastDecimal(const char* s, int len, const QLocale& locale, QString* out) const {
    // Examples: "-0012.3400" has its leading zeros and trailing fraction zeros dropped, giving
    // "-12.34" with the locale's characters; "0.000123" is written as it stands; "0.0000123"
    // declines.
    compileDate(locale);
    if (!asciiDigits_ || len == 0 || len > 40)
        return false;
    int i = 0;
    const bool negative = s[0] == '-';
    if (negative)
        ++i;
    const int intBegin = i;
    while (i < len && s[i] >= '0' && s[i] <= '9')
        ++i;
    const int intEnd = i;
    int fracBegin = i, fracEnd = i;
    if (i < len && s[i] == '.') {
        fracBegin = ++i;
        while (i < len && s[i] >= '0' && s[i] <= '9')
            ++i;
        fracEnd = i;
    }
    // At least one integer digit is needed, so ".5", a '+' sign or an exponent declines; "5."
    // gives "5".
    if (i != len || intEnd == intBegin)
        return false;
    while (fracEnd > fracBegin && s[fracEnd - 1] == '0')
        --fracEnd;
    int lead = intBegin; // significant digits begin after the leading zeros
    while (lead < intEnd && s[lead] == '0')
        ++lead;
    int significant = 0;
    if (lead < intEnd) {
        // Sixteen or more integer digits would need an exponent in the 15-digit general form.
        if (intEnd - lead > 15)
            return false;
        significant = intEnd - lead + (fracEnd - fracBegin);
    } else {
        int zeros = 0;
        while (fracBegin + zeros < fracEnd && s[fracBegin + zeros] == '0')
            ++zeros;
        // Only a nonzero fraction counts; "0.0000" has its zeros trimmed and passes as "0".
        if (fracBegin + zeros < fracEnd && zeros > 3)
            return false; // below 1e-4: written with an exponent
        significant = fracEnd - fracBegin - zeros;
    }
    if (significant > 15)
        return false;
    char16_t buf[48];
    char16_t* o = buf;
    if (negative)
        *o++ = minusSign_;
    // When the integer part is all zeros, one '0' is kept by starting at its last digit.
    for (int k = lead < intEnd ? lead : intEnd - 1; k < intEnd; ++k)
        *o++ = char16_t(s[k]);
    if (fracEnd > fracBegin) {
        *o++ = decimalPoint_;
        for (int k = fracBegin; k < fracEnd; ++k)
            *o++ = char16_t(s[k]);
    }
    *out = QString(reinterpret_cast<const QChar*>(buf), int(o - buf));
    return true;
}

// More digits than shown: the value rounded to 15 significant digits the way QLocale writes
// it ('g'), by the standard library; results with an exponent take the slow path.
bool DisplayFormat::fastRounded(const char* s, int len, const QLocale& locale, QString* out) const {
    // Reached when fastDecimal declines, such as for more than 15 significant digits or an
    // exponent; from_chars accepts both. Example: "3.14159265358979323" becomes
    // "3.14159265358979".
    compileDate(locale);
    if (!asciiDigits_)
        return false;
    double v = 0;
    const auto parsed = std::from_chars(s, s + len, v);
    if (parsed.ec != std::errc() || parsed.ptr != s + len || !std::isfinite(v))
        return false;
    // A value halfway between two 15-digit ones (16 digits ending in 5): QLocale rounds it
    // away from zero, the standard library to even; the slow path decides.
    int digits = 0;
    char last = 0;
    bool leading = true;
    // Digits are counted up to the exponent, with leading zeros before the first significant digit
    // skipped, including those after the point.
    for (int i = 0; i < len && s[i] != 'e' && s[i] != 'E'; ++i)
        if (s[i] >= '0' && s[i] <= '9' && !(leading && s[i] == '0')) {
            leading = false;
            ++digits;
            last = s[i];
        }
    if (digits == 16 && last == '5')
        return false;
    char buf[40];
    const auto written = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    if (written.ec != std::errc())
        return false;
    const int n = int(written.ptr - buf);
    char16_t wide[40];
    for (int i = 0; i < n; ++i) {
        const char c = buf[i];
        // An exponent form is left to QLocale on the slow path.
        if (c == 'e')
            return false;
        wide[i] = c == '.' ? decimalPoint_ : c == '-' ? minusSign_ : char16_t(c);
    }
    *out = QString(reinterpret_cast<const QChar*>(wide), n);
    return true;
}

// Null is empty text and strings are decoded as UTF-8. Integer text under 21 characters (the
// longest signed 64-bit value has 20) is shown as the server wrote it. Doubles try the exact
// decimal path and then the rounded one, and dates need a compiled pattern; all else is parsed and
// formatted by the QVariant overload.
QString DisplayFormat::text(const char* s, int len, bool null, const QLocale& locale) const {
    if (null)
        return {};
    QString out;
    switch (type_) {
    case FieldType::String:
    case FieldType::Memo:
        return QString::fromUtf8(s, len);
    case FieldType::Integer:
    case FieldType::BigInt:
        if (number_.isEmpty() && len > 0 && len < 21)
            return QString::fromLatin1(s, len);
        break;
    case FieldType::Double:
        if (number_.isEmpty() &&
            (fastDecimal(s, len, locale, &out) || fastRounded(s, len, locale, &out)))
            return out;
        break;
    case FieldType::Date:
    case FieldType::DateTime:
        if (compileDate(locale) && fastDate(s, len, &out))
            return out;
        break;
    case FieldType::Boolean:
    case FieldType::Blob:
        break;
    }
    return text(jov::db::pgvalue::fromText(type_, s, len), locale);
}

// Dates always get a workbook format, from their own or the default pattern; numbers only when
// they have their own pattern; everything else gives empty text.
QString DisplayFormat::excelFormat() const {
    if (isDate())
        return excelDateFormat(datePattern());
    if (isNumber() && !pattern_.isEmpty())
        return excelNumberFormat(pattern_);
    return {};
}

// --- workbook formats --------------------------------------------------------------------------

QString excelNumberFormat(const QString& pattern) {
    QString out;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar(), out += u'"';
            else
                out += c;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
            out += u'"';
        } else {
            out += c;
        }
    }
    return out;
}

// Maps the pattern's letter runs to workbook codes: "dd.MM.yyyy HH:mm" gives "dd.mm.yyyy hh:mm";
// three or more y's give "yyyy", fewer "yy".
QString excelDateFormat(const QString& pattern) {
    QString out;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        int n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c)
            ++n;
        if (c == u'\'') {
            // Quoted text; '' is a quote.
            if (n >= 2) {
                out += QString(n / 2, u'\'');
                i += n / 2 * 2;
                continue;
            }
            // Quoted text without a closing quote runs to the end; i then passes the size and ends
            // the loop.
            int j = i + 1;
            QString lit;
            while (j < pattern.size() && pattern[j] != u'\'')
                lit += pattern[j++];
            out += u'"' + lit + u'"';
            i = j + 1;
            continue;
        }
        switch (c.unicode()) {
        case 'd':
            out += QString(qMin(n, 4), u'd');
            break;
        case 'M':
            out += QString(qMin(n, 4), u'm');
            break;
        case 'y':
            out += n >= 3 ? QStringLiteral("yyyy") : QStringLiteral("yy");
            break;
        case 'h':
        case 'H':
            out += QString(qMin(n, 2), u'h');
            break;
        case 'm':
            out += QString(qMin(n, 2), u'm');
            break;
        case 's':
            out += QString(qMin(n, 2), u's');
            break;
        case 'z':
            out += n >= 3 || n == 1 ? QStringLiteral("000") : QStringLiteral("00");
            break;
        case 'A':
        case 'a':
            // "ap" or "AP" becomes "AM/PM" and exactly two characters are consumed; a lone 'a' is
            // quoted as text.
            if (i + 1 < pattern.size() && (pattern[i + 1] == u'P' || pattern[i + 1] == u'p')) {
                out += QStringLiteral("AM/PM");
                i += 2;
                continue;
            }
            out += u'"' + QString(n, c) + u'"';
            break;
        case 't':
            break; // no time zones in a workbook
        default:
            // Other letters are quoted so the workbook reads them as text, a double quote is
            // escaped with a backslash, and the remaining characters are copied.
            if (c.isLetter())
                out += u'"' + QString(n, c) + u'"';
            else if (c == u'"')
                out += QStringLiteral("\\\"");
            else
                out += QString(n, c);
        }
        i += n;
    }
    return out;
}

// Examples: "/tmp/report.csv" gives "/tmp/report.xlsx", "dir.d/file" gives "dir.d/file.xlsx", and
// "/home/u/.profile" gives "/home/u/.profile.xlsx". Backslashes count as separators only on
// Windows.
QString workbookFileName(const QString& chosen) {
    if (chosen.isEmpty())
        return chosen;
    qsizetype slash = chosen.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    slash = qMax(slash, chosen.lastIndexOf(u'\\'));
#endif
    const qsizetype dot = chosen.lastIndexOf(u'.');
    // A dot that starts the file name (".profile") is part of the name.
    if (dot > slash + 1)
        return chosen.left(dot) + QStringLiteral(".xlsx");
    return chosen + QStringLiteral(".xlsx");
}

// --- folding -----------------------------------------------------------------------------------

void appendFolded(std::string& out, const char* s, size_t n) {
    size_t ascii = 0;
    while (ascii < n && !(static_cast<unsigned char>(s[ascii]) & 0x80))
        ++ascii;
    // The ASCII run is copied at once and lowered in place.
    const size_t start = out.size();
    out.append(s, ascii);
    for (size_t i = start; i < out.size(); ++i)
        if (out[i] >= 'A' && out[i] <= 'Z')
            out[i] = char(out[i] + 32);
    if (ascii == n)
        return;
    const QByteArray rest =
        QString::fromUtf8(s + ascii, qsizetype(n - ascii)).toCaseFolded().toUtf8();
    out.append(rest.constData(), size_t(rest.size()));
}

// The same folding for a QString, returned as UTF-8 in a new string.
std::string folded(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    appendFolded(out, utf8.constData(), size_t(utf8.size()));
    return out;
}

} // namespace jov::grid

/*
 * Turns stored spreadsheet values into the text the program shows. It decodes the _xHHHH_ escapes
 * of .xlsx strings, sorts number format codes and built-in format ids into a FormatKind (date,
 * time, boolean or elapsed duration), moves 1900-system serials to day counts, writes durations
 * and parses ODF durations. OdsStyles is fed the XML tokens of the style parts one at a time
 * through token(), which collects table-cell styles with their parent and data style and the
 * boolean and untruncated time styles. kindOf() then walks a cell style's parents to its data
 * style and caches the answer, so every style token must be fed before the first kindOf() call,
 * since a cached answer is never refreshed.
 */
#include "common/xlsx/celltext.h"

#include <QRegularExpression>

#include <cmath>

namespace jov::xlsx::detail {

namespace {

// Gives the value of one hexadecimal digit in either case, and -1 for anything else, which
// escapeAt uses to reject the whole escape.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The code unit of the escape _xHHHH_ at `at`, or -1 when there is none.
int escapeAt(const QString& text, qsizetype at) {
    // The escape needs all seven units from at: a shorter tail, a missing x or a missing closing
    // underscore gives -1.
    if (at < 0 || at + 7 > text.size() || text[at] != u'_' || text[at + 1] != u'x' ||
        text[at + 6] != u'_')
        return -1;
    int unit = 0;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            return -1;
        // The value is built one digit at a time: for 00AB that is ((0*16+0)*16+10)*16+11 = 171.
        unit = unit * 16 + d;
    }
    return unit;
}

} // namespace

// Scans from each _x in turn: a valid escape is replaced by its code unit and the search resumes
// after it. Resuming at at + 7 is what makes _x005F_x0041_ read as an underscore followed by
// x0041_, because the escape's closing underscore is used up and the rest has no _x left.
QString decodeXlsxEscapes(QString text) {
    qsizetype at = text.indexOf(u"_x");
    // With no _x anywhere, the text is returned as passed and out is never built.
    if (at < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (; at >= 0; at = text.indexOf(u"_x", from)) {
        const int unit = escapeAt(text, at);
        if (unit < 0) {
            // There is no escape here, so the text up to and including this underscore is kept and
            // the search restarts one unit later. An escape starting inside a failed one is still
            // found this way: "_x_x0041_" gives "_x" followed by unit 65.
            out.append(QStringView(text).mid(from, at + 1 - from));
            from = at + 1;
            continue;
        }
        out.append(QStringView(text).mid(from, at - from));
        from = at + 7;
        // _x0000_ is copied as its seven written units, not decoded.
        if (unit == 0) {
            out.append(QStringView(text).mid(at, 7));
        } else if (QChar::isHighSurrogate(char32_t(unit))) {
            // A high surrogate decodes only with an escaped low surrogate directly after it, and
            // then both escapes (14 units) are consumed. Otherwise it becomes U+FFFD and the next
            // escape is decoded on its own.
            const int low = escapeAt(text, at + 7);
            if (low >= 0 && QChar::isLowSurrogate(char32_t(low))) {
                out.append(QChar(char16_t(unit)));
                out.append(QChar(char16_t(low)));
                from = at + 14;
            } else {
                out.append(QChar::ReplacementCharacter);
            }
        } else if (QChar::isLowSurrogate(char32_t(unit))) {
            out.append(QChar::ReplacementCharacter);
        } else {
            out.append(QChar(char16_t(unit)));
        }
    }
    // Copies whatever follows the last escape or failed match.
    out.append(QStringView(text).mid(from));
    return out;
}

namespace {

// The sections of a format code, split at ';' outside quotes and escapes.
QList<QStringView> sections(QStringView code) {
    // A quote toggles a state in which ';' and '\\' are plain text; outside quotes a backslash
    // skips the next unit, so \; stays inside a section. Empty sections are kept, so ";;" gives
    // three parts.
    QList<QStringView> parts;
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i] == u'"')
            quoted = !quoted;
        else if (!quoted && code[i] == u'\\')
            ++i;
        else if (!quoted && code[i] == u';') {
            parts << code.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << code.mid(start);
    return parts;
}

// The text of a section that is nothing but one quoted text; null when it is more.
QString literalOnly(QStringView section) {
    // The section is trimmed, needs at least one character between its quotes and no quote inside:
    // "\"ja\"" gives ja, while "\"\"" or "\"a\"0" give a null string.
    const QStringView s = section.trimmed();
    if (s.size() < 3 || s.front() != u'"' || s.back() != u'"' ||
        s.mid(1, s.size() - 2).contains(u'"'))
        return {};
    return s.mid(1, s.size() - 2).toString();
}

// The boolean format that a spreadsheet program writes for its logical values:
// "TRUE";"TRUE";"FALSE", in any language: the same text for positive and negative numbers,
// another for zero.
bool isBooleanCode(QStringView code) {
    const auto parts = sections(code);
    if (parts.size() != 3)
        return false;
    const QString positive = literalOnly(parts[0]), negative = literalOnly(parts[1]),
                  zero = literalOnly(parts[2]);
    // Needs three sections, the first two the same non-empty literal and the third a different
    // non-empty literal: "Y";"Y";"N" qualifies, "Y";"N";"N" does not.
    return !positive.isEmpty() && positive == negative && !zero.isEmpty() && zero != positive;
}

} // namespace

// Looks for date and time letters outside quoted text, escapes and [..] sections of the
// first section of a format code. An m is a month unless the code shows hours or seconds.
// [h], [mm] or [ss] make an elapsed time, unless the code also shows a day or a year.
FormatKind xlsxFormatKind(QStringView code) {
    // Boolean codes are checked first because the scan below skips quoted text, so such a code
    // would otherwise read as a plain number.
    if (isBooleanCode(code))
        return {false, false, true, {}};
    bool year = false, day = false, month = false, time = false;
    ElapsedFormat elapsed;
    bool afterSeconds = false;
    // Only the first section is read: the loop stops at the first ';', and also at an unclosed
    // quote or bracket.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u';')
            break;
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            if (end < 0)
                break;
            i = end;
            continue;
        }
        // Each of these is followed by one unit that is skipped, so an escaped or padded letter
        // never counts as a date or time letter.
        if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
            continue;
        }
        if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0)
                break;
            // [h], [mm], [ss]: elapsed time
            const QStringView inner = code.mid(i + 1, end - i - 1);
            // The inner text counts as elapsed only when it is non-empty and each unit is the same
            // letter of h, m or s in either case: [hh] and [MM] qualify, while [hm], [Red] and
            // [$-409] do not.
            bool isElapsed = !inner.isEmpty();
            for (const QChar ch : inner)
                isElapsed = isElapsed && ch.toLower() == inner[0].toLower() &&
                            QStringView(u"hHmMsS").contains(ch);
            // Only the first elapsed bracket sets the unit and the width, which is capped at 9;
            // after [ss], a following '.' starts the fraction digits.
            if (isElapsed && !elapsed.unit) {
                elapsed.unit = char(inner[0].toLower().unicode());
                elapsed.width = quint8(std::min<qsizetype>(inner.size(), 9));
                afterSeconds = elapsed.unit == 's';
            }
            // Any elapsed bracket marks the code as showing time, which also keeps a later m from
            // counting as a month in the final test.
            time = time || isElapsed;
            i = end;
            continue;
        }
        // i += 6 plus the loop's ++i step past all seven letters of General.
        if (code.mid(i).startsWith(u"General", Qt::CaseInsensitive)) {
            i += 6;
            continue;
        }
        // AM/PM and A/P mean time, and their letters are skipped so that the M is not taken as a
        // month.
        if (code.mid(i).startsWith(u"AM/PM") || code.mid(i).startsWith(u"A/P")) {
            time = true;
            i += code.mid(i).startsWith(u"AM/PM") ? 4 : 2;
            continue;
        }
        // Counts the zeros after the seconds' point, capped at 3: [mm]:ss.00 gives 2 decimals for
        // the elapsed text.
        if (c == u'.' && afterSeconds) {
            quint8 decimals = 0;
            while (i + 1 < code.size() && code[i + 1] == u'0') {
                ++i;
                ++decimals;
            }
            elapsed.decimals = std::min<quint8>(decimals, 3);
            afterSeconds = false;
            continue;
        }
        switch (c.toLower().unicode()) {
        case 'y':
            year = true;
            break;
        case 'd':
            day = true;
            break;
        // An m always sets month, and after an [h] bracket it also asks for the minutes field;
        // whether month makes a date is settled at the end by time.
        case 'm':
            month = true;
            if (elapsed.unit == 'h')
                elapsed.minutes = true;
            break;
        case 'h':
            time = true;
            break;
        // An s after an [h] or [m] bracket adds the seconds field and lets a following point bring
        // decimals.
        case 's':
            time = true;
            if (elapsed.unit == 'h' || elapsed.unit == 'm') {
                elapsed.seconds = true;
                afterSeconds = true;
            }
            break;
        default:
            break;
        }
    }
    // An elapsed bracket wins unless y or d also appear: [h]:mm is elapsed, while d [h] stays a
    // date with a time.
    if (elapsed.unit && !year && !day)
        return {false, false, false, elapsed};
    // The result is a date when y or d appear, or an m with no time letter: "mmm yyyy" is a date,
    // "mm:ss" only a time.
    return {year || day || (month && !time), time};
}

// Id 46 alone gets an elapsed format, in hours. The listed ranges are dates, 22 also with a time;
// 18 to 21, 32, 33, 45 and 47 are times; any other id gives an empty FormatKind, a plain number.
FormatKind xlsxBuiltinKind(qint64 id) {
    if (id == 46) // [h]:mm:ss
        return {false, false, false, {'h', 1, true, true, 0}};
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) ||
        (id >= 50 && id <= 58))
        return {true, id == 22};
    if ((id >= 18 && id <= 21) || id == 45 || id == 47 || id == 32 || id == 33)
        return {false, true};
    return {};
}

// Serials 1 to 59 gain one day, so serial 59 becomes day 60, 28 February 1900 counted from
// 1899-12-30. Serial 60, serials from 61 on, 0 and negatives pass unchanged.
double daysOfSerial1900(double serial) {
    return serial >= 1 && serial < 60 ? serial + 1 : serial;
}

// Any time within serial 60, such as 60.5, counts as the leap day.
bool isLeapDay1900(double serial) {
    return serial >= 60 && serial < 61;
}

QString leapDay1900Text(double serial, const QLocale& locale) {
    // Serial 60 counted from 1899-12-30 is 28 February 1900: the locale's pattern with the
    // day of the month written as 29.
    const QDateTime dt = serialDateTime(serial);
    // As every date: with its time unless that is midnight.
    const bool withTime = dt.time() != QTime(0, 0);
    // The locale's short pattern supplies month, year, field order and separators; only the day
    // field is changed below.
    const QString pattern = withTime ? locale.dateTimeFormat(QLocale::ShortFormat)
                                     : locale.dateFormat(QLocale::ShortFormat);
    QString day29;
    bool quoted = false;
    // Copies the pattern, toggling the quoted state at each apostrophe. Outside quotes, a run of
    // one or two d (the day of the month) becomes the quoted literal '29', while ddd and dddd
    // (weekday names) are copied unchanged.
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            quoted = !quoted;
            day29 += c;
            continue;
        }
        qsizetype run = 1;
        while (!quoted && c == u'd' && i + run < pattern.size() && pattern[i + run] == u'd')
            ++run;
        if (!quoted && c == u'd' && run <= 2)
            day29 += QStringLiteral("'29'");
        else
            day29 += pattern.mid(i, run);
        i += run - 1;
    }
    return locale.toString(dt, day29);
}

// Works in whole units of the last shown fraction. With 2 decimals, 1.5 days is 1.5*86400*100 =
// 12960000 units, fraction 0 and 129600 seconds, which [h]:mm:ss.00 splits into 36, 00 and 00.
QString elapsedText(double days, ElapsedFormat format, const QLocale& locale) {
    qint64 scale = 1;
    for (int i = 0; i < format.decimals; ++i)
        scale *= 10;
    const double units = std::round(std::fabs(days) * 86400.0 * double(scale));
    // At or above 9e15, and for NaN or infinity, the plain number text is used instead, which
    // keeps total inside qint64.
    if (!(units < 9e15)) // past what a spreadsheet shows as a duration
        return numberText(days, locale);
    const qint64 total = qint64(units);
    const qint64 fraction = total % scale;
    const qint64 secs = total / scale;
    qint64 first = secs, minutes = 0, seconds = 0;
    // Only the leading unit is unbounded: 'h' takes hours with minutes and seconds below them, 'm'
    // takes minutes with seconds, and 's' keeps all the seconds.
    if (format.unit == 'h') {
        first = secs / 3600;
        minutes = secs % 3600 / 60;
        seconds = secs % 60;
    } else if (format.unit == 'm') {
        first = secs / 60;
        seconds = secs % 60;
    }
    // A minus sign is written only when something non-zero is shown, so -0.0000001 days rounds to
    // 0 and prints without a sign.
    QString text = days < 0 && total != 0 ? QStringLiteral("-") : QString();
    // The leading field is padded to the bracket's width: [hh] writes 5 hours as 05.
    text += QString::number(first).rightJustified(format.width, u'0');
    const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, u'0'); };
    if (format.unit == 'h' && (format.minutes || format.seconds))
        text += u':' + two(minutes);
    if (format.unit != 's' && format.seconds)
        text += u':' + two(seconds);
    if (format.decimals > 0)
        text +=
            locale.decimalPoint() + QString::number(fraction).rightJustified(format.decimals, u'0');
    return text;
}

std::optional<double> odfDurationDays(QStringView text) {
    static const QRegularExpression re(
        QStringLiteral("^(-)?P(?:(\\d{1,9})D)?T?(?:(\\d{1,9})H)?(?:(\\d{1,9})M)?(?:(\\d{1,9}(?:"
                       "\\.\\d{1,9})?)S)?$"));
    const auto m = re.match(text.trimmed().toString());
    if (!m.hasMatch())
        return std::nullopt;
    const double secs = m.captured(2).toDouble() * 86400 + m.captured(3).toDouble() * 3600 +
                        m.captured(4).toDouble() * 60 + m.captured(5).toDouble();
    // For -PT1H30M: 5400 seconds, negated and divided by 86400, gives -0.0625 days.
    return (m.capturedLength(1) > 0 ? -secs : secs) / 86400.0;
}

// --- ODF data styles ------------------------------------------------------------------------

namespace {
// Attributes and elements are matched by namespace URI, so whatever prefix a file uses works.
constexpr QLatin1StringView kNsStyle("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
constexpr QLatin1StringView kNsNumber("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
} // namespace

// End elements matter only when they close a collected time style: the kind is stored under its
// name only if some hours, minutes or seconds element set a unit.
void OdsStyles::token(QXmlStreamReader& xml, QXmlStreamReader::TokenType t) {
    using Token = QXmlStreamReader::TokenType;
    if (t == Token::EndElement) {
        if (inTimeStyle_ && xml.namespaceUri() == kNsNumber && xml.name() == u"time-style") {
            if (dataKind_.elapsed.unit) {
                data_.insert(dataName_, dataKind_);
                any_ = true;
            }
            inTimeStyle_ = false;
        }
        return;
    }
    if (t != Token::StartElement)
        return;
    const QStringView ns = xml.namespaceUri();
    const QStringView el = xml.name();
    // Only table-cell styles are kept, by name, with their parent and data style names; a later
    // style with the same name replaces an earlier one.
    if (ns == kNsStyle && el == u"style") {
        const QXmlStreamAttributes a = xml.attributes();
        if (a.value(kNsStyle, QLatin1StringView("family")) == u"table-cell")
            cells_.insert(a.value(kNsStyle, QLatin1StringView("name")).toString(),
                          {a.value(kNsStyle, QLatin1StringView("parent-style-name")).toString(),
                           a.value(kNsStyle, QLatin1StringView("data-style-name")).toString()});
    } else if (ns == kNsNumber && el == u"boolean-style") {
        // Every boolean style counts, whatever it contains.
        data_.insert(xml.attributes().value(kNsStyle, QLatin1StringView("name")).toString(),
                     {false, false, true, {}});
        any_ = true;
    } else if (ns == kNsNumber && el == u"time-style") {
        // Only a time style with truncate-on-overflow="false" is collected; any other leaves
        // inTimeStyle_ false, so its fields and its end element are ignored and it never enters
        // data_.
        const QXmlStreamAttributes a = xml.attributes();
        // Hours past a day (minutes past an hour) are kept unless the style cuts them.
        inTimeStyle_ = a.value(kNsNumber, QLatin1StringView("truncate-on-overflow")) == u"false";
        dataName_ = a.value(kNsStyle, QLatin1StringView("name")).toString();
        dataKind_ = {};
    } else if (inTimeStyle_ && ns == kNsNumber &&
               (el == u"hours" || el == u"minutes" || el == u"seconds")) {
        const QXmlStreamAttributes a = xml.attributes();
        ElapsedFormat& e = dataKind_.elapsed;
        // The first field sets the leading unit from the element name's first letter, with width 2
        // for the long style and 1 otherwise. Later minutes and seconds fields only add
        // themselves, and a later hours field changes nothing.
        const char unit = char(el[0].unicode());
        if (!e.unit) {
            e.unit = unit;
            e.width = a.value(kNsNumber, QLatin1StringView("style")) == u"long" ? 2 : 1;
        } else if (unit == 'm') {
            e.minutes = true;
        } else if (unit == 's') {
            e.seconds = true;
        }
        // Decimal places of the seconds are clamped into 0..3, and a missing or unreadable
        // attribute reads as 0.
        if (unit == 's')
            e.decimals = quint8(
                std::clamp(a.value(kNsNumber, QLatin1StringView("decimal-places")).toInt(), 0, 3));
    }
}

// Without any boolean or elapsed data style, every cell style yields an empty kind and no walk is
// done.
FormatKind OdsStyles::kindOf(const QString& cellStyle) const {
    if (!any_ || cellStyle.isEmpty())
        return {};
    if (const auto it = resolved_.constFind(cellStyle); it != resolved_.constEnd())
        return *it;
    FormatKind kind;
    QString name = cellStyle;
    // The data style is the cell style's own or its nearest parent's; a bounded walk, for a
    // file may make the parents a loop.
    for (int depth = 0; depth < 32 && !name.isEmpty(); ++depth) {
        const auto it = cells_.constFind(name);
        if (it == cells_.constEnd())
            break;
        // The first style on the chain that names a data style decides. When that name is not in
        // data_, the result is an empty kind, and the walk does not look further up.
        if (!it->data.isEmpty()) {
            kind = data_.value(it->data);
            break;
        }
        name = it->parent;
    }
    // The cache stops growing at 100000 names; past that, answers are still computed but not
    // stored. Empty kinds are cached too.
    if (resolved_.size() < 100000)
        resolved_.insert(cellStyle, kind);
    return kind;
}

} // namespace jov::xlsx::detail

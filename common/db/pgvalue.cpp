/*
 * Converts between Qt values and PostgreSQL's text forms in both directions. Outgoing values
 * become either query parameters or cell text for a given column type, while a column's type OID
 * and modifier choose the field type that incoming cell text is read as. Shared helpers write
 * doubles in shortest form, times, UTC offsets and hex bytea, and parse dates and timestamps by
 * hand, including a trailing BC. Values that cannot be converted throw DbError.
 */
#include "common/db/pgvalue.h"
#include "common/db/typednumber.h"

#include "common/db/dberror.h"
#include "common/db/pgconnection.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QUuid>
#include <charconv>
#include <libpq-fe.h>

namespace jov::db::pgvalue {

namespace {

// to_chars without a precision writes the shortest text that reads back to the same value, e.g.
// 0.1 gives "0.1"; infinities and NaN are renamed to the spellings PostgreSQL accepts.
template <typename T> QByteArray shortest(T v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const QByteArray out(buf, int(r.ptr - buf));
    if (out == "inf")
        return "Infinity";
    if (out == "-inf")
        return "-Infinity";
    if (out == "nan" || out == "-nan")
        return "NaN";
    return out;
}

QByteArray timeText(const QTime& t) {
    return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"))
        .toLatin1();
}

// Writes ±HH:MM and drops any seconds beyond the minute. Example: -16200 gives '-', 16200/3600 = 4
// and 16200/60%60 = 30, so "-04:30".
QByteArray offsetText(int seconds) {
    const char sign = seconds < 0 ? '-' : '+';
    seconds = qAbs(seconds);
    QByteArray out = QByteArray(1, sign) +
                     QByteArray::number(seconds / 3600).rightJustified(2, '0') + ':' +
                     QByteArray::number(seconds / 60 % 60).rightJustified(2, '0');
    return out;
}

// A date-time as the client's local wall time; with the offset for time-zone aware columns
// and parameters (a plain timestamp ignores it).
QByteArray dateTimeText(const QDateTime& dt, bool withOffset) {
    // Converting to local time first keeps the written wall time and offset describing the same
    // instant, whatever zone dt carried.
    const QDateTime local = dt.toLocalTime();
    QByteArray out = local.date().toString(Qt::ISODate).toLatin1() + ' ' + timeText(local.time());
    if (withOffset)
        out += offsetText(local.offsetFromUtc());
    return out;
}

// Reads up to max digits at p; returns -1 when there is none.
int digits(const char*& p, const char* end, int max = 9) {
    int v = 0, n = 0;
    while (p < end && n < max && *p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        ++n;
    }
    return n ? v : -1;
}

// Advances p past Y-M-D; a missing part or separator gives an invalid QDate, and QDate also
// rejects impossible days such as 2023-02-30.
QDate parseDate(const char*& p, const char* end) {
    const int y = digits(p, end);
    if (y < 0 || p >= end || *p++ != '-')
        return {};
    const int m = digits(p, end, 2);
    if (m < 0 || p >= end || *p++ != '-')
        return {};
    const int d = digits(p, end, 2);
    return d < 0 ? QDate() : QDate(y, m, d);
}

// Needs at least three characters after p and checks only the last two of the whole text, so the
// suffix is found after a time or offset too.
QDate bc(const QDate& d, const char* p, const char* end) {
    // "0044-03-15 BC": year 44 before Christ, which QDate numbers -44.
    if (d.isValid() && end - p >= 3 && qstrncmp(end - 2, "BC", 2) == 0)
        return QDate(-d.year(), d.month(), d.day());
    return d;
}

// A date alone gives midnight and text without an offset is local wall time; with an offset the
// instant is fixed in that zone and converted to local time. Unreadable text gives an invalid
// QDateTime, not a null variant.
QVariant parseDateTime(const char* s, int len) {
    const char* p = s;
    const char* end = s + len;
    QDate date = parseDate(p, end);
    if (!date.isValid())
        return QVariant::fromValue(QDateTime());
    QTime time(0, 0);
    if (p < end && (*p == ' ' || *p == 'T')) {
        ++p;
        const int h = digits(p, end, 2);
        // Once an hour is present, minutes are required (-1 fails the check below), while missing
        // seconds default to 0.
        const int mi = (p < end && *p == ':') ? (++p, digits(p, end, 2)) : -1;
        const int se = (p < end && *p == ':') ? (++p, digits(p, end, 2)) : 0;
        int ms = 0;
        if (p < end && *p == '.') {
            ++p;
            // scale runs 100, 10, 1, then 0, so ".123456" adds 100 + 20 + 3 = 123 ms; the
            // remaining digits are consumed but add nothing.
            int scale = 100;
            while (p < end && *p >= '0' && *p <= '9') {
                ms += (*p++ - '0') * scale; // microseconds beyond the millisecond are cut
                scale /= 10;
            }
        }
        if (h < 0 || mi < 0 || se < 0)
            return QVariant::fromValue(QDateTime());
        time = QTime(h, mi, se, ms);
    }
    date = bc(date, p, end);
    if (p < end && (*p == '+' || *p == '-')) {
        const int sign = *p++ == '-' ? -1 : 1;
        const int oh = digits(p, end, 2);
        const int om = (p < end && *p == ':') ? (++p, digits(p, end, 2)) : 0;
        const int os = (p < end && *p == ':') ? (++p, digits(p, end, 2)) : 0;
        // qMax keeps a colon followed by no digits (-1) from lowering the offset; "+05:30" gives 5
        // * 3600 + 30 * 60 = 19800 seconds.
        const int offset = sign * (oh * 3600 + qMax(om, 0) * 60 + qMax(os, 0));
        return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
    }
    return QDateTime(date, time);
}

// The bytea hex input form: a backslash, an x, then two hex digits per byte.
QByteArray hexBytea(const QByteArray& bytes) {
    return "\\x" + bytes.toHex();
}

[[noreturn]] void invalid(const QVariant& v, const char* what) {
    throw DbError(QStringLiteral("'%1' is not a valid %2").arg(v.toString(), QLatin1String(what)));
}

} // namespace

// Invalid or null variants stay null with empty text; an invalid date, time or date-time is also
// sent as NULL, its text cleared at the end.
Param toParam(const QVariant& v) {
    Param p;
    if (!v.isValid() || v.isNull())
        return p;
    p.null = false;
    switch (v.typeId()) {
    case QMetaType::Bool:
        p.text = v.toBool() ? "true" : "false";
        break;
    // Signed types widen to qlonglong and unsigned ones to qulonglong, so no value is cut short.
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        p.text = QByteArray::number(v.toLongLong());
        break;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        p.text = QByteArray::number(v.toULongLong());
        break;
    case QMetaType::Double:
        p.text = shortest(v.toDouble());
        break;
    case QMetaType::Float:
        p.text = shortest(v.toFloat());
        break;
    case QMetaType::QDate:
        if (!v.toDate().isValid())
            p.null = true;
        p.text = v.toDate().toString(Qt::ISODate).toLatin1();
        break;
    case QMetaType::QTime:
        if (!v.toTime().isValid())
            p.null = true;
        p.text = timeText(v.toTime());
        break;
    case QMetaType::QDateTime:
        if (!v.toDateTime().isValid())
            p.null = true;
        else
            p.text = dateTimeText(v.toDateTime(), true);
        break;
    case QMetaType::QByteArray:
        p.text = hexBytea(v.toByteArray());
        p.typeOid = ByteaOid;
        break;
    case QMetaType::QString:
        p.text = v.toString().toUtf8();
        break;
    default:
        // RawText is checked before the generic string conversion so its bytes go out untouched; a
        // null byte array inside it means NULL.
        if (v.metaType() == QMetaType::fromType<RawText>()) {
            p.text = v.value<RawText>().text;
            p.null = p.text.isNull();
        } else if (v.canConvert<QString>()) {
            p.text = v.toString().toUtf8();
        } else {
            throw DbError(QStringLiteral("A parameter of type %1 cannot be sent")
                              .arg(QLatin1String(v.typeName())));
        }
    }
    if (p.null)
        p.text.clear();
    return p;
}

// size is reset first, so callers see 0 unless a bounded character type sets it.
FieldType fieldTypeOf(unsigned oid, int mod, int* size) {
    if (size)
        *size = 0;
    switch (oid) {
    case BoolOid:
        return FieldType::Boolean;
    case Int8Oid:
        return FieldType::BigInt;
    case Int2Oid:
    case Int4Oid:
    case OidOid:
        return FieldType::Integer;
    case Float4Oid:
    case Float8Oid:
    case NumericOid:
        return FieldType::Double;
    case DateOid:
        return FieldType::Date;
    case TimestampOid:
    case TimestamptzOid:
        return FieldType::DateTime;
    case ByteaOid:
        return FieldType::Blob;
    case VarcharOid:
    case BpcharOid:
        // The modifier of varchar(n) and char(n) is n + 4: varchar(20) has 24 and gives size 20.
        // Without a length the modifier is -1, and the column shows as Memo like text.
        if (mod > 4) {
            if (size)
                *size = mod - 4;
            return FieldType::String;
        }
        return FieldType::Memo;
    case TextOid:
        return FieldType::Memo;
    // Any OID not named here is shown as String, so fromText reads it as UTF-8.
    default:
        return FieldType::String;
    }
}

QVariant fromText(FieldType type, const char* s, int len) {
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        return QString::fromUtf8(s, len);
    case FieldType::Integer:
    case FieldType::BigInt: {
        qlonglong v = 0;
        // The fast path needs the whole text to be an integer; "12.6" stops at the point, so it is
        // read as a double and rounded to 13.
        const auto r = std::from_chars(s, s + len, v);
        if (r.ec == std::errc() && r.ptr == s + len)
            return v;
        double d = 0; // a numeric shown as an integer field
        std::from_chars(s, s + len, d);
        return qlonglong(qRound64(d));
    }
    case FieldType::Double: {
        double v = 0;
        const auto r = std::from_chars(s, s + len, v);
        if (r.ec == std::errc::result_out_of_range)
            return QByteArray(s, len).toDouble();
        return v;
    }
    case FieldType::Boolean:
        // Only the first character decides; an empty text is false.
        return len > 0 && (s[0] == 't' || s[0] == 'T' || s[0] == '1' || s[0] == 'y');
    case FieldType::Date: {
        const char* p = s;
        const QDate d = parseDate(p, s + len);
        return bc(d, p, s + len);
    }
    case FieldType::DateTime:
        return parseDateTime(s, len);
    case FieldType::Blob: {
        // The hex form is decoded directly. Any other text is taken as the escape form, which
        // PQunescapeBytea decodes into memory that must be released with PQfreemem.
        if (len >= 2 && s[0] == '\\' && s[1] == 'x')
            return QByteArray::fromHex(QByteArray::fromRawData(s + 2, len - 2));
        size_t n = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(s), &n);
        QByteArray out(reinterpret_cast<const char*>(raw), int(n));
        PQfreemem(raw);
        return out;
    }
    }
    return {};
}

// *null starts true, so each early return means NULL; it becomes false only after a value has been
// written.
QByteArray toCellText(FieldType type, unsigned columnOid, const QVariant& v, bool* null) {
    *null = true;
    if (!v.isValid() || v.isNull())
        return {};
    if ((v.typeId() == QMetaType::QDate && !v.toDate().isValid()) ||
        (v.typeId() == QMetaType::QDateTime && !v.toDateTime().isValid()))
        return {}; // a cleared date editor
    const bool isText = v.typeId() == QMetaType::QString;
    const QString str = isText ? v.toString().trimmed() : QString();
    // Only a truly empty string counts as NULL here; whitespace-only text goes on, and the typed
    // parsers below read it trimmed.
    if (isText && v.toString().isEmpty())
        return {};
    // RawText is checked before the type switch so its text reaches the server byte for byte,
    // whatever the field type.
    if (v.metaType() == QMetaType::fromType<RawText>()) {
        const QByteArray raw = v.value<RawText>().text;
        *null = raw.isNull();
        return raw;
    }
    QByteArray out;
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        out = v.toString().toUtf8();
        break;
    case FieldType::Integer:
    case FieldType::BigInt: {
        bool ok = false;
        qlonglong n = 0;
        // Strings go through the typed parsers and other variants through Qt's own conversion; if
        // either fails, DbError names the value.
        if (isText) {
            const std::optional<qlonglong> typed = parseTypedInteger(str);
            ok = typed.has_value();
            n = typed.value_or(0);
        } else {
            n = v.toLongLong(&ok);
        }
        if (!ok)
            invalid(v, "integer value");
        out = QByteArray::number(n);
        break;
    }
    case FieldType::Double: {
        bool ok = false;
        double d = 0;
        if (isText) {
            const std::optional<double> typed = parseTypedNumber(str);
            ok = typed.has_value();
            d = typed.value_or(0);
        } else {
            d = v.toDouble(&ok);
        }
        if (!ok)
            invalid(v, "floating point value");
        out = shortest(d);
        break;
    }
    case FieldType::Boolean:
        if (isText) {
            // Accepted words are matched without regard to case, e.g. "Yes" gives "t"; any other
            // text throws.
            const QString t = str.toLower();
            if (t == u"t" || t == u"true" || t == u"1" || t == u"y" || t == u"yes")
                out = "t";
            else if (t == u"f" || t == u"false" || t == u"0" || t == u"n" || t == u"no")
                out = "f";
            else
                invalid(v, "boolean value");
        } else {
            out = v.toBool() ? "t" : "f";
        }
        break;
    case FieldType::Date: {
        QDate d;
        // A date-time gives its date part; text is tried as ISO first and then in the locale's
        // short date format.
        if (v.typeId() == QMetaType::QDateTime)
            d = v.toDateTime().date();
        else if (isText) {
            d = QDate::fromString(str, Qt::ISODate);
            if (!d.isValid())
                d = QLocale().toDate(str, QLocale::ShortFormat);
        } else
            d = v.toDate();
        if (!d.isValid())
            invalid(v, "date");
        out = d.toString(Qt::ISODate).toLatin1();
        break;
    }
    case FieldType::DateTime: {
        QDateTime dt;
        // A date becomes its start of day; text tries ISO with milliseconds, then the locale's
        // short format, then an ISO date at midnight.
        if (v.typeId() == QMetaType::QDate)
            dt = v.toDate().startOfDay();
        else if (isText) {
            dt = QDateTime::fromString(str, Qt::ISODateWithMs);
            if (!dt.isValid())
                dt = QLocale().toDateTime(str, QLocale::ShortFormat);
            if (!dt.isValid())
                dt = QDate::fromString(str, Qt::ISODate).startOfDay();
        } else
            dt = v.toDateTime();
        if (!dt.isValid())
            invalid(v, "date and time");
        // The UTC offset is written only for a timestamptz column; a plain timestamp column gets
        // the local wall time alone.
        out = dateTimeText(dt, columnOid == TimestamptzOid);
        break;
    }
    case FieldType::Blob:
        // A string is stored as its UTF-8 bytes.
        out = hexBytea(v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray());
        break;
    }
    *null = false;
    return out;
}

// The digits as an integer divided by an exact power of ten, which IEEE division rounds
// correctly.
bool plainDecimal(const char* p, double* out) {
    // The 15-digit limit keeps m below 2^53, where a double holds it exactly, and decimals never
    // exceeds digits, so tens[decimals] stays in the table. Example "-12.34": m = 1234, decimals =
    // 2, 1234 / 100 = 12.34, negated.
    static constexpr double tens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint64_t m = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (++digits > 15)
                return false;
            m = m * 10 + uint64_t(*p - '0');
            decimals += point;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // The loop stops at the first other character, which must be the terminating NUL: "1.2.3",
    // "1e5", "-" and "." all return false.
    if (*p || digits == 0)
        return false;
    const double v = double(m) / tens[decimals];
    *out = negative ? -v : v;
    return true;
}

} // namespace jov::db::pgvalue

// Display formats of grid cells and sums, their workbook forms, and the exported file's name.

#include "common/grid/displayformat.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTest>
#include <charconv>
#include <cmath>

using jov::db::FieldType;
using namespace jov::grid;

// QtTest runs each private slot as a test function. A slot with a matching _data slot runs once
// per row of the table that _data builds with addColumn and newRow, and reads that row's columns
// by name with QFETCH.
class TestFormats : public QObject {
    Q_OBJECT
private slots:
    void numbers_data();
    void numbers();
    void dates_data();
    void dates();
    void nullsShowEmpty();
    void serverTextShowsAsItsValue_data();
    void serverTextShowsAsItsValue();
    void serverTextOfManyNumbersAndStamps();
    void excelFormats_data();
    void excelFormats();
    void fileName_data();
    void fileName();
    void folding();
};

// Each row pairs a number pattern and a double with a locale name and the exact text expected. "C"
// groups with commas and uses a decimal point, while ro_RO swaps the two, so 1234567.891 becomes
// "1.234.567,89".
void TestFormats::numbers_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("grouped two decimals") << "#,##0.00" << 1234.5 << "C"
                                          << "1,234.50";
    QTest::newRow("zero keeps its digit") << "#,##0.00" << 0.0 << "C"
                                          << "0.00";
    QTest::newRow("negative") << "#,##0.00" << -1234.567 << "C"
                              << "-1,234.57";
    // 2.675 is stored as a double just below 2.675, yet "2.68" is expected, so rounding follows
    // the decimal as written. Halves of negatives go away from zero, so -0.125 gives "-0.13".
    QTest::newRow("money rounds half up") << "#,##0.00" << 2.675 << "C"
                                          << "2.68";
    QTest::newRow("exact half rounds up") << "#,##0.00" << 0.125 << "C"
                                          << "0.13";
    QTest::newRow("negative half away from zero") << "#,##0.00" << -0.125 << "C"
                                                  << "-0.13";
    // A negative value that rounds to zero at the pattern's precision loses its sign, so -0.001
    // shows as "0.00", not "-0.00".
    QTest::newRow("tiny negative shows no minus") << "#,##0.00" << -0.001 << "C"
                                                  << "0.00";
    // 999999.995 rounds up to 1000000.00, and the carry adds a seventh whole digit and with it a
    // new comma group.
    QTest::newRow("carry into a new group") << "#,##0.00" << 999999.995 << "C"
                                            << "1,000,000.00";
    QTest::newRow("millions") << "#,##0.00" << 123456789012.345 << "C"
                              << "123,456,789,012.35";
    QTest::newRow("user's separators") << "#,##0.00" << 1234567.891 << "ro_RO"
                                       << "1.234.567,89";
    // A "#" before the point instead of "0" prints no digit for a zero whole part. So 0.5 gives
    // ".50", zero gives ".00" and -0.5 gives "-.50", while 1234.5 prints its digits as usual.
    QTest::newRow("half without a leading digit") << "#,##.00" << 0.5 << "C"
                                                  << ".50";
    QTest::newRow("no leading digit, large") << "#,##.00" << 1234.5 << "C"
                                             << "1,234.50";
    QTest::newRow("no leading digit, zero") << "#,##.00" << 0.0 << "C"
                                            << ".00";
    QTest::newRow("no leading digit, negative") << "#,##.00" << -0.5 << "C"
                                                << "-.50";
    // "##" after the point marks optional decimals. Trailing zeros are dropped, and the point goes
    // too when none remain: 12.0 shows as "12", 12.5 as "12.5", and 1234.999 rounds to "1,235".
    QTest::newRow("optional decimals, whole") << "#,##0.##" << 12.0 << "C"
                                              << "12";
    QTest::newRow("optional decimals, one") << "#,##0.##" << 12.5 << "C"
                                            << "12.5";
    QTest::newRow("optional decimals, rounded") << "#,##0.##" << 12.345 << "C"
                                                << "12.35";
    QTest::newRow("optional decimals round to whole") << "#,##0.##" << 1234.999 << "C"
                                                      << "1,235";
    // When every digit is optional, zero prints nothing at all, and 0.000001 keeps its sixth
    // decimal as ".000001".
    QTest::newRow("six optional, zero is empty") << "#,###.######" << 0.0 << "C"
                                                 << "";
    QTest::newRow("six optional") << "#,###.######" << 1234.5678901 << "C"
                                  << "1,234.56789";
    QTest::newRow("six optional, small") << "#,###.######" << 0.000001 << "C"
                                         << ".000001";
    QTest::newRow("six optional, whole") << "#,###.######" << 1e6 << "C"
                                         << "1,000,000";
    QTest::newRow("six optional, ro") << "#,###.######" << 1234.5 << "ro_RO"
                                      << "1.234,5";
    // Semicolons split the pattern into sections for positive, negative and zero values. The
    // negative section gets the magnitude, so -5 becomes "(5.00)" with no minus sign.
    QTest::newRow("negative section") << "0.00;(0.00)" << -5.0 << "C"
                                      << "(5.00)";
    // 0.001 rounds to 0.00 and so takes the zero section, whose quoted "nil" replaces the number
    // entirely.
    QTest::newRow("zero section") << "0.00;-0.00;\"nil\"" << 0.001 << "C"
                                  << "nil";
    QTest::newRow("suffix text") << "#,##0.00 \"lei\"" << 5.0 << "C"
                                 << "5.00 lei";
    QTest::newRow("whole number half up") << "0" << 2.5 << "C"
                                          << "3";
    QTest::newRow("whole number negative half") << "0" << -2.5 << "C"
                                                << "-3";
}

// Checks each row twice. NumberFormat gets the locale passed in, while a Double column's
// DisplayFormat takes its separators from the default locale.
void TestFormats::numbers() {
    QFETCH(QString, pattern);
    QFETCH(double, value);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(NumberFormat(pattern).format(value, QLocale(locale)), expected);
    // The same through a column's format, in the user's locale.
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(DisplayFormat(FieldType::Double, pattern).text(value), expected);
    // Putting the default back to C keeps later slots from inheriting this row's separators.
    QLocale::setDefault(QLocale::c());
}

// The field type travels as an int column and is cast back to FieldType in dates(). An empty
// pattern asks for the locale's own form.
void TestFormats::dates_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    const QDateTime dt(QDate(2025, 4, 9), QTime(7, 5, 3));
    QTest::newRow("date-time pattern")
        << int(FieldType::DateTime) << "dd.MM.yyyy hh:mm:ss" << QVariant(dt) << "C"
        << "09.04.2025 07:05:03";
    QTest::newRow("afternoon in 24 hours")
        << int(FieldType::DateTime) << "dd.MM.yyyy hh:mm:ss"
        << QVariant(QDateTime(QDate(2025, 4, 9), QTime(19, 0))) << "C"
        << "09.04.2025 19:00:00";
    // With no pattern a Date uses the default locale's short date: ro_RO gives "09.04.2025" and
    // en_US "4/9/25", month first with a two-digit year.
    QTest::newRow("date: user's short format ro")
        << int(FieldType::Date) << "" << QVariant(QDate(2025, 4, 9)) << "ro_RO"
        << "09.04.2025";
    QTest::newRow("date: user's short format us")
        << int(FieldType::Date) << "" << QVariant(QDate(2025, 4, 9)) << "en_US"
        << "4/9/25";
    QTest::newRow("date-time default") << int(FieldType::DateTime) << "" << QVariant(dt) << "ro_RO"
                                       << "09.04.2025 07:05:03";
}

// The text is taken and C restored before comparing, because a failing QCOMPARE returns at once
// and would otherwise leave the default locale changed.
void TestFormats::dates() {
    QFETCH(int, type);
    QFETCH(QString, pattern);
    QFETCH(QVariant, value);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    const QString shown = DisplayFormat(FieldType(type), pattern).text(value);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(shown, expected);
}

// A null QVariant shows as an empty string for every type listed. An Integer prints no grouping
// without a pattern, and "#,##0" adds commas.
void TestFormats::nullsShowEmpty() {
    for (FieldType t : {FieldType::String, FieldType::Integer, FieldType::Double, FieldType::Date,
                        FieldType::DateTime, FieldType::Boolean, FieldType::Blob})
        QCOMPARE(DisplayFormat(t, QString()).text(QVariant()), QString());
    QCOMPARE(DisplayFormat(FieldType::Integer, QString()).text(qlonglong(1234567)),
             QStringLiteral("1234567"));
    QCOMPARE(DisplayFormat(FieldType::Integer, QStringLiteral("#,##0")).text(qlonglong(1234567)),
             QStringLiteral("1,234,567"));
}

// A cell shown from the server's text reads exactly as the same cell converted first, in
// every case the fast path takes and in those it hands on.
void TestFormats::serverTextShowsAsItsValue_data() {
    // The server column holds a cell's raw bytes as the server sends them. The expected text is
    // what the converted value shows.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    const int dbl = int(FieldType::Double), dt = int(FieldType::DateTime);
    const int date = int(FieldType::Date), integer = int(FieldType::BigInt);
    // With no pattern a Double shows at most fifteen significant digits, drops trailing zeros and
    // uses the locale's decimal sign, so "3.50" gives "3,5" in ro_RO and "0.00" gives "0".
    QTest::newRow("decimal ro") << dbl << "" << QByteArray("1234.5") << "ro_RO"
                                << "1234,5";
    QTest::newRow("decimal C") << dbl << "" << QByteArray("-0.25") << "C"
                               << "-0.25";
    QTest::newRow("numeric zeros") << dbl << "" << QByteArray("3.50") << "ro_RO"
                                   << "3,5";
    QTest::newRow("numeric zero") << dbl << "" << QByteArray("0.00") << "C"
                                  << "0";
    QTest::newRow("whole") << dbl << "" << QByteArray("100") << "C"
                           << "100";
    QTest::newRow("small") << dbl << "" << QByteArray("0.0001") << "C"
                           << "0.0001";
    // Below 0.0001 the text switches to exponent form ("0.00001" gives "1e-05"), and so does a
    // sixteen-digit whole number.
    QTest::newRow("smaller: exponent") << dbl << "" << QByteArray("0.00001") << "C"
                                       << "1e-05";
    QTest::newRow("17 digits: rounded") << dbl << "" << QByteArray("0.30000000000000004") << "C"
                                        << "0.3";
    QTest::newRow("17 digits ro") << dbl << "" << QByteArray("-0.14285714285714285") << "ro_RO"
                                  << "-0,142857142857143";
    // Rounding to fifteen digits carries through every nine, leaving "10".
    QTest::newRow("rounding up a carry") << dbl << "" << QByteArray("9.9999999999999995") << "C"
                                         << "10";
    QTest::newRow("16 whole digits") << dbl << "" << QByteArray("1234567890123456") << "C"
                                     << "1.23456789012346e+15";
    QTest::newRow("server exponent") << dbl << "" << QByteArray("1e+20") << "C"
                                     << "1e+20";
    QTest::newRow("with pattern") << dbl << "#,##0.00" << QByteArray("1234.5") << "C"
                                  << "1,234.50";
    QTest::newRow("bigint") << integer << "" << QByteArray("-9000000000") << "C"
                            << "-9000000000";
    // With no fraction in the pattern the microseconds are dropped.
    QTest::newRow("timestamp ro") << dt << "" << QByteArray("2025-04-09 07:05:03.123456") << "ro_RO"
                                  << "09.04.2025 07:05:03";
    QTest::newRow("timestamp pattern")
        << dt << "d.M.yy H:m:s" << QByteArray("2025-04-09 17:05:03") << "C"
        << "9.4.25 17:5:3";
    QTest::newRow("date us") << date << "" << QByteArray("2025-04-09") << "en_US"
                             << "4/9/25";
    // A Date column keeps only the date of a timestamp, and a DateTime column shows a bare date at
    // midnight.
    QTest::newRow("date of a timestamp")
        << date << "" << QByteArray("2025-04-09 23:59:59") << "ro_RO"
        << "09.04.2025";
    QTest::newRow("date-time of a date") << dt << "" << QByteArray("2025-04-09") << "ro_RO"
                                         << "09.04.2025 00:00:00";
    QTest::newRow("month name") << date << "d MMM yyyy" << QByteArray("2025-04-09") << "C"
                                << "9 Apr 2025";
    // The expected "December" under ro_RO shows that month names written by a pattern stay in
    // English here.
    QTest::newRow("long month name ro")
        << date << "d MMMM yyyy" << QByteArray("2025-12-09") << "ro_RO"
        << "9 December 2025";
    QTest::newRow("C locale default") << dt << "" << QByteArray("2025-04-09 07:05:03") << "C"
                                      << "9 Apr 2025 07:05:03";
    // "AP" gives a 12-hour clock with an upper-case marker, so 19:00 becomes "7:00 PM".
    // Single-quoted text is copied as it stands.
    QTest::newRow("12-hour clock") << dt << "h:mm AP" << QByteArray("2025-04-09 19:00:00") << "C"
                                   << "7:00 PM";
    QTest::newRow("quoted") << date << "'day' dd" << QByteArray("2025-04-09") << "C"
                            << "day 09";
    // "zzz" keeps the first three fraction digits, so .123456 shows as .123.
    QTest::newRow("milliseconds") << dt << "hh:mm:ss.zzz"
                                  << QByteArray("2025-04-09 07:05:03.123456") << "C"
                                  << "07:05:03.123";
}

// The same bytes go through one DisplayFormat twice, so whatever the first call prepares must not
// change the second result. Passing true as the third argument yields an empty string whatever the
// bytes.
void TestFormats::serverTextShowsAsItsValue() {
    QFETCH(int, type);
    QFETCH(QString, pattern);
    QFETCH(QByteArray, server);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    const DisplayFormat f(FieldType(type), pattern);
    const QString fast = f.text(server.constData(), int(server.size()), false);
    const QString again = f.text(server.constData(), int(server.size()), false); // compiled
    QLocale::setDefault(QLocale::c());
    QCOMPARE(fast, expected);
    QCOMPARE(again, expected);
    QCOMPARE(f.text(server.constData(), int(server.size()), true), QString());
}

// The same agreement over many values of every magnitude, as the server writes them.
void TestFormats::serverTextOfManyNumbersAndStamps() {
    QLocale::setDefault(QLocale(QStringLiteral("ro_RO")));
    const DisplayFormat number(FieldType::Double, QString());
    const DisplayFormat stamp(FieldType::DateTime, QString());
    // The fixed seed 42 makes every run draw the same 20000 values.
    QRandomGenerator random(42);
    for (int i = 0; i < 20000; ++i) {
        // generateDouble gives [0, 1). Shifting by 0.5 and scaling by 10^k, with k from -8 to 17,
        // covers both signs and many magnitudes: 0.75 drawn with k = 3 gives 250.
        const double v = (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(-8, 18));
        char buf[40];
        // std::to_chars with no format writes the shortest text that reads back to the same
        // double, well within 40 bytes.
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr; // shortest, as the server
        QCOMPARE(number.text(buf, int(end - buf), false), number.text(QVariant(v)));
        // Stamps step forward from 1990-01-01 by fewer than 10^9 seconds (about 31.7 years) plus a
        // random millisecond, and are written with three fraction digits.
        const QDateTime t = QDateTime(QDate(1990, 1, 1), QTime(0, 0))
                                .addSecs(random.bounded(1'000'000'000))
                                .addMSecs(random.bounded(1000));
        const QByteArray text = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
        QCOMPARE(stamp.text(text.constData(), int(text.size()), false), stamp.text(QVariant(t)));
    }
    QLocale::setDefault(QLocale::c());
}

// excelFormat turns a column pattern into a workbook number format. Number patterns pass through,
// single-quoted text becomes double-quoted, and an empty pattern stays empty.
void TestFormats::excelFormats_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sum") << int(FieldType::Double) << "#,##0.00"
                         << "#,##0.00";
    QTest::newRow("no leading digit") << int(FieldType::Double) << "#,##.00"
                                      << "#,##.00";
    QTest::newRow("optional") << int(FieldType::Double) << "#,###.######"
                              << "#,###.######";
    QTest::newRow("quoted text") << int(FieldType::Double) << "#,##0.00 'lei'"
                                 << "#,##0.00 \"lei\"";
    QTest::newRow("plain number is General") << int(FieldType::Double) << ""
                                             << "";
    // Qt date letters map to Excel's: M, MM and MMM become lower case, HH becomes hh, quoted
    // literals switch to double quotes, and AP becomes AM/PM.
    QTest::newRow("date-time") << int(FieldType::DateTime) << "dd.MM.yyyy hh:mm:ss"
                               << "dd.mm.yyyy hh:mm:ss";
    QTest::newRow("us date") << int(FieldType::Date) << "M/d/yy"
                             << "m/d/yy";
    QTest::newRow("month name") << int(FieldType::Date) << "d MMM yyyy"
                                << "d mmm yyyy";
    QTest::newRow("literal in quotes") << int(FieldType::DateTime) << "yyyy-MM-dd'T'HH:mm"
                                       << "yyyy-mm-dd\"T\"hh:mm";
    QTest::newRow("twelve hours") << int(FieldType::DateTime) << "h:mm AP"
                                  << "h:mm AM/PM";
}

void TestFormats::excelFormats() {
    QFETCH(int, type);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(DisplayFormat(FieldType(type), pattern).excelFormat(), expected);
}

// workbookFileName forces an .xlsx extension. The file name's last extension is replaced,
// upper-case XLSX comes back lower case, and a name without an extension gets one appended.
void TestFormats::fileName_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("other extension") << "/data/RestDePlata.csv"
                                     << "/data/RestDePlata.xlsx";
    QTest::newRow("no extension") << "/data/Analiza"
                                  << "/data/Analiza.xlsx";
    QTest::newRow("already xlsx") << "/data/a.xlsx"
                                  << "/data/a.xlsx";
    QTest::newRow("upper case") << "/data/a.XLSX"
                                << "/data/a.xlsx";
    // Only the last dot of the file name counts, so "a.b.c" keeps "a.b". Dots in folders are
    // ignored, a trailing dot is replaced, and a leading dot is part of the name.
    QTest::newRow("several dots") << "/data/a.b.c"
                                  << "/data/a.b.xlsx";
    QTest::newRow("dot in the folder only") << "/data/dir.d/file"
                                            << "/data/dir.d/file.xlsx";
    QTest::newRow("trailing dot") << "/data/name."
                                  << "/data/name.xlsx";
    QTest::newRow("leading dot is a name") << "/data/.profile"
                                           << "/data/.profile.xlsx";
#ifdef Q_OS_WIN
    // On Windows backslashes separate folders as well, so the same rules hold.
    QTest::newRow("backslashes") << "C:\\Date\\dir.d\\file"
                                 << "C:\\Date\\dir.d\\file.xlsx";
    QTest::newRow("backslash before a leading dot") << "C:\\Date\\.profile"
                                                    << "C:\\Date\\.profile.xlsx";
#endif
}

void TestFormats::fileName() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(workbookFileName(chosen), written);
}

// folded lowers letters into a UTF-8 std::string and leaves digits, spaces and hyphens as they
// are.
void TestFormats::folding() {
    QCOMPARE(folded(QStringLiteral("ABC-def 12")), std::string("abc-def 12"));
    // Letters beyond ASCII fold too, so the filter finds them whatever their case.
    QCOMPARE(folded(QStringLiteral("\u0218TEFAN")), folded(QStringLiteral("\u0219tefan")));
}

// Runs the slots under a QCoreApplication. The moc include supplies the meta-object code that
// Q_OBJECT needs for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"

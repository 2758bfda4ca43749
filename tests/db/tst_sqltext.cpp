/*
 * Checks that SQL written with :name parameters becomes server text with $n placeholders, numbered
 * in order of first appearance, with names matched without case. Literals, escape strings, dollar
 * quotes, quoted identifiers, comments and :: casts are left untouched. body() keeps only the
 * statement up to its semicolon. Separate tests cover the locale rule for numbers a user types and
 * a list of texts sent as one array parameter. Two tests run against a server reached through
 * testdb::connect and need one running.
 */
#include "common/db/pgconnection.h"
#include "common/db/sqltext.h"
#include "common/db/textarray.h"
#include "common/db/typednumber.h"
#include "tests/support/testdb.h"

#include <QtTest>

using jov::db::PgResult;
using jov::db::SqlText;

// The slots are declared here and defined below; each _data slot feeds the slot named without the
// suffix.
class TestSqlText : public QObject {
    Q_OBJECT
private slots:
    void convert_data();
    void convert();
    void body_data();
    void body();
    void serverAcceptsConvertedText();
    void manyDistinctNames();
    void typedNumber_data();
    void typedNumber();
    void textArrayRoundTrip_data();
    void textArrayRoundTrip();
};

// Texts sent as one array parameter come back from the server element for element.
void TestSqlText::textArrayRoundTrip_data() {
    QTest::addColumn<QStringList>("items");
    QTest::newRow("none") << QStringList();
    // A single empty element, as against an empty list.
    QTest::newRow("one empty") << QStringList{QString()};
    // Quotes, backslashes, braces, commas, NULL, blanks, non-ASCII text and control characters all
    // mean something in array syntax and must come back unchanged.
    QTest::newRow("what the array syntax means")
        << QStringList{"quo\"te",       "back\\slash", "{brace,comma}",
                       "NULL",          " blanks ",    QString::fromUtf8("ăîșț ✓"),
                       "tab\tnew\nline"};
}

void TestSqlText::textArrayRoundTrip() {
    QFETCH(QStringList, items);
    // Needs a running server with a database named postgres.
    std::unique_ptr<jov::db::PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    // with ordinality and order by i return the elements in the order sent.
    const PgResult back =
        c->exec("select a from unnest(:a::text[]) with ordinality as u(a, i) order by i",
                {{"a", QVariant::fromValue(jov::db::RawText{jov::db::textArray(items)})}});
    QStringList got;
    for (int r = 0; r < back.rows(); ++r)
        got << QString::fromUtf8(back.value(r, 0), back.length(r, 0));
    QCOMPARE(got, items);
}

// 100,000 distinct names (and each repeated in another case) still map one to one, in order.
void TestSqlText::manyDistinctNames() {
    QString sql = QStringLiteral("select ");
    const int n = 100000;
    // Every number appears as both :p<i> and :P<i>, which must count as one name.
    for (int i = 0; i < n; ++i)
        sql += QStringLiteral(":p%1, :P%1, ").arg(i);
    sql += QStringLiteral("1");
    const SqlText t(sql);
    QCOMPARE(t.parameterNames().size(), n);
    QCOMPARE(t.parameterNames().first(), QStringLiteral("p0"));
    // The kept spelling is the first one seen, lower-case p.
    QCOMPARE(t.parameterNames().last(), QStringLiteral("p%1").arg(n - 1));
    // Both spellings of a name get the same number, giving $1, $1, $2, $2.
    QVERIFY(t.converted().startsWith("select $1, $1, $2, $2, "));
}

// One rule for a typed number in every locale: a group separator is refused, never read as a
// different number.
void TestSqlText::typedNumber_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    // Surrounding blanks are trimmed and the Romanian decimal comma is read.
    QTest::newRow("ro decimal comma") << "ro_RO"
                                      << " 2,5 " << true << 2.5;
    // In this locale the dot is the group separator, so "1.000" is refused.
    QTest::newRow("ro group dot refused") << "ro_RO"
                                          << "1.000" << false << 0.0;
    QTest::newRow("ro dot as decimal refused") << "ro_RO"
                                               << "2.5" << false << 0.0;
    QTest::newRow("ro exponent") << "ro_RO"
                                 << "1e3" << true << 1000.0;
    QTest::newRow("en group comma refused") << "en_US"
                                            << "1,000" << false << 0.0;
    // Here the dot is the decimal point, so "1.000" reads as 1.
    QTest::newRow("en decimal dot") << "en_US"
                                    << "1.000" << true << 1.0;
    QTest::newRow("de group dot refused") << "de_DE"
                                          << "1.000" << false << 0.0;
    QTest::newRow("fr space group refused, C form taken") << "fr_FR"
                                                          << "2.5" << true << 2.5;
    QTest::newRow("C") << "C"
                       << "-12.25" << true << -12.25;
    // 1e400 overflows a double to infinity and is refused.
    QTest::newRow("infinite refused") << "C"
                                      << "1e400" << false << 0.0;
    QTest::newRow("letters refused") << "C"
                                     << "abc" << false << 0.0;
    QTest::newRow("empty refused") << "C"
                                   << "  " << false << 0.0;
}

void TestSqlText::typedNumber() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    // nullopt means the text was refused.
    const std::optional<double> parsed = jov::db::parseTypedNumber(text, QLocale(locale));
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);
}

void TestSqlText::convert_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("converted");
    QTest::addColumn<QStringList>("names");

    // pPartener gets $1 and p2 gets $2; the third name reuses $1.
    QTest::newRow("repeated name is one parameter")
        << "select * from t where a = :pPartener or b = :p2 or c = :pPartener"
        << "select * from t where a = $1 or b = $2 or c = $1" << QStringList{"pPartener", "p2"};
    QTest::newRow("names match without case")
        << "where a = :pPartener and b = :PPARTENER"
        << "where a = $1 and b = $1" << QStringList{"pPartener"};
    // A :: cast is not a parameter, but (:n) inside parentheses still is.
    QTest::newRow("casts") << "select :d::date, x::text, (:n)::numeric(18,4)::double precision"
                           << "select $1::date, x::text, ($2)::numeric(18,4)::double precision"
                           << QStringList{"d", "n"};
    // A doubled quote inside a standard literal does not end it, so :b stays text.
    QTest::newRow("string literals") << "select ':a', 'it''s :b', :c"
                                     << "select ':a', 'it''s :b', $1" << QStringList{"c"};
    // In E'' strings a backslash escapes the next quote, so \' does not close the string.
    QTest::newRow("escape string with backslashes")
        << R"(select E'\\', E'it\'s :a', e'\\:b\'', :c)"
        << R"(select E'\\', E'it\'s :a', e'\\:b\'', $1)" << QStringList{"c"};
    QTest::newRow("backslash is plain in a standard string")
        << R"(select 'c:\dir\', :a)"
        << R"(select 'c:\dir\', $1)" << QStringList{"a"};
    // Within $fn$ a differently tagged $x$ does not close it.
    QTest::newRow("dollar quotes") << "select $$ :a ' $$, $fn$ :b $x$ $fn$, :c"
                                   << "select $$ :a ' $$, $fn$ :b $x$ $fn$, $1" << QStringList{"c"};
    // "$1" is not read as a dollar quote, and it adds no name.
    QTest::newRow("positional placeholder is not a dollar quote")
        << "select $1::int, 'x'"
        << "select $1::int, 'x'" << QStringList{};
    QTest::newRow("quoted identifiers")
        << R"(select "a:b", "x""y:z" from t where c = :c)"
        << R"(select "a:b", "x""y:z" from t where c = $1)" << QStringList{"c"};
    QTest::newRow("line comment") << "select 1 -- :a, 'x\n, :b"
                                  << "select 1 -- :a, 'x\n, $1" << QStringList{"b"};
    // Block comments nest, so :c is still inside the outer comment after the inner one closes.
    QTest::newRow("nested block comments")
        << "select /* :a /* :b */ :c ' */ :d"
        << "select /* :a /* :b */ :c ' */ $1" << QStringList{"d"};
    // A $ inside an identifier does not open a dollar quote.
    QTest::newRow("identifier with dollar") << "select a$b$c, :x"
                                            << "select a$b$c, $1" << QStringList{"x"};
    QTest::newRow("unicode around names")
        << "select 'ăî', :pț, :pț"
        << "select 'ăî', $1, $1" << QStringList{QString::fromUtf8("pț")};
}

void TestSqlText::convert() {
    QFETCH(QString, sql);
    QFETCH(QString, converted);
    QFETCH(QStringList, names);
    const SqlText t(sql);
    QCOMPARE(QString::fromUtf8(t.converted()), converted);
    QCOMPARE(t.parameterNames(), names);
    // original() returns the input as given.
    QCOMPARE(t.original(), sql);
}

void TestSqlText::body_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("body");
    QTest::newRow("semicolon") << "select 1\n;\n"
                               << "select 1";
    QTest::newRow("block comment after the statement")
        << "select a\nfrom t\nwhere b = :b\n;\n\n\n/*\nselect old\nfrom t\n;\n*/\n"
        << "select a\nfrom t\nwhere b = $1";
    QTest::newRow("line comment at the end") << "select 1 -- why\n"
                                             << "select 1";
    // Only a semicolon outside a literal ends the statement.
    QTest::newRow("semicolon inside a literal stays") << "select ';' ;"
                                                      << "select ';'";
    QTest::newRow("order by kept") << "select a from t order by a desc\n;"
                                   << "select a from t order by a desc";
}

void TestSqlText::body() {
    QFETCH(QString, sql);
    QFETCH(QString, body);
    QCOMPARE(QString::fromUtf8(SqlText(sql).body()), body);
}

// The converted text runs as written: every construct that must be left alone reaches the
// server intact, and the repeated parameter carries one value.
void TestSqlText::serverAcceptsConvertedText() {
    std::unique_ptr<jov::db::PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    const QString sql = QStringLiteral(
        "select :a::int + 1 as plus, ':a' as lit, $q$ :a $q$ as dq, E'\\\\:a\\'' as esc,\n"
        "       \"x\".\":a\" as quoted, :a::text || 'x' as again -- :zz\n"
        "from (select 5 as \":a\") as \"x\" /* :yy /* nested */ */\n;\n/* select :old; */");
    const SqlText t(sql);
    QCOMPARE(t.parameterNames(), QStringList{"a"});
    // Both uses of :a take the one value 41: the first adds 1, the second becomes "41x".
    const PgResult r = c->exec(t, {{"a", 41}});
    QCOMPARE(r.rows(), 1);
    QCOMPARE(QByteArray(r.value(0, 0)), QByteArray("42"));
    QCOMPARE(QByteArray(r.value(0, 1)), QByteArray(":a"));
    QCOMPARE(QByteArray(r.value(0, 2)), QByteArray(" :a "));
    // In SQL the literal is E'\\:a\'', which reads as \:a'.
    QCOMPARE(QByteArray(r.value(0, 3)), QByteArray("\\:a'"));
    // "x".":a" is the quoted column of the subquery, 5.
    QCOMPARE(QByteArray(r.value(0, 4)), QByteArray("5"));
    QCOMPARE(QByteArray(r.value(0, 5)), QByteArray("41x"));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestSqlText)
#include "tst_sqltext.moc"

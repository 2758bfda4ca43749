// The data layer's parts that need no server: the rows a dataset shows over its result and the
// edit buffer, the choice of the key a row is found by, and the statements that write a row.

#include "common/db/rowstore.h"
#include "common/db/rowwriter.h"
#include "common/db/tablekeys.h"

#include <QTest>
#include <cctype>
#include <map>

using namespace jov::db;

namespace {

// Builds one text cell; the statement checks further down read it back through its text member.
Cell text(const char* t) {
    return Cell{t, false};
}

// A one-column row, enough for shown(), which reads only column 0.
RowData row(const char* t) {
    return RowData{text(t)};
}

// What each shown row is: "b<n>" for base row n as read, else the text the row holds.
QStringList shown(const RowStore& s) {
    // held(r) gives the row's own data or null for a row still shown straight from the result;
    // source(r) then names that base row. For example, after "i1:new" on three base rows, row 1 is
    // held and reads "new", and row 2 is not held and reads "b1".
    QStringList out;
    for (int r = 0; r < s.rowCount(); ++r) {
        const RowData* own = s.held(r);
        out << (own ? QString::fromStdString((*own)[0].text)
                    : QStringLiteral("b%1").arg(s.source(r)));
    }
    return out;
}

// The $n placeholders of a statement, in order of appearance.
std::vector<int> places(const std::string& sql) {
    std::vector<int> out;
    // A '$' with no digit after it is skipped, so "$$" and "a$b" yield nothing; "$12 and $3"
    // yields {12, 3}.
    for (size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] != '$' || i + 1 >= sql.size() || !std::isdigit((unsigned char)sql[i + 1]))
            continue;
        int n = 0;
        // sql[++i] moves i onto each digit it reads, so the loop's own ++i then steps past the
        // number.
        while (i + 1 < sql.size() && std::isdigit((unsigned char)sql[i + 1]))
            n = n * 10 + (sql[++i] - '0');
        out.push_back(n);
    }
    return out;
}

} // namespace

// Each slot named with a _data suffix fills a table that QTest runs, row by row, through the slot
// with the same name without the suffix.
class TestDbParts : public QObject {
    Q_OBJECT
private slots:
    // A script of changes against the list a user would expect to see.
    void rowStoreFollowsChanges_data() {
        // An op is a letter, a shown-row index and, for i and s, ":text"; k takes a
        // comma-separated list of base rows instead.
        QTest::addColumn<QString>("script"); // ops separated by ';'
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing held") << "" << QStringList{"b0", "b1", "b2"};
        QTest::newRow("insert in the middle") << "i1:new" << QStringList{"b0", "new", "b1", "b2"};
        // Inserting at 3 appends after the three base rows; the later insert at 0 then shifts
        // every row, x included, down by one.
        QTest::newRow("insert at the end, then first")
            << "i3:x;i0:y" << QStringList{"y", "b0", "b1", "b2", "x"};
        QTest::newRow("a written row keeps its place") << "s1:w" << QStringList{"b0", "w", "b2"};
        QTest::newRow("an inserted row written")
            << "i0:n;s0:n2" << QStringList{"n2", "b0", "b1", "b2"};
        // The written text w is dropped with its row, and the insert at 1 lands where that row
        // was, so b2 follows it.
        QTest::newRow("removing a written row forgets it")
            << "s1:w;r1;i1:n" << QStringList{"b0", "n", "b2"};
        QTest::newRow("remove an inserted row") << "i2:n;r2" << QStringList{"b0", "b1", "b2"};
        // Each removal shifts the rest up, so removing row 0 three times empties all three.
        QTest::newRow("remove them all") << "r0;r0;r0" << QStringList{};
        QTest::newRow("kept rows in their order") << "k2,0" << QStringList{"b2", "b0"};
        // After keep, insert indices count the kept rows, so 0 goes before b2.
        QTest::newRow("kept rows, then an insert") << "k2;i0:n" << QStringList{"n", "b2"};
        QTest::newRow("none shown") << "n" << QStringList{};
        QTest::newRow("none shown, then an insert") << "n;i0:n" << QStringList{"n"};
    }
    void rowStoreFollowsChanges() {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        RowStore s;
        // A result of three base rows with nothing held.
        s.reset(3);
        QVERIFY(s.plain());
        // SkipEmptyParts makes the empty script run no op at all, which is what "nothing held"
        // checks.
        for (const QString& op : script.split(';', Qt::SkipEmptyParts)) {
            const QChar kind = op.front();
            const QStringList args = op.mid(1).split(':');
            // For k the index field is the comma list and for n it is empty; at is unused in both
            // cases.
            const int at = args[0].toInt();
            if (kind == 'i') {
                s.insert(at, row(qPrintable(args[1])));
            } else if (kind == 's') {
                s.store(at, row(qPrintable(args[1])));
            } else if (kind == 'r') {
                s.remove(at);
            } else if (kind == 'k') {
                std::vector<int> keep;
                for (const QString& n : args[0].split(','))
                    keep.push_back(n.toInt());
                s.keep(keep);
            } else if (kind == 'n') {
                s.showNone();
            }
        }
        QCOMPARE(shown(s), expected);
        // Every non-empty script here, keep and showNone included, is expected to leave the store
        // not plain.
        QCOMPARE(s.plain(), script.isEmpty());
        // The insert, write, keep and showNone state is expected to be gone after the reset.
        s.reset(2); // a new result: nothing held any more
        QCOMPARE(shown(s), (QStringList{"b0", "b1"}));
        QVERIFY(s.plain());
    }

    void editBufferAssignments() {
        EditBuffer e;
        e.start(RowData{text("a"), Cell{}});
        // Slots 2 and -1 are out of range for a two-cell buffer and report unassigned rather than
        // failing.
        QVERIFY(!e.isAssigned(0) && !e.isAssigned(1) && !e.isAssigned(2) && !e.isAssigned(-1));
        e.assign(1, text("b"));
        QVERIFY(e.isAssigned(1) && !e.isAssigned(0));
        QCOMPARE(QString::fromStdString(e.cells[1].text), QStringLiteral("b"));
        QVERIFY(!e.cells[1].null);
        e.clear();
        // clear() empties the cells as well as the assigned marks and the modified flag.
        QVERIFY(!e.isAssigned(1) && !e.modified && e.cells.empty());
    }

    // A table with columns id, code, a, b, x; keyed: primary key id, unique keys code and
    // (a, b).
    void rowKeyChoice_data() {
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<QStringList>("held"); // the columns the result holds, in slot order
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("byContentAllowed");
        // An entry of -1 in slotOf marks a column the result does not hold.
        QTest::addColumn<QList<int>>("expected"); // slots; empty: no key
        QTest::addColumn<bool>("byContent");
        const QStringList all{"x", "a", "b", "id", "code"};
        QTest::newRow("primary key")
            << true << QStringList{"x", "id"} << true << false << QList<int>{1} << false;
        QTest::newRow("a unique key when the primary one is not read")
            << true << QStringList{"code", "b"} << true << false << QList<int>{0} << false;
        // Slots follow the key's column order: a is slot 1 and b is slot 0, giving {1, 0}.
        QTest::newRow("both columns of a two-column key")
            << true << QStringList{"b", "a"} << true << false << QList<int>{1, 0} << false;
        // With keys present, having no whole key yields no key even though content matching is
        // allowed.
        QTest::newRow("half of a key is no key")
            << true << QStringList{"a", "x"} << true << true << QList<int>{} << false;
        // Content slots follow the table's column order id, code, a, b, x, which sit at held slots
        // 3, 4, 1, 2 and 0.
        QTest::newRow("no key: content, all columns read")
            << false << all << true << true << QList<int>{3, 4, 1, 2, 0} << true;
        QTest::newRow("no key: not all columns read")
            << false << QStringList{"x", "a"} << true << true << QList<int>{} << false;
        // plain false stands for a result that is not a plain table, which gets no content key.
        QTest::newRow("no key: content of a view is no key")
            << false << all << false << true << QList<int>{} << false;
        QTest::newRow("no key: content not asked for")
            << false << all << true << false << QList<int>{} << false;
    }
    void rowKeyChoice() {
        QFETCH(bool, keyed);
        QFETCH(QStringList, held);
        QFETCH(bool, plain);
        QFETCH(bool, byContentAllowed);
        QFETCH(QList<int>, expected);
        QFETCH(bool, byContent);
        TableKeys t;
        t.columns = {"id", "code", "a", "b", "x"};
        t.plain = plain;
        if (keyed)
            t.keys = {{"id"}, {"code"}, {"a", "b"}};
        const auto slotOf = [&](const std::string& c) {
            // indexOf returns -1 for a column the result does not hold.
            return int(held.indexOf(QString::fromStdString(c)));
        };
        const std::optional<RowKey> key = chooseRowKey(t, slotOf, byContentAllowed);
        QCOMPARE(key.has_value(), !expected.isEmpty());
        if (key) {
            // Converted to QList so that a failing comparison prints both sides.
            QCOMPARE(QList<int>(key->fieldSlots.begin(), key->fieldSlots.end()), expected);
            QCOMPARE(key->byContent, byContent);
        }
    }

    void indexKeyColumns_data() {
        // indkey is a space-separated list of column numbers; only the first keyColumns of them
        // form the key.
        QTest::addColumn<QString>("indkey");
        QTest::addColumn<int>("keyColumns");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two columns") << "1 3" << 2 << QStringList{"a", "c"};
        // Only "3" is inside keyColumns; 1 is left out.
        QTest::newRow("included columns are not the key") << "3 1" << 1 << QStringList{"c"};
        // One bad number, 0 here or the unknown 9 below, is expected to empty the whole result.
        QTest::newRow("an expression") << "0 1" << 2 << QStringList{};
        QTest::newRow("an unknown column") << "1 9" << 2 << QStringList{};
        QTest::newRow("nothing") << "" << 0 << QStringList{};
    }
    void indexKeyColumns() {
        QFETCH(QString, indkey);
        QFETCH(int, keyColumns);
        QFETCH(QStringList, expected);
        const std::map<int, std::string> names{{1, "a"}, {2, "b"}, {3, "c"}};
        const auto columnOf = [&](int n) {
            const auto it = names.find(n);
            // An empty name marks a number with no column.
            return it == names.end() ? std::string() : it->second;
        };
        QStringList got;
        for (const std::string& c :
             jov::db::indexKeyColumns(indkey.toStdString(), keyColumns, columnOf))
            got << QString::fromStdString(c);
        QCOMPARE(got, expected);
    }

    // Every value is a parameter, numbered in order after the ones the statement already has;
    // a null key value is "is null" and takes no parameter; names are quoted.
    void rowStatements() {
        // v2 reads like SQL so the checks can show it never reaches the statement text; none is a
        // default cell.
        const Cell v1 = text("1"), v2 = text("x'); drop table t; --"), none;
        // The quote inside a"b is doubled when quoted; the none cell gives a value with nothing in
        // it.
        const RowStatement ins = insertRow("t", {{"a\"b", &v1}, {"c", &none}});
        QCOMPARE(QString::fromStdString(ins.sql),
                 QStringLiteral("insert into t (\"a\"\"b\", \"c\") values ($1, $2) returning *"));
        QCOMPARE(ins.values.size(), size_t(2));
        QVERIFY(!ins.values[1]);
        // No columns at all uses the default-values form.
        QCOMPARE(QString::fromStdString(insertRow("t", {}).sql),
                 QStringLiteral("insert into t default values returning *"));

        const RowStatement upd = updateRow("t", {{"c", &v2}}, {{"id", &v1}, {"k", &none}}, false);
        // The set value is $1 and id is $2; the null key value k adds no placeholder.
        QCOMPARE(places(upd.sql), (std::vector<int>{1, 2}));
        QVERIFY(upd.sql.find("\"k\" is null") != std::string::npos);
        QCOMPARE(upd.values.size(), size_t(2));
        QCOMPARE(*upd.values[0], v2.text); // the text goes as a value, never into the SQL
        QVERIFY(upd.sql.find("drop table") == std::string::npos);

        // Found by content: the one row's place, read in the same statement.
        const RowStatement del = deleteRow("t", {{"a", &v1}, {"b", &v2}}, true);
        // The inner select keeps only the first matching row's tableoid and ctid, so duplicate
        // rows lose just one; columns compare by their text through format('%s', ...).
        QCOMPARE(places(del.sql), (std::vector<int>{1, 2}));
        QVERIFY(del.sql.find("(tableoid, ctid) = (select tableoid, ctid from t where "
                             "format('%s', \"a\") = $1") != std::string::npos);
        QVERIFY(del.sql.find("limit 1)") != std::string::npos);
        const RowStatement updContent = updateRow("t", {{"c", &v2}}, {{"a", &v1}}, true);
        // Set values are numbered before key values, so v1, the key value, is the second value.
        QCOMPARE(places(updContent.sql), (std::vector<int>{1, 2}));
        QCOMPARE(*updContent.values[1], v1.text);

        // The query's own parameters come first.
        const RowStatement again =
            selectFromQuery("select * from t where p = $1 and q = $2", 2, {{"id", &v1}}, false);
        // The query's two placeholders keep 1 and 2, so the key value becomes $3, and only that
        // new value is carried.
        QCOMPARE(places(again.sql), (std::vector<int>{1, 2, 3}));
        // Key columns are read through the q alias around the query.
        QVERIFY(again.sql.find("q.\"id\" = $3") != std::string::npos);
        QCOMPARE(again.values.size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestDbParts)
#include "tst_dbparts.moc"

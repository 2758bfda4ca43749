/*
 * Tests Dataset, MasterDetailLink and PgConnection::copyIn against a PostgreSQL test database: how
 * cells convert to QVariant, how declared fields bind to columns, how inserts, updates and deletes
 * find their row (catalogue keys, key fields set, or the row's whole content), how a detail
 * dataset follows its master, and how refresh, COPY loading, whole-column reads and change signals
 * behave. The Heads fixture builds a fresh database from kSchema and links a heads dataset (cmd)
 * to a lines dataset (poz) on data_crono, so moving, saving or refreshing a head re-runs the lines
 * query. Each dataset is set up with setSql, addField, setUpdateTable, key options and parameters
 * before open(). Tests that create ordinary tables start from testdb::freshEmptyDb(); the others
 * use temporary tables on their own connection.
 */
#include "common/db/dataset.h"
#include "tests/support/testdb.h"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>

using jov::db::Dataset;
using jov::db::DbError;
using jov::db::FieldType;
using jov::db::MasterDetailLink;
using jov::db::PgConnection;
using jov::db::PgResult;
using jov::db::RawText;

namespace {

// Tables made for these tests: heads with lines. The database gives a head's key (a timestamp
// with microseconds) and links it to a document, whose columns the heads' query joins in
// (read only); a trigger refuses finalising twice.
const char* const kSchema = R"(
create table t_doc (
  data_doc date, tip_doc varchar(7), nr_doc varchar(15),
  data_inchidere date, emitent varchar(100),
  primary key (data_doc, tip_doc, nr_doc));
insert into t_doc values ('2024-01-05', 'CmdCl', '17', '2024-02-01', 'OPERATOR1');
create table t_antet (
  data_crono timestamp primary key default clock_timestamp(),
  partener varchar(100) not null, user_ext varchar(50) not null,
  data_finalizare timestamp, err_msg varchar(1000),
  data_doc date, tip_doc varchar(7), nr_doc varchar(15),
  canal text default 'B2B');
create function t_antet_rules() returns trigger language plpgsql as $$
begin
  if tg_op = 'INSERT' then
    new.data_doc := '2024-01-05'; new.tip_doc := 'CmdCl'; new.nr_doc := '17';
  elsif old.data_finalizare is not null and new.data_finalizare is not null then
    raise exception 'Comanda deja finalizata';
  end if;
  return new;
end $$;
create trigger t_antet_rules before insert or update on t_antet
  for each row execute function t_antet_rules();
create table t_articol (articol varchar(200) primary key, proc_tva double precision, um varchar(5));
insert into t_articol values ('A1', 19, 'buc'), ('A2', 9, 'kg');
create table t_linie (
  data_crono timestamp not null references t_antet on delete cascade,
  articol varchar(200) not null, cant double precision not null,
  primary key (data_crono, articol));
insert into t_antet (data_crono, partener, user_ext) values
  ('2024-03-01 10:00:00.123456', 'P1', 'u1'),
  ('2024-03-02 11:00:00.654321', 'P1', 'u1'),
  ('2024-03-03 12:00:00.000001', 'P2', 'u2');
insert into t_linie values
  ('2024-03-01 10:00:00.123456', 'A1', 2),
  ('2024-03-01 10:00:00.123456', 'A2', 1),
  ('2024-03-02 11:00:00.654321', 'A2', 5);
)";

// Heads of one partner, newest first: with pPartener P1 the rows are 2024-03-02 then 2024-03-01,
// so row 0 is the 03-02 head in every test built on Heads. The left join keeps a head whose
// document is missing, with null data_inchidere and emitent.
const char* const kHeads = R"(select a.*, d.data_inchidere, d.emitent
from t_antet a
left join t_doc d on (d.data_doc, d.tip_doc, d.nr_doc) = (a.data_doc, a.tip_doc, a.nr_doc)
where a.partener = :pPartener
order by a.data_crono desc
;
)";

const char* const kLines = R"(select t_linie.*,
       t_articol.proc_tva,
       t_articol.um,
       (cant * 10)::numeric(18,4)::double precision as val_fara_tva
from t_linie left outer join t_articol on t_linie.articol = t_articol.articol
where t_linie.data_crono = :data_crono
  and :pPartener::text is not null
order by t_linie.articol
;


/*
select * from t_linie where data_crono = :data_crono
;
*/
)";

// Fixture shared by most tests: a new database with kSchema, the heads dataset and, unless told
// otherwise, the lines dataset with its link. Members are declared so that conn outlives the
// datasets and the link, which are destroyed first.
struct Heads {
    QString db;
    // Connection to the fixture's database; both datasets and every execute() go through it.
    std::unique_ptr<PgConnection> conn;
    std::unique_ptr<Dataset> cmd, poz;
    // Keeps poz's data_crono parameter equal to cmd's current data_crono; null when built with
    // withLines false.
    std::unique_ptr<MasterDetailLink> link;

    // The schema runs first, since the datasets' queries and the catalogue lookups need the
    // tables. With withLines false only cmd is built, and poz and link stay null, so such tests
    // must not touch them.
    explicit Heads(bool withLines = true) : db(testdb::freshEmptyDb()), conn(testdb::connect(db)) {
        conn->execute(QString::fromUtf8(kSchema));
        cmd = std::make_unique<Dataset>(conn.get());
        cmd->setSql(QString::fromUtf8(kHeads));
        cmd->addField({.name = "data_crono", .type = FieldType::DateTime});
        cmd->addField(
            {.name = "partener", .type = FieldType::String, .size = 100, .required = true});
        cmd->addField(
            {.name = "user_ext", .type = FieldType::String, .size = 50, .required = true});
        cmd->addField({.name = "data_finalizare", .type = FieldType::DateTime});
        cmd->addField({.name = "err_msg", .type = FieldType::String, .size = 1000});
        cmd->addField({.name = "data_doc", .type = FieldType::Date});
        cmd->addField({.name = "tip_doc", .type = FieldType::String, .size = 7});
        cmd->addField({.name = "nr_doc", .type = FieldType::String, .size = 15});
        // The two joined columns from t_doc are read-only, so posts to t_antet never name them
        // even though the query returns them.
        cmd->addField({.name = "data_inchidere", .type = FieldType::Date, .readOnly = true});
        cmd->addField(
            {.name = "emitent", .type = FieldType::String, .size = 100, .readOnly = true});
        cmd->setUpdateTable("t_antet");
        // P1 selects two of the three heads in kSchema; the P2 head never shows.
        cmd->setParam("pPartener", "P1");
        // Fills the two not-null columns on every insert or append, so a new head can be posted
        // without further values.
        cmd->onNewRecord = [](Dataset& d) {
            d.setValue("partener", "P1");
            d.setValue("user_ext", "u1");
        };
        if (!withLines)
            return;
        poz = std::make_unique<Dataset>(conn.get());
        poz->setSql(QString::fromUtf8(kLines));
        // Required here, but never typed by the tests: the link fills it from the current head on
        // append.
        poz->addField({.name = "data_crono", .type = FieldType::DateTime, .required = true});
        poz->addField(
            {.name = "articol", .type = FieldType::String, .size = 200, .required = true});
        poz->addField({.name = "cant", .type = FieldType::Double, .required = true});
        poz->addField({.name = "proc_tva", .type = FieldType::Double});
        poz->addField({.name = "um", .type = FieldType::String, .size = 5});
        // Computed by the query; no table column of that name exists.
        poz->addField({.name = "val_fara_tva", .type = FieldType::Double});
        poz->setUpdateTable("t_linie");
        poz->setParam("pPartener", "P1");
        // One pair: master field data_crono drives detail parameter data_crono, as the parameter
        // check in detailFollowsMasterByMicrosecondKey shows.
        link = std::make_unique<MasterDetailLink>(
            cmd.get(), poz.get(), MasterDetailLink::Pairs{{"data_crono", "data_crono"}});
    }

    // Reads one value through testdb's admin helpers rather than through the datasets, so it shows
    // what the table holds, not a dataset's buffer.
    QString scalar(const QString& sql) const { return testdb::adminQueryValue(db, sql); }
    void admin(const QString& sql) const { testdb::adminExec(db, sql); }
    // The current row's cell as the server sent it. Timestamps keep their microseconds here,
    // whereas value() cuts them to milliseconds (see cellConversions), which is why keys are
    // compared through raw().
    QByteArray raw(Dataset& d, const char* field) const {
        return d.rawText(d.currentRow(), d.fieldIndex(field));
    }
};

// Raw text of one field for every row, in row order; an empty dataset gives an empty list.
QStringList column(Dataset& d, const char* field) {
    QStringList out;
    for (int r = 0; r < d.rowCount(); ++r)
        out << QString::fromUtf8(d.rawText(r, d.fieldIndex(field)));
    return out;
}

} // namespace

// QtTest runs the private slots in declaration order; each name ending in _data feeds rows to the
// slot of the same name without the suffix.
class TestDataset : public QObject {
    Q_OBJECT
private slots:
    void cellConversions_data();
    void cellConversions();
    void declaredFieldsBindByName();
    void insertReadsBackKeyDefaultsAndJoinedColumns();
    void requiredFieldRefusedBeforeSending_data();
    void requiredFieldRefusedBeforeSending();
    void updateSendsOnlyChangedColumns();
    void failedPostKeepsTypedValues();
    void detailFollowsMasterByMicrosecondKey();
    void detailOfNoMasterRowIsEmpty();
    void refreshKeepsCursorOnKey();
    void refreshRecordRereadsJoinedColumns();
    void deleteByKey();
    void keyFromTheCatalogue_data();
    void keyFromTheCatalogue();
    void rowsByContent_data();
    void rowsByContent();
    void rowByContentChangedSinceRead();
    void deleteOneOfEqualRows();
    void failedDetailRerunShowsNoRows();
    void temporaryTableUpdate_data();
    void temporaryTableUpdate();
    void copyEscapesAndNulls();
    void copyIsAllOrNothing();
    void wholeColumnsInOnePass();
    void signalsBracketChanges();
};

// Each row is an SQL expression and the QVariant Dataset should turn its one cell into.
void TestDataset::cellConversions_data() {
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("int") << "-7::int" << QVariant(qlonglong(-7));
    // 9007199254740993 is 2^53 + 1, which no double holds exactly, so the cell must go through an
    // integer path to compare equal.
    QTest::newRow("bigint") << "9007199254740993::bigint"
                            << QVariant(qlonglong(9007199254740993LL));
    QTest::newRow("numeric") << "1234.5600::numeric(18,4)" << QVariant(1234.56);
    QTest::newRow("double") << "0.1::float8" << QVariant(0.1);
    QTest::newRow("bool") << "true" << QVariant(true);
    QTest::newRow("date") << "'2024-02-29'::date" << QVariant(QDate(2024, 2, 29));
    // Microseconds 345678 become 345 ms: cut, not rounded, since rounding would give 346.
    QTest::newRow("timestamp cut to milliseconds")
        << "'2024-03-01 10:11:12.345678'::timestamp"
        << QVariant(QDateTime(QDate(2024, 3, 1), QTime(10, 11, 12, 345)));
    // A UTC instant compared as local time, so the row holds in any time zone the tests run in.
    QTest::newRow("timestamptz as local time")
        << "'2024-03-01 10:00:00+00'::timestamptz"
        << QVariant(QDateTime(QDate(2024, 3, 1), QTime(10, 0), QTimeZone::utc()).toLocalTime());
    // Hex bytea 00 ff 41 becomes three bytes; the explicit length keeps the leading zero byte.
    QTest::newRow("bytea") << "'\\x00ff41'::bytea"
                           << QVariant(QByteArray("\0\xff"
                                                  "A",
                                                  3));
    QTest::newRow("unicode text") << "'Ștefănescu ✓'::text"
                                  << QVariant(QString::fromUtf8("Ștefănescu ✓"));
    QTest::newRow("null") << "null::text" << QVariant();
}

// No fields are declared, so the dataset makes one field per result column; the single column is
// read both by index and by name.
void TestDataset::cellConversions() {
    QFETCH(QString, expr);
    QFETCH(QVariant, expected);
    // Connects to the server's postgres database: a plain select needs no tables.
    std::unique_ptr<PgConnection> c(testdb::connect("postgres"));
    Dataset d(c.get());
    d.setSql(QStringLiteral("select %1 as v").arg(expr));
    d.open();
    QCOMPARE(d.fields().size(), 1);
    QCOMPARE(d.value(0, 0), expected);
    QCOMPARE(d.isNull("v"), !expected.isValid());
}

// Declared fields bind to result columns by name, not position, and columns not declared are
// hidden.
void TestDataset::declaredFieldsBindByName() {
    std::unique_ptr<PgConnection> c(testdb::connect("postgres"));
    Dataset d(c.get());
    d.setSql("select 1 as a, 'x' as extra, 2 as b");
    d.addField({.name = "b", .type = FieldType::Integer});
    d.addField({.name = "a", .type = FieldType::Integer});
    d.open();
    QCOMPARE(d.fields().size(), 2);
    QCOMPARE(d.value("a").toInt(), 1);
    // Index 0 is the first declared field, b, whose column is the third, so it reads 2.
    QCOMPARE(d.value(0, 0).toInt(), 2);
    QVERIFY_THROWS_EXCEPTION(DbError, d.value("extra"));

    // A declared field without a column makes open() throw with the field's name and leaves the
    // dataset closed.
    Dataset missing(c.get());
    missing.setSql("select 1 as a");
    missing.addField({.name = "a", .type = FieldType::Integer});
    missing.addField({.name = "nu_exista", .type = FieldType::String});
    try {
        missing.open();
        QFAIL("opened without a declared field");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("Field 'nu_exista' not found"));
    }
    QVERIFY(!missing.isOpen());
    // A repeated column name: the first column by the name, the later ones by "_1", "_2".
    Dataset repeated(c.get());
    // Three columns named p: p, p_1 and p_2 reach them in order, whatever order the fields are
    // declared in.
    repeated.setSql("select 1 as p, 2 as p, 3 as p, 4 as q");
    repeated.addField({.name = "p_2", .type = FieldType::Integer});
    repeated.addField({.name = "p", .type = FieldType::Integer});
    repeated.addField({.name = "p_1", .type = FieldType::Integer});
    repeated.open();
    QCOMPARE(repeated.value("p").toInt(), 1);
    QCOMPARE(repeated.value("p_1").toInt(), 2);
    QCOMPARE(repeated.value("p_2").toInt(), 3);
    // Each name must fail: two p columns give only p and p_1, q appears once so it has no q_1, and
    // numbering starts at _1, so there is no p_0.
    for (const char* absent : {"p_3", "q_1", "p_0"}) {
        Dataset beyond(c.get());
        beyond.setSql("select 1 as p, 2 as p, 4 as q");
        beyond.addField({.name = QString::fromLatin1(absent), .type = FieldType::Integer});
        QVERIFY_THROWS_EXCEPTION(DbError, beyond.open());
    }
    // With no current row a field reads as empty.
    Dataset none(c.get());
    // An empty result: no current row.
    none.setSql("select 1 as a where false");
    none.open();
    QVERIFY(none.isNull("a"));
    QCOMPARE(none.asString("a"), QString());
}

// Inserting a head: the server supplies the key and the trigger's columns, and after post the row
// shows them, along with the joined ones.
void TestDataset::insertReadsBackKeyDefaultsAndJoinedColumns() {
    Heads o(false);
    o.cmd->open();
    QCOMPARE(o.cmd->rowCount(), 2);
    o.cmd->insert();
    QCOMPARE(o.cmd->state(), Dataset::State::Insert);
    // Left null because the key comes from the column default, clock_timestamp(); the row is sent
    // without it.
    QVERIFY(o.cmd->isNull("data_crono"));
    o.cmd->post();

    QCOMPARE(o.cmd->state(), Dataset::State::Browse);
    // Two P1 heads read at open plus the posted one.
    QCOMPARE(o.cmd->rowCount(), 3);
    QCOMPARE(o.cmd->currentRow(), 0);
    // The raw key text; matching exactly one row on the server proves the microseconds came back
    // intact.
    const QByteArray key = o.raw(*o.cmd, "data_crono");
    QVERIFY(!key.isEmpty());
    // The key as the server wrote it, microseconds and all.
    QCOMPARE(o.scalar(QStringLiteral("select count(*) from t_antet where data_crono = '%1'")
                          .arg(QString::fromLatin1(key))),
             QStringLiteral("1"));
    // Filled by the trigger (a table column) and joined from t_doc (read-only columns).
    QCOMPARE(o.cmd->value("nr_doc").toString(), QStringLiteral("17"));
    QCOMPARE(o.cmd->value("emitent").toString(), QStringLiteral("OPERATOR1"));
    QCOMPARE(o.cmd->value("data_inchidere").toDate(), QDate(2024, 2, 1));
    // Only the assigned columns were sent: the column default still applied.
    QCOMPARE(o.scalar(QStringLiteral("select canal from t_antet where data_crono = '%1'")
                          .arg(QString::fromLatin1(key))),
             QStringLiteral("B2B"));
    // An untouched new row is dropped when left; a changed one would be saved.
    o.cmd->append();
    QCOMPARE(o.cmd->rowCount(), 4);
    // first() leaves the appended row. Values set by onNewRecord do not count as a change here, so
    // the row is dropped and never reaches t_antet: the count of P1 heads stays 3, the two
    // original heads plus the inserted one.
    o.cmd->first();
    QCOMPARE(o.cmd->rowCount(), 3);
    QCOMPARE(o.scalar("select count(*) from t_antet where partener = 'P1'"), QStringLiteral("3"));
}

// Which field is given, its value, and which required field the post must refuse.
void TestDataset::requiredFieldRefusedBeforeSending_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("missing");
    QTest::newRow("no article") << "cant" << QVariant(3.0) << "articol";
    QTest::newRow("no quantity") << "articol" << QVariant("A1") << "cant";
    // Same fields as "no article", but articol is set to an empty QString, which must count as no
    // value.
    QTest::newRow("empty text is no value") << "cant" << QVariant(3.0) << "articol";
}

// Appends a line under head 03-02, whose only line is A2; the refusal must leave the row in
// insert, with what was typed, and nothing on the server.
void TestDataset::requiredFieldRefusedBeforeSending() {
    QFETCH(QString, given);
    QFETCH(QVariant, value);
    QFETCH(QString, missing);
    Heads o;
    o.cmd->open();
    o.poz->open();
    const int before = o.poz->rowCount();
    o.poz->append();
    o.poz->setValue(given, value);
    // Only the third data row assigns the empty text, after the given value.
    if (QString(QTest::currentDataTag()) == "empty text is no value")
        o.poz->setValue(missing, QString());
    try {
        o.poz->post();
        QFAIL("posted without a required field");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("Field '%1' must have a value").arg(missing));
        // No SQL state: the check is made before anything is sent to the server.
        QCOMPARE(e.sqlState(), QString());
    }
    QCOMPARE(o.poz->state(), Dataset::State::Insert);
    QCOMPARE(o.poz->value(given), value);
    // The link's value was there before the check, so data_crono was not the one refused.
    QCOMPARE(o.raw(*o.poz, "data_crono"), QByteArray("2024-03-02 11:00:00.654321"));
    // Still the three lines of kSchema: the refused row never reached t_linie.
    QCOMPARE(o.scalar("select count(*) from t_linie"), QStringLiteral("3"));
    // A1 is chosen because head 03-02 has only A2, so the completed line cannot hit the primary
    // key.
    o.poz->setValue(missing, missing == "cant" ? QVariant(4) : QVariant("A1"));
    o.poz->post();
    QCOMPARE(o.poz->rowCount(), before + 1);
    QCOMPARE(o.scalar("select count(*) from t_linie"), QStringLiteral("4"));
}

// Updates send only the changed columns, and the row is then read back from the server.
void TestDataset::updateSendsOnlyChangedColumns() {
    Heads o(false);
    o.cmd->open();
    QCOMPARE(o.raw(*o.cmd, "data_crono"), QByteArray("2024-03-02 11:00:00.654321"));
    // Someone else changes another column of the same row meanwhile.
    o.admin("update t_antet set user_ext = 'altcineva' "
            "where data_crono = '2024-03-02 11:00:00.654321'");
    // 250 ms appears on the server as ".25", the last checked value.
    const QDateTime now(QDate(2024, 3, 4), QTime(9, 30, 15, 250));
    o.cmd->setValue("data_finalizare", now);
    // setValue alone moves the current row into Edit; no edit() call is made.
    QCOMPARE(o.cmd->state(), Dataset::State::Edit);
    QVERIFY(o.cmd->isModified(o.cmd->fieldIndex("data_finalizare")));
    // Only data_finalizare is sent, so the other session's user_ext survives. Old data_finalizare
    // is null, so the trigger lets this update through.
    o.cmd->post();
    QCOMPARE(o.scalar("select user_ext || ' ' || data_finalizare from t_antet "
                      "where data_crono = '2024-03-02 11:00:00.654321'"),
             QStringLiteral("altcineva 2024-03-04 09:30:15.25"));
    // The row read back shows the database's values.
    QCOMPARE(o.cmd->value("user_ext").toString(), QStringLiteral("altcineva"));
    QCOMPARE(o.cmd->value("data_finalizare").toDateTime(), now);
    QCOMPARE(o.cmd->value("emitent").toString(), QStringLiteral("OPERATOR1"));
}

// Server refusals, from the trigger and from the primary key, leave the row in its edit or insert
// state with the typed values, until cancel.
void TestDataset::failedPostKeepsTypedValues() {
    Heads o;
    // Setting data_finalizare before open makes the trigger refuse any later update that sets it
    // again.
    o.admin("update t_antet set data_finalizare = '2024-03-03 08:00' "
            "where data_crono = '2024-03-02 11:00:00.654321'");
    o.cmd->open();
    o.poz->open();
    const QDateTime typed(QDate(2024, 3, 5), QTime(10, 0));
    o.cmd->setValue("data_finalizare", typed);
    try {
        o.cmd->post();
        QFAIL("the trigger let it through");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("Comanda deja finalizata"));
        // The exception raised by the trigger carries its text as the message and the
        // raise-exception SQL state.
        QCOMPARE(e.sqlState(), QLatin1String(jov::db::sqlstate::kRaiseException));
    }
    QCOMPARE(o.cmd->state(), Dataset::State::Edit);
    QCOMPARE(o.cmd->value("data_finalizare").toDateTime(), typed);
    o.cmd->cancel();
    // cancel brings back the value read at open, not the typed one.
    QCOMPARE(o.cmd->value("data_finalizare").toDateTime(),
             QDateTime(QDate(2024, 3, 3), QTime(8, 0)));

    // A line refused by the key stays in insert with what was typed.
    o.poz->append();
    // Head 03-02 already has line A2, so this row repeats the key (data_crono, articol).
    o.poz->setValue("articol", "A2");
    o.poz->setValue("cant", 1.5);
    try {
        o.poz->post();
        QFAIL("duplicate line accepted");
    } catch (const DbError& e) {
        QCOMPARE(e.message(),
                 QStringLiteral("duplicate key value violates unique constraint \"t_linie_pkey\""));
    }
    QCOMPARE(o.poz->state(), Dataset::State::Insert);
    QCOMPARE(o.poz->value("cant").toDouble(), 1.5);
    QCOMPARE(o.poz->value("articol").toString(), QStringLiteral("A2"));
    // The master cannot move away while its detail holds a row that cannot be saved.
    QVERIFY_THROWS_EXCEPTION(DbError, o.cmd->next());
    // The refused move leaves the master on its row; only after the detail's cancel does next() go
    // on to row 1.
    QCOMPARE(o.cmd->currentRow(), 0);
    o.poz->cancel();
    o.cmd->next();
    QCOMPARE(o.cmd->currentRow(), 1);
}

// The detail's parameter carries the head's key as raw text, so lines match to the microsecond;
// new lines take the key from the link, and saving or refreshing the head re-runs the lines.
void TestDataset::detailFollowsMasterByMicrosecondKey() {
    Heads o;
    o.cmd->open();
    o.poz->open();
    QCOMPARE(o.poz->param("data_crono").value<RawText>().text,
             QByteArray("2024-03-02 11:00:00.654321"));
    QCOMPARE(column(*o.poz, "articol"), QStringList{"A2"});
    o.cmd->next();
    QCOMPARE(column(*o.poz, "articol"), (QStringList{"A1", "A2"}));
    // Current line is A1 with cant 2, so 2 * 10 = 20.
    QCOMPARE(o.poz->value("val_fara_tva").toDouble(), 20.0);

    // A new line takes the current order's key, and shows the joined and computed columns.
    o.cmd->first();
    // first() brings the master back to 03-02, and the appended line takes that key.
    o.poz->append();
    QCOMPARE(o.raw(*o.poz, "data_crono"), QByteArray("2024-03-02 11:00:00.654321"));
    o.poz->setValue("articol", "A1");
    o.poz->setValue("cant", 3);
    // A joined field may be typed (and required) but is never written to the line's table.
    o.poz->setValue("um", "xx");
    // After post the line is read back: um shows t_articol's buc, not the typed xx; proc_tva is
    // 19; val_fara_tva is 3 * 10 = 30.
    o.poz->post();
    QCOMPARE(o.poz->value("proc_tva").toDouble(), 19.0);
    QCOMPARE(o.poz->value("um").toString(), QStringLiteral("buc"));
    QCOMPARE(o.poz->value("val_fara_tva").toDouble(), 30.0);
    QCOMPARE(o.scalar("select count(*) from t_linie "
                      "where data_crono = '2024-03-02 11:00:00.654321' and articol = 'A1'"),
             QStringLiteral("1"));
    // The posted A1 and the earlier A2 come back in the query's order by articol.
    o.poz->refresh();
    QCOMPARE(column(*o.poz, "articol"), (QStringList{"A1", "A2"}));

    // A new order: no lines while unsaved; once saved its key comes back and the lines follow.
    o.cmd->insert();
    // While the new head is unsaved the detail stays open with no rows.
    QVERIFY(o.poz->isOpen());
    QCOMPARE(o.poz->rowCount(), 0);
    o.cmd->post();
    QVERIFY(!o.cmd->isNull("data_crono"));
    // After post the detail's parameter holds the server-given key, so the next line is written
    // under it.
    QCOMPARE(o.poz->param("data_crono").value<RawText>().text, o.raw(*o.cmd, "data_crono"));
    o.poz->append();
    o.poz->setValue("articol", "A2");
    o.poz->setValue("cant", 1);
    o.poz->post();
    QCOMPARE(o.scalar(QStringLiteral("select count(*) from t_linie where data_crono = '%1'")
                          .arg(QString::fromLatin1(o.raw(*o.cmd, "data_crono")))),
             QStringLiteral("1"));
    // Master refresh re-runs the detail.
    o.admin(QStringLiteral("insert into t_linie values ('%1', 'A1', 9)")
                .arg(QString::fromLatin1(o.raw(*o.cmd, "data_crono"))));
    // The master's refresh re-runs the detail: the admin's A1 and the typed A2, ordered by
    // articol.
    o.cmd->refresh();
    QCOMPARE(column(*o.poz, "articol"), (QStringList{"A1", "A2"}));
}

// A master without rows leaves the detail open and empty; it fills once the master has a current
// row and empties again when the master closes.
void TestDataset::detailOfNoMasterRowIsEmpty() {
    Heads o;
    o.cmd->setParam("pPartener", "NIMENI");
    o.cmd->open();
    o.poz->open();
    QVERIFY(o.poz->isOpen());
    QCOMPARE(o.poz->rowCount(), 0);
    QVERIFY(o.poz->isNull("articol"));
    // The master gets rows: the detail follows.
    o.cmd->setParam("pPartener", "P1");
    // Reopening the master with P1, without closing it first, re-runs the detail for the new row
    // 0, head 03-02.
    o.cmd->open();
    QCOMPARE(column(*o.poz, "articol"), QStringList{"A2"});
    o.cmd->close();
    // Closing the master leaves the detail open but with no rows.
    QVERIFY(o.poz->isOpen());
    QCOMPARE(o.poz->rowCount(), 0);
}

// refresh re-reads every row and puts the cursor back on the row with the same key, whatever its
// new index.
void TestDataset::refreshKeepsCursorOnKey() {
    Heads o(false);
    o.cmd->open();
    o.cmd->next();
    QCOMPARE(o.raw(*o.cmd, "data_crono"), QByteArray("2024-03-01 10:00:00.123456"));
    // A later P1 head sorts first by the descending order, pushing 03-01 from index 1 to index 2.
    o.admin("insert into t_antet (data_crono, partener, user_ext) "
            "values ('2024-03-09 00:00:00.5', 'P1', 'u9')");
    QSignalSpy reset(o.cmd.get(), &Dataset::reset);
    o.cmd->refresh();
    // One reset signal for the whole re-read.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(o.cmd->rowCount(), 3);
    QCOMPARE(o.cmd->currentRow(), 2);
    QCOMPARE(o.raw(*o.cmd, "data_crono"), QByteArray("2024-03-01 10:00:00.123456"));
    // The row is gone: the cursor keeps its position.
    o.admin("delete from t_antet where data_crono = '2024-03-01 10:00:00.123456'");
    // With the row gone and two rows left, index 2 no longer exists; the cursor lands on 1, the
    // last row.
    o.cmd->refresh();
    QCOMPARE(o.cmd->currentRow(), 1);
}

// refreshRecord re-reads only the current row, joined columns included, and fails once the row is
// gone.
void TestDataset::refreshRecordRereadsJoinedColumns() {
    Heads o(false);
    o.cmd->open();
    o.admin("update t_antet set err_msg = 'preluata' "
            "where data_crono = '2024-03-02 11:00:00.654321'");
    // Every head was linked to this one document by the insert trigger, so all rows now join
    // OPERATOR2 on the server.
    o.admin("update t_doc set emitent = 'OPERATOR2'");
    o.cmd->refreshRecord();
    QCOMPARE(o.cmd->value("err_msg").toString(), QStringLiteral("preluata"));
    QCOMPARE(o.cmd->value("emitent").toString(), QStringLiteral("OPERATOR2"));
    // Row 1 was not re-read, so it still shows the value loaded at open.
    QCOMPARE(o.cmd->value(1, o.cmd->fieldIndex("emitent")).toString(), QStringLiteral("OPERATOR1"));
    o.admin("delete from t_antet where data_crono = '2024-03-02 11:00:00.654321'");
    QVERIFY_THROWS_EXCEPTION(DbError, o.cmd->refreshRecord());
}

// Deletes go by key: one line out of two, then a head, after which the detail follows the
// remaining head.
void TestDataset::deleteByKey() {
    Heads o;
    o.cmd->open();
    o.poz->open();
    // Head 03-01, whose lines are A1 and A2; line row 0 is A1.
    o.cmd->next();
    QCOMPARE(o.poz->rowCount(), 2);
    o.poz->deleteRecord();
    QCOMPARE(column(*o.poz, "articol"), QStringList{"A2"});
    QCOMPARE(o.scalar("select string_agg(articol, ',') from t_linie "
                      "where data_crono = '2024-03-01 10:00:00.123456'"),
             QStringLiteral("A2"));
    o.cmd->deleteRecord();
    // One P1 head is left, 03-02, and it becomes current; its single line A2 shows in the detail.
    QCOMPARE(o.cmd->rowCount(), 1);
    QCOMPARE(o.raw(*o.cmd, "data_crono"), QByteArray("2024-03-02 11:00:00.654321"));
    QCOMPARE(column(*o.poz, "articol"), QStringList{"A2"});
    // Three heads minus the deleted one; the P2 head is untouched.
    QCOMPARE(o.scalar("select count(*) from t_antet"), QStringLiteral("2"));
}

// The key lines are changed by: the table's own, found in the catalogue among the columns the
// query reads (declared as fields or not), else the key fields set, else none (read-only).
void TestDataset::keyFromTheCatalogue_data() {
    // Each column is filled from the _data rows that follow.
    QTest::addColumn<QString>("table");     // t_linie's definition
    QTest::addColumn<QStringList>("given"); // setKeyFields
    QTest::addColumn<QStringList>("key");   // keyFields() once open; empty: read-only
    const QString cols = QStringLiteral("data_crono timestamp not null, articol varchar(200) "
                                        "not null, cant double precision not null");
    QTest::newRow("surrogate key without a field")
        << "id bigserial primary key, " + cols << QStringList() << QStringList{"id"};
    QTest::newRow("natural primary key, other order")
        << "cant double precision not null, articol varchar(200) not null, extra text, "
           "data_crono timestamp not null, primary key (data_crono, articol)"
        << QStringList() << QStringList{"data_crono", "articol"};
    QTest::newRow("unique constraint") << cols + ", unique (articol, data_crono)" << QStringList()
                                       << QStringList{"articol", "data_crono"};
    QTest::newRow("catalogue before the fields set")
        << cols + ", primary key (data_crono, articol)" << QStringList{"articol"}
        << QStringList{"data_crono", "articol"};
    // nota allows null, so unique (nota) cannot single out a row.
    QTest::newRow("unique over a nullable column is no key")
        << cols + ", nota text, unique (nota)" << QStringList() << QStringList();
    // The row text closes the column list and opens the index predicate; the test's closing ")"
    // then ends the predicate.
    QTest::newRow("partial unique index is no key")
        << cols + "); create unique index on t_linie (data_crono, articol) where (cant > 0"
        << QStringList() << QStringList();
    QTest::newRow("key fields set serve a table without key")
        << cols << QStringList{"data_crono", "articol"} << QStringList{"data_crono", "articol"};
    QTest::newRow("no key") << cols << QStringList() << QStringList();
}

// Rebuilds t_linie from the row's definition with two lines under 03-01, then checks the key the
// dataset settles on, and that edits and deletes work with it or are refused without it.
void TestDataset::keyFromTheCatalogue() {
    QFETCH(QString, table);
    QFETCH(QStringList, given);
    QFETCH(QStringList, key);
    Heads o;
    // Dropping the link leaves poz's data_crono parameter to the test, set by hand below.
    o.link.reset();
    o.conn->execute("drop table t_linie; create table t_linie (" + table +
                    "); insert into t_linie (data_crono, articol, cant) values "
                    "('2024-03-01 10:00:00.123456', 'A1', 2), "
                    "('2024-03-01 10:00:00.123456', 'A2', 1)");
    Dataset& d = *o.poz;
    d.setKeyFields(given);
    d.setParam("data_crono", "2024-03-01 10:00:00.123456");
    d.open();
    QCOMPARE(d.keyFields(), key);
    // Holds in every row: poz declares its own six fields, and a key column the query reads is not
    // added as a field.
    QCOMPARE(d.fieldIndex("id"), -1);

    d.setCurrentRow(d.locate("articol", "A2"));
    d.setValue("cant", 7.0);
    // No key: post and delete both refuse, and the table is left as loaded, where A1 with 2 reads
    // "A12" and A2 with 1 reads "A21".
    if (key.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(DbError, d.post());
        QCOMPARE(d.state(), Dataset::State::Edit); // what was typed stays
        d.cancel();
        QVERIFY_THROWS_EXCEPTION(DbError, d.deleteRecord());
        QCOMPARE(o.scalar("select string_agg(articol || cant, ',' order by articol) from "
                          "t_linie"),
                 QStringLiteral("A12,A21"));
        return;
    }
    d.post();
    // A new line is read back with the key the database gave it, and found again by it.
    d.append();
    // Given as RawText, so the microsecond text goes as written and matches the two loaded lines.
    d.setValue("data_crono", QVariant::fromValue(jov::db::RawText{"2024-03-01 10:00:00.123456"}));
    d.setValue("articol", "A3");
    d.setValue("cant", 3.0);
    d.post();
    // After refresh the cursor is still on A3, found again by its key even where that key is the
    // undeclared id.
    d.refresh();
    QCOMPARE(d.asString("articol"), QStringLiteral("A3"));
    d.setValue("cant", 4.0);
    d.post();
    d.setCurrentRow(d.locate("articol", "A1"));
    d.deleteRecord();
    // A2 changed to 7, A3 to 4, A1 deleted: "A27,A34".
    QCOMPARE(o.scalar("select string_agg(articol || cant, ',' order by articol) from t_linie"),
             QStringLiteral("A27,A34"));
    QCOMPARE(column(d, "articol"), (QStringList{"A2", "A3"}));
}

// A table without keys, asked to: the row is found by what the query read of it, every
// column as the server wrote it, and only that row changes, even beside an equal one or one at
// the same place in another table. Otherwise its keys as before.
void TestDataset::rowsByContent_data() {
    // Each column is filled from the _data rows that follow.
    QTest::addColumn<QString>("schema"); // makes t with its rows; t has v (text) and n
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("byContent");
    QTest::addColumn<QStringList>("given"); // setKeyFields
    QTest::addColumn<int>("row");           // the row whose v becomes 'new'
    QTest::addColumn<QStringList>("key");   // keyFields() once open; empty: read-only
    QTest::addColumn<QString>("after");     // v:n of t's rows, sorted

    const QString star = QStringLiteral("select * from t");
    QTest::newRow("second of two rows")
        << "create table t (n int, v text); insert into t values (1, 'a'), (2, 'b')" << star << true
        << QStringList() << 1 << QStringList{"n", "v"} << "a:1,new:2";
    QTest::newRow("one of two equal rows")
        << "create table t (v text, n int); insert into t values ('a', 1), ('a', 1)" << star << true
        << QStringList() << 1 << QStringList{"v", "n"} << "a:1,new:1";
    QTest::newRow("equal values written otherwise are other rows")
        << "create table t (v text, n numeric); insert into t values ('a', 1.0), ('a', 1.00)"
        << star << true << QStringList() << 1 << QStringList{"v", "n"} << "a:1.0,new:1.00";
    QTest::newRow("nulls and types without equality")
        << "create table t (v text, n int, j json, p point, z int); insert into t values "
           "('a', 1, '{\"k\": 1}', '(1,2)', null), ('a', 2, '{\"k\": 1}', '(1,2)', null)"
        << star << true << QStringList() << 1 << QStringList{"v", "n", "j", "p", "z"}
        << "a:1,new:2";
    QTest::newRow("inherited rows at the same place")
        << "create table t (v text, n int); create table t2 () inherits (t); "
           "insert into t values ('a', 1); insert into t2 values ('a', 2)"
        << star + " order by n" << true << QStringList() << 1 << QStringList{"v", "n"}
        << "a:1,new:2";
    QTest::newRow("partitions") << "create table t (v text, n int) partition by list (n); "
                                   "create table t1 partition of t for values in (1); "
                                   "create table t2 partition of t for values in (2); "
                                   "insert into t values ('a', 1), ('a', 2)"
                                << star + " order by n" << true << QStringList() << 1
                                << QStringList{"v", "n"} << "a:1,new:2";
    QTest::newRow("a key of its own comes first")
        << "create table t (v text, n int primary key); insert into t values ('a', 1), ('b', 2)"
        << star << true << QStringList{"v"} << 1 << QStringList{"n"} << "a:1,new:2";
    QTest::newRow("the content comes before the key fields set")
        << "create table t (v text, n int); insert into t values ('a', 1), ('b', 1)" << star << true
        << QStringList{"n"} << 0 << QStringList{"v", "n"} << "b:1,new:1";
    QTest::newRow("a view: the key fields set")
        << "create table b (v text, n int primary key); create view t as select * from b; "
           "insert into b values ('a', 1), ('b', 2)"
        << star << true << QStringList{"n"} << 1 << QStringList{"n"} << "a:1,new:2";
    QTest::newRow("not every column read: read-only")
        << "create table t (v text, n int, m int); insert into t values ('a', 1, 1), ('b', 2, 2)"
        << "select v, n from t" << true << QStringList() << 1 << QStringList() << "a:1,b:2";
    QTest::newRow("not asked: read-only")
        << "create table t (v text, n int); insert into t values ('a', 1), ('b', 2)" << star
        << false << QStringList() << 1 << QStringList() << "a:1,b:2";
}

// Runs one rowsByContent row on a fresh database: checks the key chosen, then that the changed row
// is found again by its new content for a second change and a delete.
void TestDataset::rowsByContent() {
    QFETCH(QString, schema);
    QFETCH(QString, query);
    QFETCH(bool, byContent);
    QFETCH(QStringList, given);
    QFETCH(int, row);
    QFETCH(QStringList, key);
    QFETCH(QString, after);
    const QString db = testdb::freshEmptyDb();
    std::unique_ptr<PgConnection> conn(testdb::connect(db));
    conn->execute(schema);
    // Snapshot of t as v:n pairs sorted, comparable with the row's after column.
    const QString rows =
        QStringLiteral("select string_agg(v || ':' || n, ',' order by v, n) from t");
    Dataset d(conn.get());
    d.setSql(query);
    d.setUpdateTable("t");
    d.setKeylessRowsByContent(byContent);
    d.setKeyFields(given);
    d.open();
    QCOMPARE(d.keyFields(), key);

    d.setCurrentRow(row);
    d.setValue("v", "new");
    if (key.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(DbError, d.post());
        QCOMPARE(d.state(), Dataset::State::Edit);
        d.cancel();
        QVERIFY_THROWS_EXCEPTION(DbError, d.deleteRecord());
        QCOMPARE(testdb::adminQueryValue(db, rows), after);
        return;
    }
    d.post();
    QCOMPARE(testdb::adminQueryValue(db, rows), after);
    // The row holds what was written, and is found by it again: changed, then deleted.
    d.setValue("v", "newer");
    d.post();
    // E.g. "a:1,new:2" becomes "a:1,newer:2".
    QCOMPARE(testdb::adminQueryValue(db, rows), QString(after).replace("new", "newer"));
    d.deleteRecord();
    QStringList left = after.split(',');
    left.removeIf([](const QString& r) { return r.startsWith("new:"); });
    // Dropping the new: entry: "a:1,new:2" leaves "a:1", and the dataset has one row.
    QCOMPARE(testdb::adminQueryValue(db, rows), left.join(','));
    QCOMPARE(d.rowCount(), left.size());
}

// A row changed by another session after it was read is not found: nothing is written over
// the other's change, and what was typed stays.
void TestDataset::rowByContentChangedSinceRead() {
    // Row 0 is ('a', 1) as inserted; the other session changes its n before the post.
    const QString db = testdb::freshEmptyDb();
    std::unique_ptr<PgConnection> conn(testdb::connect(db));
    conn->execute("create table t (v text, n int); insert into t values ('a', 1), ('b', 2)");
    Dataset d(conn.get());
    d.setSql("select * from t");
    d.setUpdateTable("t");
    d.setKeylessRowsByContent(true);
    d.open();
    d.setValue("n", 10);
    testdb::adminExec(db, "update t set n = 5 where v = 'a'");
    try {
        d.post();
        QFAIL("written over another session's change");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("Record not found or changed by another user"));
    }
    QCOMPARE(d.state(), Dataset::State::Edit);
    QCOMPARE(d.value("n").toInt(), 10);
    QCOMPARE(testdb::adminQueryValue(db, "select string_agg(v || n, ',' order by v) from t"),
             QStringLiteral("a5,b2"));
}

// Rows a, a, b: deleting the current row removes only one of the two equal a rows on the server.
void TestDataset::deleteOneOfEqualRows() {
    const QString db = testdb::freshEmptyDb();
    std::unique_ptr<PgConnection> conn(testdb::connect(db));
    conn->execute("create table t (v text); insert into t values ('a'), ('a'), ('b')");
    Dataset d(conn.get());
    d.setSql("select * from t order by v");
    d.setUpdateTable("t");
    d.setKeylessRowsByContent(true);
    d.open();
    d.deleteRecord();
    QCOMPARE(column(d, "v"), (QStringList{"a", "b"}));
    QCOMPARE(testdb::adminQueryValue(db, "select string_agg(v, ',' order by v) from t"),
             QStringLiteral("a,b"));
}

// A detail that cannot be read for the master's new row shows no rows, never those of the row
// the master left; the next re-run that succeeds shows the master row's own.
void TestDataset::failedDetailRerunShowsNoRows() {
    // Makes the lines query fail for head 03-02 only, then checks what master and detail show
    // after the failure and after the query works again.
    Heads o;
    // The lines of the second order cannot be read (the query fails on the server for them).
    o.admin("create function t_citibil(t timestamp) returns boolean language sql as "
            "$$ select 1 / (case when t = '2024-03-02 11:00:00.654321' then 0 else 1 end) = 1 $$;"
            "grant execute on function t_citibil(timestamp) to public");
    // The replaced text must match kLines exactly, leading spaces included.
    o.poz->setSql(QString::fromUtf8(kLines).replace(
        "  and :pPartener::text is not null",
        "  and :pPartener::text is not null and t_citibil(t_linie.data_crono)"));
    o.cmd->open();
    o.cmd->setCurrentRow(1); // newest first: 2024-03-01 is the second row
    o.poz->open();
    QCOMPARE(column(*o.poz, "articol"), (QStringList{"A1", "A2"}));

    // The master still moves to row 0, though the detail re-run throws.
    QVERIFY_THROWS_EXCEPTION(DbError, o.cmd->setCurrentRow(0));
    QCOMPARE(o.cmd->currentRow(), 0);
    QCOMPARE(o.poz->rowCount(), 0);
    // The detail drops the old head's lines: no rows, no current row, open, and the link reports
    // it is not in step.
    QCOMPARE(o.poz->currentRow(), -1);
    QVERIFY(!o.link->inStep());
    QVERIFY(o.poz->isOpen());

    // Readable again: the detail's own refresh shows the current order's lines.
    o.admin("create or replace function t_citibil(t timestamp) returns boolean language sql "
            "as $$ select true $$");
    // The detail's own refresh runs with head 03-02's key, puts the link back in step, and shows
    // A2.
    o.poz->refresh();
    QVERIFY(o.link->inStep());
    QCOMPARE(column(*o.poz, "articol"), QStringList{"A2"});
    o.cmd->setCurrentRow(1);
    QCOMPARE(column(*o.poz, "articol"), (QStringList{"A1", "A2"}));
}

// Whether the key comes from setKeyFields or from the temporary table's primary key; both must
// give cod_bare.
void TestDataset::temporaryTableUpdate_data() {
    QTest::addColumn<bool>("keyFields");
    QTest::newRow("key field set") << true;
    QTest::newRow("primary key from the catalogue") << false;
}

// Loads a temporary table by COPY and updates each row through a Dataset on the same connection,
// the only session that can see the table.
void TestDataset::temporaryTableUpdate() {
    QFETCH(bool, keyFields);
    std::unique_ptr<PgConnection> c(testdb::connect(testdb::freshEmptyDb()));
    c->execute("drop table if exists t_import");
    c->execute("create temp table t_import (cod_bare text,q        text,articol  "
               "text,cant     double precision,err      text, CONSTRAINT "
               "t_import_pkey PRIMARY KEY (cod_bare))");
    // No column list: values fill the table's columns in order; a row with fewer values gets nulls
    // for the rest.
    c->copyIn("t_import", {}, [](const auto& put) {
        put({"590001", "2"});
        put({"590002", "x"});
    });
    Dataset d(c.get());
    d.setSql("select * \nfrom t_import\n;");
    d.addField({.name = "cod_bare", .type = FieldType::Memo});
    d.addField({.name = "q", .type = FieldType::Memo});
    d.addField({.name = "articol", .type = FieldType::Memo});
    d.addField({.name = "cant", .type = FieldType::Double});
    d.addField({.name = "err", .type = FieldType::Memo});
    d.setUpdateTable("t_import");
    if (keyFields)
        d.setKeyFields({"cod_bare"});
    d.open();
    QCOMPARE(d.keyFields(), QStringList{"cod_bare"});
    QCOMPARE(d.rowCount(), 2);
    for (int row = 0; row < d.rowCount(); ++row) {
        d.setCurrentRow(row);
        // edit() is called before every change, though setValue would enter Edit on its own.
        d.edit();
        d.setValue("err", QString());
        if (d.asString("q") == "2") {
            d.setValue("articol", "A1");
            // The text "2" is assigned to the Double field and reaches the table as 2.
            d.setValue("cant", d.asString("q"));
        } else {
            d.setValue("err", ", cantiate eronata: 'x' is not a valid floating point value");
        }
        d.post();
    }
    // concat_ws skips nulls; 590001's result has no trailing separator, so the empty QString put
    // into err was written as null.
    const PgResult r = c->exec("select string_agg(concat_ws('|', cod_bare, articol, cant, err), "
                               "';' order by cod_bare) from t_import");
    QCOMPARE(QString::fromUtf8(r.value(0, 0)),
             QStringLiteral("590001|A1|2;590002|, cantiate eronata: 'x' is not a valid floating "
                            "point value"));
}

// COPY must carry tab, newline, backslash, carriage return and non-ASCII text unchanged; the
// literal backslash-N must stay text, and null must be sent for missing values.
void TestDataset::copyEscapesAndNulls() {
    std::unique_ptr<PgConnection> c(testdb::connect("postgres"));
    c->execute("create temp table t (n int, a text, b text)");
    const QStringList texts = {
        "tab\there", "line\nnext", "back\\slash \\N", "cr\rlf\r\n", QString::fromUtf8("ăîșț ✓"),
        ""};
    // Only n and a are listed, so b is null in every row.
    c->copyIn("t", {"n", "a"}, [&](const auto& put) {
        for (int i = 0; i < texts.size(); ++i)
            put({i, texts[i]});
        // One value for a two-column list: a is null.
        put({99}); // no value: null
        put({100, QVariant()});
    });
    const PgResult r = c->exec("select n, a, a is null, b is null from t order by n");
    // The six texts plus rows 99 and 100.
    QCOMPARE(r.rows(), texts.size() + 2);
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(QString::fromUtf8(r.value(i, 1)), texts[i]);
    QCOMPARE(QByteArray(r.value(texts.size(), 2)), QByteArray("t"));
    QCOMPARE(QByteArray(r.value(texts.size() + 1, 2)), QByteArray("t"));
    // b was never listed, so it is null even in row 0.
    QCOMPARE(QByteArray(r.value(0, 3)), QByteArray("t"));
}

// A column as one array parameter comes back cell for cell; a column as numbers reads every
// row as value() does, the row being edited with what was typed.
void TestDataset::wholeColumnsInOnePass() {
    // Checks columnArrayText and numberColumn over every row against value() and isNull().
    std::unique_ptr<PgConnection> c(testdb::connect("postgres"));
    c->execute("create temp table t (n int primary key, a text, x double precision, "
               "m numeric(30,2))");
    // Quote, backslash, brace and comma, the word NULL and the empty string are all special in
    // array literal syntax.
    const QStringList texts = {"plain",
                               "quo\"te",
                               "back\\slash",
                               "{brace,comma}",
                               "NULL",
                               "",
                               QString::fromUtf8("ăîșț ✓")};
    c->copyIn("t", {}, [&](const auto& put) {
        for (int i = 0; i < texts.size(); ++i)
            put({i, texts[i], i * 1.5 - 2, QStringLiteral("%1.25").arg(i)});
        // n only: a, x and m are null.
        put({99}); // nulls
        // x holds double infinity, m numeric NaN, and a null.
        put({100, QVariant(), QStringLiteral("Infinity"), QStringLiteral("NaN")});
    });
    Dataset d(c.get());
    d.setSql("select * from t order by n");
    d.setUpdateTable("t");
    d.open();
    // The column goes in as one array parameter; ordinality keeps the rows in dataset order.
    const PgResult back = c->exec(
        "select a, a is null from unnest(:a::text[]) with ordinality as u(a, i) order by i",
        {{"a", QVariant::fromValue(jov::db::RawText{d.columnArrayText(d.fieldIndex("a"))})}});
    QCOMPARE(back.rows(), d.rowCount());
    for (int r = 0; r < d.rowCount(); ++r) {
        QCOMPARE(QString::fromUtf8(back.value(r, 0)), d.value(r, d.fieldIndex("a")).toString());
        // Text NULL must come back as text, while rows 99 and 100 come back null.
        QCOMPARE(QByteArray(back.value(r, 1)) == "t", d.isNull(r, d.fieldIndex("a")));
    }

    // A null cell must read as NaN; NaN compares by isnan because NaN never equals itself.
    auto check = [&](const char* field) {
        std::vector<double> numbers(size_t(d.rowCount()));
        d.numberColumn(d.fieldIndex(field), numbers.data());
        for (int r = 0; r < d.rowCount(); ++r) {
            const QVariant v = d.value(r, d.fieldIndex(field));
            const double want = v.isNull() ? std::nan("") : v.toDouble();
            QVERIFY2(std::isnan(want) ? std::isnan(numbers[size_t(r)]) : numbers[size_t(r)] == want,
                     qPrintable(QStringLiteral("%1 row %2").arg(field).arg(r)));
        }
    };
    check("n");
    check("x");
    check("m");
    d.setCurrentRow(2);
    // Row 2 read 2 * 1.5 - 2 = 1.0 from the server; numberColumn must now give 7.25 for it.
    d.setValue("x", 7.25); // the edit buffer is read, not the server's row
    check("x");
    std::vector<double> x(size_t(d.rowCount()));
    d.numberColumn(d.fieldIndex("x"), x.data());
    QCOMPARE(x[2], 7.25);
    d.cancel();
}

// A COPY that fails leaves nothing loaded, whether the server refuses a row or the producer
// throws.
void TestDataset::copyIsAllOrNothing() {
    std::unique_ptr<PgConnection> c(testdb::connect("postgres"));
    c->execute("create temp table t_import (cod_bare text,q        text,articol  "
               "text,cant     double precision,err      text, CONSTRAINT "
               "t_import_pkey PRIMARY KEY (cod_bare))");
    try {
        c->copyIn("t_import", {}, [](const auto& put) {
            put({"590001", "2"});
            put({"590002", "3"});
            // Repeats the first barcode, so the primary key refuses the load.
            put({"590001", "4"});
        });
        QFAIL("a repeated barcode was loaded");
    } catch (const jov::db::ConstraintViolation& e) {
        QCOMPARE(e.message(), QStringLiteral("duplicate key value violates unique constraint "
                                             "\"t_import_pkey\""));
        QCOMPARE(e.sqlState(), QLatin1String(jov::db::sqlstate::kUniqueViolation));
    }
    // No rows: the two rows sent before the repeated one were not kept either.
    QCOMPARE(QByteArray(c->exec("select count(*) from t_import").value(0, 0)), QByteArray("0"));
    // A producer that fails aborts the load too, and the connection goes on.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, c->copyIn("t_import", {}, [](const auto& put) {
        put({"1", "1"});
        throw std::runtime_error("sheet unreadable");
    }));
    // Still no rows, and this exec on the same connection succeeds after the aborted load.
    QCOMPARE(QByteArray(c->exec("select count(*) from t_import").value(0, 0)), QByteArray("0"));
}

// A model calls begin* on the "about to" signals (old row count) and end* on the others (new
// row count).
void TestDataset::signalsBracketChanges() {
    // Logs every signal with the row count when it fires, to show which signals come before and
    // which after the count changes.
    Heads o(false);
    QStringList log;
    Dataset* d = o.cmd.get();
    // what is captured by value and log by reference; the count is read at emission time.
    auto note = [&](const char* what) {
        return [&log, d, what](int row) {
            log << QStringLiteral("%1 %2/%3").arg(QLatin1String(what)).arg(row).arg(d->rowCount());
        };
    };
    connect(d, &Dataset::aboutToReset,
            [&] { log << QStringLiteral("aboutToReset %1").arg(d->rowCount()); });
    connect(d, &Dataset::reset, [&] { log << QStringLiteral("reset %1").arg(d->rowCount()); });
    connect(d, &Dataset::rowAboutToBeInserted, note("aboutToInsert"));
    connect(d, &Dataset::rowInserted, note("inserted"));
    connect(d, &Dataset::rowAboutToBeRemoved, note("aboutToRemove"));
    connect(d, &Dataset::rowRemoved, note("removed"));
    connect(d, &Dataset::rowChanged, note("changed"));
    connect(d, &Dataset::currentRowChanged, note("current"));
    // So the only rowChanged in the log comes from the test's own setValue.
    d->onNewRecord = nullptr;

    d->open();
    d->append();
    d->setValue("partener", "P1");
    d->cancel();
    // Open: reset bracketed by counts 0 and 2, cursor on 0. Append: insert at row 2 bracketed by 2
    // and 3. Cancel: the appended row removed, bracketed by 3 and 2, and the cursor ends on row 0,
    // where it was before append.
    QCOMPARE(log, (QStringList{"aboutToReset 0", "reset 2", "current 0/2", "aboutToInsert 2/2",
                               "inserted 2/3", "current 2/3", "changed 2/3", "aboutToRemove 2/3",
                               "removed 2/2", "current 0/2"}));
}

// Runs the tests without a GUI application; the moc include is needed because TestDataset is a
// Q_OBJECT defined in this source file.
QTEST_GUILESS_MAIN(TestDataset)
#include "tst_dataset.moc"

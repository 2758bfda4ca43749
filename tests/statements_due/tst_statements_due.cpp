// What the partner owes at a date and today per price group, and its sales in a period,
// against the test server: every test case gets a fresh company database with a dealer of its
// own (invoices overdue by various days in three price groups, one group whose amounts cancel
// out, an invoice without lines, a part payment and an advance not yet allotted), and drives
// the screens through their buttons and grids as a user would. Exports are read back by
// openpyxl. The desktop's number format is Romanian, as at the dealers.

#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "common/grid/datagrid.h"
#include "common/grid/gridview.h"
#include "common/platform/recordingplatform.h"
#include "common/ui/scriptedinteraction.h"
#include "session/dmcon.h"
#include "statements/frmanalizavanzari.h"
#include "statements/frmrestdeplata.h"
#include "statements/frmrestdeplatacurent.h"
#include "statements/statementperiod.h"
#include "tests/support/debtsfixture.h"
#include "tests/support/griddriver.h"
#include "tests/support/screenfixture.h"
#include "tests/support/testdb.h"
#include "tests/support/workbookreadback.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using jov::db::Dataset;
using jov::grid::DataGrid;
using testgrid::clickRow;
using testgrid::shortTexts;

namespace {

// Every test runs against its own database, which init() builds for each test case from the shared
// debts fixture and kFixture. init() also logs in as kPartner and makes the three screens, and
// cleanup() logs out. A test shows a screen, sets its date edits and clicks its buttons through
// the searchAt, searchCurrent and searchSales helpers. It then checks the screens' datasets, grid
// footers, the errors, messages and save dialogs recorded in ui, and the exported workbooks, which
// readBack returns as JSON rows of cells. The helpers need the screens that init() makes, and the
// tests share no state with one another.
const QString kPartner = QStringLiteral("PTEST");

// Beside the debts of PTEST (tests/support/debtsfixture.h):
//   T7   -50  LUBRIFIANTI  300, due -45  (45)
//   T8   -49  LUBRIFIANTI -300                  a reversing invoice: the group sums to zero
//   P2    -5  an advance of 500, not allotted
// and a credit limit of 10 for LUBRIFIANTI. The dealer PADV has only an advance of 250.
const char* const kFixture = R"SQL(
insert into partener (partener, den_partener, este_dealer, limita_creditare_lei) values
    ('PADV', 'Dealer cu avans', true, 100);
insert into partener_limita_creditare (partener, gr_articol_pret, limita_creditare_lei) values
    ('PTEST', 'LUBRIFIANTI', 10);
insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_scadenta) values
    (current_date - 50,  'FactCI', 'T7', 'PTEST', 'LEI', 1, 300,  current_date - 45),
    (current_date - 49,  'FactCI', 'T8', 'PTEST', 'LEI', 1, -300, current_date - 45),
    (current_date - 5,   'OP',     'P2', 'PTEST', 'LEI', 1, 500,  null),
    (current_date - 5,   'OP',     'P3', 'PADV',  'LEI', 1, 250,  null);
insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, cant, um, pret, proc_tva) values
    (current_date - 50,  'FactCI', 'T7', 1, 'T-L', 1,   'BUC', 300,  0),
    (current_date - 49,  'FactCI', 'T8', 1, 'T-L', -1,  'BUC', 300,  0);
)SQL";

// Dates are relative to today so that they match the fixtures' current_date offsets whatever day
// the tests run.
QDate daysAgo(int days) {
    return QDate::currentDate().addDays(-days);
}

// Adds the field's value from every row of the dataset, so an empty dataset sums to 0.
double sumOf(const Dataset* ds, const QString& field) {
    double s = 0;
    const int f = ds->fieldIndex(field);
    for (int r = 0; r < ds->rowCount(); ++r)
        s += ds->value(r, f).toDouble();
    return s;
}

// The workbook comes back as a "rows" array, one array of cells per sheet row, with the header row
// at index 0.
QJsonArray readBack(const QString& path) {
    return testdb::readWorkbook(path).value("rows").toArray();
}

// Each cell is an object whose keys the tests read: "v" holds the value, "t" the type and "f" the
// number format.
QJsonObject cellAt(const QJsonArray& rows, int r, int c) {
    return rows.at(r).toArray().at(c).toObject();
}

} // namespace

class TestStatementsDue : public QObject, public testdb::ScreenFixture {
    Q_OBJECT

    // The date settings as the screens' own database session sees them.
    QString dataListDates() {
        // Runs on the screens' own connection, so it sees what their searches wrote; with several
        // rows in data_list only the first row returned is read.
        const auto r = dmCon->conJov->exec(
            QStringLiteral("select data_sf || ' ' || data_sf_f from data_list"));
        return QString::fromUtf8(r.value(0, 0));
    }

    // Setting the date and then clicking cxButton1 is the whole search, exactly as a user would do
    // it.
    void searchAt(const QDate& date) {
        frmRestDePlata->cxDateEdit1->setNullableValue(date);
        frmRestDePlata->cxButton1->click();
    }
    // The current-debt screen takes no input: the click alone reads the summary, the documents,
    // the advances and the age buckets.
    void searchCurrent() { frmRestDePlataCurent->cxButton1->click(); }
    // Both ends are set before the click, because the screen refuses a search when either one is
    // empty.
    void searchSales(const QDate& first, const QDate& last) {
        frmAnalizaVanzari->cxDateEdit1->setNullableValue(first);
        frmAnalizaVanzari->cxDateEdit2->setNullableValue(last);
        frmAnalizaVanzari->cxButton1->click();
    }
    // Waits until the window is exposed, so that show-time defaults and the grids are in place
    // before the test drives them.
    void show(QWidget* w) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void captions_data();
    void captions();

    // payments due at a date
    void atDateNeedsADate();
    void twoSearchesAtTwoDates();
    void refusedDateKeepsTheList();
    void dateRowOfAnyShape_data();
    void dateRowOfAnyShape();
    void closingEmptiesTheListKeepsTheDate();
    void atDateExport();

    // current payments due
    void summaryByPriceGroup();
    void detailsFollowTheSummary_data();
    void detailsFollowTheSummary();
    void advancesEmptyWithTheSummary();
    void eachSearchRecomputesTheView();
    void refusedRecomputeKeepsTheGrids();

    // sales analysis
    void previousMonth_data();
    void previousMonth();
    void defaultsWhileTheStartIsEmpty();
    void salesNeedBothDates_data();
    void salesNeedBothDates();
    void salesInThePeriodGrouped();

    // every grid
    void contextMenuExportProposesTheWindowTitle();
};

// Number and date texts such as "2.920,00" are compared as strings further down, so the suite
// stops here if main() did not get the Romanian locale.
void TestStatementsDue::initTestCase() {
    QCOMPARE(QLocale().name(), QStringLiteral("ro_RO"));
    useScriptedServices();
}

// Both fixtures load into a new database for each test case, so rows that one test adds or rights
// that it revokes never reach the next test.
void TestStatementsDue::init() {
    freshCompany({testdb::kDebtsFixture, kFixture});
    logIn({kPartner, {}, {}});
    make(frmRestDePlata);
    make(frmRestDePlataCurent);
    make(frmAnalizaVanzari);
}

void TestStatementsDue::cleanup() {
    logOut();
}

// One row per grid; the captions are expected in column order.
void TestStatementsDue::captions_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("at date") << "frmRestDePlata"
                             << "cxGrid1"
                             << QStringList{"data_doc", "tip_doc", "nr_doc",       "moneda",
                                            "curs",     "val_mon", "rest_mon_com", "data_scadenta"};
    QTest::newRow("summary") << "frmRestDePlataCurent"
                             << "cxGrid1"
                             << QStringList{"GrupaArticolPret", "RestDePlataLei)",
                                            "LimitaCreditare(Lei)", "DepasireLimita", "ZileIntMax"};
    QTest::newRow("documents") << "frmRestDePlataCurent"
                               << "cxGrid2" << QStringList{"DataDoc",
                                                           "TipDoc",
                                                           "NrDoc",
                                                           "ValMon",
                                                           "RestMonCom",
                                                           "Moneda",
                                                           "Curs",
                                                           "DataScadenta",
                                                           "ZileIntirziere",
                                                           "ValMon(Lei)",
                                                           "RestDeIncasat(Lei)",
                                                           "DataCurs",
                                                           "CursBnr"};
    QTest::newRow("advances") << "frmRestDePlataCurent"
                              << "cxGrid3" << QStringList{"DataDoc", "TipDoc", "NrDoc",
                                                          "Avans",   "Moneda", "Avans(Lei)"};
    QTest::newRow("sales") << "frmAnalizaVanzari"
                           << "cxGrid1" << QStringList{"grupaArticol", "articol",    "dataDoc",
                                                       "tipDoc",       "nrDoc",      "cant",
                                                       "pretLei",      "valoareLei", "stocabil"};
}

void TestStatementsDue::captions() {
    QFETCH(QString, screen);
    QFETCH(QString, grid);
    QFETCH(QStringList, captions);
    // Picks the screen by the name in the data row; any name other than the first two means the
    // sales screen.
    QWidget* w = screen == "frmRestDePlata"         ? static_cast<QWidget*>(frmRestDePlata)
                 : screen == "frmRestDePlataCurent" ? static_cast<QWidget*>(frmRestDePlataCurent)
                                                    : static_cast<QWidget*>(frmAnalizaVanzari);
    QCOMPARE(w->windowTitle(), screen);
    auto* g = w->findChild<DataGrid*>(grid);
    QVERIFY(g);
    QCOMPARE(testgrid::captions(g, true), captions);
}

// --- payments due at a date --------------------------------------------------------------------

void TestStatementsDue::atDateNeedsADate() {
    // The empty date is refused before anything is written: the dataset stays closed and data_list
    // keeps its dates.
    show(frmRestDePlata);
    const QString before = dataListDates();
    frmRestDePlata->cxButton1->click();
    QCOMPARE(ui.errors, QStringList{"Completati data!"});
    QVERIFY(!frmRestDePlata->dsRestPlata->isOpen());
    QCOMPARE(dataListDates(), before);
}

void TestStatementsDue::twoSearchesAtTwoDates() {
    show(frmRestDePlata);
    Dataset* ds = frmRestDePlata->dsRestPlata;

    // Going back 35 days yields six documents, and the search writes that date to both data_sf and
    // data_sf_f.
    searchAt(daysAgo(35));
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    // Newest first; the part payment came after that date, the later invoices not yet.
    QCOMPARE(shortTexts(ds, "nr_doc"), (QStringList{"T2", "T8", "T7", "T9", "T5", "T1"}));
    QCOMPARE(shortTexts(ds, "rest_mon_com"),
             (QStringList{"500", "-300", "300", "120", "50", "1000"}));
    QCOMPARE(dataListDates(),
             daysAgo(35).toString(Qt::ISODate) + " " + daysAgo(35).toString(Qt::ISODate));

    // Searching today adds T3, T4 and T6, and T2's rest drops from 500 to 300.
    searchAt(QDate::currentDate());
    QCOMPARE(shortTexts(ds, "nr_doc"),
             (QStringList{"T3", "T4", "T6", "T2", "T8", "T7", "T9", "T5", "T1"}));
    QCOMPARE(ds->value(ds->locate("nr_doc", "T2"), ds->fieldIndex("rest_mon_com")).toDouble(),
             300.0);
    QCOMPARE(dataListDates(), QDate::currentDate().toString(Qt::ISODate) + " " +
                                  QDate::currentDate().toString(Qt::ISODate));
    // The 200 between the two footers (2920 against 2720) is the part of T2 that has been paid.
    QCOMPARE(frmRestDePlata->cxGrid1->footerText("val_mon"), QStringLiteral("2.920,00"));
    QCOMPARE(frmRestDePlata->cxGrid1->footerText("rest_mon_com"), QStringLiteral("2.720,00"));
    QVERIFY(ui.errors.isEmpty());
}

void TestStatementsDue::refusedDateKeepsTheList() {
    show(frmRestDePlata);
    searchAt(QDate::currentDate());
    QCOMPARE(frmRestDePlata->cxGrid1->recordCount(), 9);
    // Without update rights on data_list, the next search fails at the date write.
    testdb::adminExec(db,
                      QStringLiteral("revoke update on data_list from %1").arg(testdb::env().user));
    searchAt(daysAgo(35));
    // The server names a table or a view here depending on env().natural(), so the expected text
    // follows it.
    QCOMPARE(ui.errors, QStringList{QStringLiteral("permission denied for %1 data_list")
                                        .arg(testdb::env().natural() ? "table" : "view")});
    // Not re-read: the rows of the last search stay, and so do its dates.
    QCOMPARE(frmRestDePlata->cxGrid1->recordCount(), 9);
    QCOMPARE(dataListDates(), QDate::currentDate().toString(Qt::ISODate) + " " +
                                  QDate::currentDate().toString(Qt::ISODate));
}

// The date row is the first row the query returns, whatever keys the company database gives
// data_list (columns in another order here): only that row changes. An empty table gets a new
// row, which the required start date refuses.
void TestStatementsDue::dateRowOfAnyShape_data() {
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("after"); // the rows: moneda_raportare, data_sf, data_sf_f, curs

    // No column is a key and data_incep is not null, so a new row with no start date is refused
    // with the message that the "empty" case expects.
    const QString cols = QStringLiteral(
        "moneda_raportare varchar(3), data_sf date, curs_raportare double precision, "
        "data_incep date not null, data_sf_f date, data_incep_f date, data_incep_bal date, "
        "data_sf_bal date");
    // A row of cols marked by its currency.
    const auto row = [](const char* mark) {
        return QStringLiteral("'%1', '2020-01-31', 1, '2020-01-01', '2020-01-31', '2020-01-01', "
                              "'2020-01-01', '2020-01-31'")
            .arg(QLatin1String(mark));
    };
    // Each expected row reads "currency data_sf data_sf_f curs"; a search at 2025-04-30 changes
    // only the first row, so that row ends up carrying now while any others keep old.
    const QString old = QStringLiteral(" 2020-01-31 2020-01-31 1");
    const QString now = QStringLiteral(" 2025-04-30 2025-04-30 1");
    QTest::newRow("no key") << cols << "insert into data_list values (" + row("A") + ")"
                            << QString() << "A" + now;
    QTest::newRow("no key, two rows")
        << cols << "insert into data_list values (" + row("A") + "), (" + row("B") + ")"
        << QString() << "A" + now + ",B" + old;
    // With two identical rows, exactly one changes, and sorting by data_sf puts the unchanged old
    // row first.
    QTest::newRow("no key, two equal rows")
        << cols << "insert into data_list values (" + row("A") + "), (" + row("A") + ")"
        << QString() << "A" + old + ",A" + now;
    // The id is the same in both rows, so it cannot tell them apart and the first row is still the
    // one that changes.
    QTest::newRow("an id that is no key")
        << cols + ", id integer"
        << "insert into data_list values (" + row("A") + ", 1), (" + row("B") + ", 1)" << QString()
        << "A" + now + ",B" + old;
    QTest::newRow("keyed by another column")
        << "cheie text primary key, " + cols
        << "insert into data_list values ('k2', " + row("A") + "), ('k1', " + row("B") + ")"
        << QString() << "A" + now + ",B" + old;
    QTest::newRow("a unique key over a column never null")
        << cols + ", nr integer not null unique"
        << "insert into data_list values (" + row("A") + ", 2), (" + row("B") + ", 1)" << QString()
        << "A" + now + ",B" + old;
    QTest::newRow("empty") << cols << QString() << "Field 'data_incep' must have a value"
                           << QString();
}

void TestStatementsDue::dateRowOfAnyShape() {
    QFETCH(QString, columns);
    QFETCH(QString, rows);
    QFETCH(QString, error);
    QFETCH(QString, after);
    // Rebuilds data_list with the given columns and rows before the screen is shown.
    testdb::remakeDataList(db, columns, rows);
    show(frmRestDePlata);
    searchAt(QDate(2025, 4, 30));
    QCOMPARE(ui.errors, error.isEmpty() ? QStringList() : QStringList{error});
    // The list is read only once the date is written.
    QCOMPARE(frmRestDePlata->dsRestPlata->isOpen(), error.isEmpty());
    QVERIFY(!frmRestDePlata->dsDataList->isOpen());
    // The rows are read back in a fixed order, by currency and then data_sf, so the text can be
    // compared directly with the expected string.
    QCOMPARE(value("select string_agg(concat_ws(' ', moneda_raportare, data_sf, data_sf_f, "
                   "curs_raportare), ',' order by moneda_raportare, data_sf) from data_list"),
             after);
}

void TestStatementsDue::closingEmptiesTheListKeepsTheDate() {
    QTemporaryDir dir;
    // appDataFolder points at the temporary directory so that the export lands in it.
    platform.appDataFolder = dir.path();
    show(frmRestDePlata);
    searchAt(daysAgo(35));
    QCOMPARE(frmRestDePlata->cxGrid1->recordCount(), 6);
    // Closing the window clears the list, but showing it again keeps the last date in the edit.
    frmRestDePlata->close();
    show(frmRestDePlata);
    QVERIFY(!frmRestDePlata->dsRestPlata->isOpen());
    QCOMPARE(frmRestDePlata->cxGrid1->recordCount(), 0);
    QCOMPARE(frmRestDePlata->cxDateEdit1->date(), daysAgo(35));
    // Exported now: the captions and a footer of zeros.
    ui.saveChoices = {dir.filePath("empty.xlsx")};
    frmRestDePlata->cxButton2->click();
    const QJsonArray rows = readBack(dir.filePath("empty.xlsx"));
    // An empty list still exports two rows, the header and the footer; column 6 is rest_mon_com,
    // as in the grid's caption order.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(cellAt(rows, 0, 6).value("v").toString(), QStringLiteral("rest_mon_com"));
    QCOMPARE(cellAt(rows, 1, 6).value("v").toDouble(), 0.0);
}

void TestStatementsDue::atDateExport() {
    QTemporaryDir dir;
    // The save dialog proposes RestDePlata.xlsx inside this folder.
    platform.appDataFolder = dir.path();
    show(frmRestDePlata);
    searchAt(QDate::currentDate());
    // Another extension is replaced; the status bar shows the name as chosen.
    const QString chosen = dir.filePath("rest.csv");
    // The recorded choice stands in for the user picking a .csv name; the file is written with
    // .xlsx in its place.
    ui.saveChoices = {chosen};
    frmRestDePlata->cxButton2->click();
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(ui.saveDialogs.size(), 1);
    QCOMPARE(ui.saveDialogs.first().filter, QStringLiteral("*.xlsx"));
    QCOMPARE(ui.saveDialogs.first().path, QDir::toNativeSeparators(dir.path()) + QDir::separator() +
                                              QStringLiteral("RestDePlata.xlsx"));
    QCOMPARE(frmRestDePlata->StatusBar1->currentMessage(), chosen);
    QCOMPARE(ui.messages, QStringList{"ok"});
    // Nothing is written under the .csv name, even though the status bar shows that name.
    QVERIFY(!QFileInfo::exists(chosen));

    const QJsonArray rows = readBack(dir.filePath("rest.xlsx"));
    // One header row, the nine documents of today's search and the footer row.
    QCOMPARE(rows.size(), 1 + 9 + 1);
    // Newest first, so the first data row is T3, whose date cell is written as a date, 10 days
    // back, at midnight.
    QCOMPARE(cellAt(rows, 1, 2).value("v").toString(), QStringLiteral("T3"));
    QCOMPARE(cellAt(rows, 1, 0).value("t").toString(), QStringLiteral("date"));
    QCOMPARE(cellAt(rows, 1, 0).value("v").toString(),
             daysAgo(10).toString(Qt::ISODate) + QStringLiteral("T00:00:00"));
    // The footer sums, as numbers in their format.
    const int last = rows.size() - 1;
    // Columns 5 and 6 are val_mon and rest_mon_com; the footer holds the same sums as the grid
    // footers, stored as numbers.
    QCOMPARE(cellAt(rows, last, 5).value("v").toDouble(), 2920.0);
    QCOMPARE(cellAt(rows, last, 6).value("v").toDouble(), 2720.0);
    QCOMPARE(cellAt(rows, last, 6).value("f").toString(), QStringLiteral("#,##0.00"));
}

// --- current payments due ----------------------------------------------------------------------

void TestStatementsDue::summaryByPriceGroup() {
    show(frmRestDePlataCurent);
    // This dataset feeds cxGrid1, with one row per price group.
    Dataset* agg = frmRestDePlataCurent->dsDocComRestCurentGapAgg;
    // Empty until the first search.
    QCOMPARE(frmRestDePlataCurent->cxGrid1->recordCount(), 0);
    searchCurrent();
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    // The lubricants' invoice and its reversal cancel out: no row, although the view has both.
    QCOMPARE(value("select count(*) from view_m_doc_com_rest_curent_gap where partener = 'PTEST' "
                   "and gr_articol_pret = 'LUBRIFIANTI'"),
             QStringLiteral("2"));
    // The group without a name sorts first and is shown as an empty text.
    QCOMPARE(shortTexts(agg, "gr_articol_pret"), (QStringList{"", "ACCESORII", "PIESE"}));
    QCOMPARE(shortTexts(agg, "rest_mon_com_lei_part_gap"), (QStringList{"120", "400", "2200"}));
    QCOMPARE(shortTexts(agg, "limita_creditare_lei"), (QStringList{"100", "50000", "1000"}));
    // Under its limit, a group shows no amount over it, and the footer sums only the others.
    QCOMPARE(shortTexts(agg, "depasire_limita_creditare_lei"), (QStringList{"20", "-", "1200"}));
    QCOMPARE(shortTexts(agg, "zile_intirziere_max"), (QStringList{"55", "0", "95"}));
    DataGrid* g = frmRestDePlataCurent->cxGrid1;
    // 120 + 400 + 2200 = 2720, the same total as the at-date screen shows for today.
    QCOMPARE(g->footerText("rest_mon_com_lei_part_gap"), QStringLiteral("2.720,00"));
    QCOMPARE(g->footerText("depasire_limita_creditare_lei"), QStringLiteral("1.220,00"));
    QCOMPARE(g->model()->displayText(g->model()->viewRow(2),
                                     g->model()->columnOf("limita_creditare_lei")),
             QStringLiteral("1.000,00"));
}

void TestStatementsDue::detailsFollowTheSummary_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("documents");
    QTest::addColumn<QStringList>("buckets"); // not due, 1-30, 31-60, 61-90, over 90
    // T9's 120 is due between 31 and 60 days, matching the 55 days shown in the summary.
    QTest::newRow("no group") << "" << QStringList{"T9"} << QStringList{"0", "0", "120", "0", "0"};
    QTest::newRow("under its limit")
        << "ACCESORII" << QStringList{"T6"} << QStringList{"400", "0", "0", "0", "0"};
    // For PIESE the buckets give 700 + 150 + 300 + 50 + 1000 = 2200, the group's amount in the
    // summary.
    QTest::newRow("over its limit") << "PIESE" << QStringList{"T1", "T5", "T2", "T4", "T3"}
                                    << QStringList{"700", "150", "300", "50", "1000"};
}

void TestStatementsDue::detailsFollowTheSummary() {
    QFETCH(QString, group);
    QFETCH(QStringList, documents);
    QFETCH(QStringList, buckets);
    show(frmRestDePlataCurent);
    searchCurrent();
    Dataset* agg = frmRestDePlataCurent->dsDocComRestCurentGapAgg;
    // Finds the dataset row of the group; clicking the same index in the grid works because the
    // grid is not sorted or grouped here.
    const int row = agg->locate("gr_articol_pret", group);
    QVERIFY(row >= 0);
    clickRow(frmRestDePlataCurent->cxGrid1, row);
    QCOMPARE(agg->currentRow(), row);

    Dataset* docs = frmRestDePlataCurent->dsDocComRestCurentGap;
    QCOMPARE(shortTexts(docs, "nr_doc"), documents);
    // The group's documents add up to the amount on its summary row.
    QCOMPARE(sumOf(docs, "rest_mon_com_lei"),
             agg->value(row, agg->fieldIndex("rest_mon_com_lei_part_gap")).toDouble());
    // The advance not yet allotted, whatever the group.
    QCOMPARE(shortTexts(frmRestDePlataCurent->dsDocFin, "nr_doc"), QStringList{"P2"});
    QCOMPARE(frmRestDePlataCurent->cxGrid3->footerText("val_mon_avans_lei"),
             QStringLiteral("500,00"));

    // How old the group's debt is: the buckets add up to the summary's amount.
    Dataset* age = frmRestDePlataCurent->dsVechimeRest;
    QCOMPARE(shortTexts(age, "vechime"),
             (QStringList{"Nescadent", "1-30 zile", "31-60 zile", "61-90 zile", "Peste 90 zile"}));
    QCOMPARE(shortTexts(age, "rest_mon_com_lei"), buckets);
    // The age grid's footer and the selected summary cell show the same text in the same format.
    QCOMPARE(frmRestDePlataCurent->cxGridVechime->footerText("rest_mon_com_lei"),
             frmRestDePlataCurent->cxGrid1->model()->displayText(
                 frmRestDePlataCurent->cxGrid1->model()->viewRow(row),
                 frmRestDePlataCurent->cxGrid1->model()->columnOf("rest_mon_com_lei_part_gap")));
}

void TestStatementsDue::advancesEmptyWithTheSummary() {
    // Switches the logged-in partner to PADV, a dealer that has only an advance, before the screen
    // is shown.
    dmCon->glPartener = QStringLiteral("PADV");
    show(frmRestDePlataCurent);
    searchCurrent();
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    // The view does hold PADV's advance, yet the screen shows nothing: with no summary row, the
    // advances, documents and buckets stay empty as well.
    QCOMPARE(value("select count(*) from view_m_doc_com_rest_curent_gap where partener = 'PADV' "
                   "and not urm_incasare_doc_com"),
             QStringLiteral("1"));
    QCOMPARE(frmRestDePlataCurent->dsDocComRestCurentGapAgg->rowCount(), 0);
    QCOMPARE(frmRestDePlataCurent->dsDocFin->rowCount(), 0);
    QCOMPARE(frmRestDePlataCurent->dsDocComRestCurentGap->rowCount(), 0);
    QCOMPARE(frmRestDePlataCurent->dsVechimeRest->rowCount(), 0);
    QCOMPARE(frmRestDePlataCurent->cxGrid3->recordCount(), 0);
}

void TestStatementsDue::eachSearchRecomputesTheView() {
    show(frmRestDePlataCurent);
    searchCurrent();
    Dataset* agg = frmRestDePlataCurent->dsDocComRestCurentGapAgg;
    QCOMPARE(shortTexts(agg, "rest_mon_com_lei_part_gap"), (QStringList{"120", "400", "2200"}));
    // A new invoice: not in the view until the next search recomputes it.
    testdb::adminExec(
        db,
        QStringLiteral(
            "insert into doc (data_doc, tip_doc, nr_doc, partener, val_mon, data_scadenta) values "
            "(current_date, 'FactCI', 'T10', 'PTEST', 80, current_date + 30);"
            "insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, cant, um, pret, "
            "proc_tva) "
            "values (current_date, 'FactCI', 'T10', 1, 'T-A', 1, 'BUC', 80, 0);"));
    // The view does not show T10 until a search recomputes it.
    QCOMPARE(value("select count(*) from view_m_doc_com_rest_curent_gap where nr_doc = 'T10'"),
             QStringLiteral("0"));
    // ACCESORII is selected before the search, to check that the selection survives the re-read.
    clickRow(frmRestDePlataCurent->cxGrid1, agg->locate("gr_articol_pret", "ACCESORII"));
    searchCurrent();
    // T10's 80 joins ACCESORII: 400 + 80 = 480. It is due in 30 days, so all of it falls in the
    // first bucket, as the last check shows.
    QCOMPARE(shortTexts(agg, "rest_mon_com_lei_part_gap"), (QStringList{"120", "480", "2200"}));
    // Re-read, the summary stays on its group and the documents follow it.
    QCOMPARE(agg->asString("gr_articol_pret"), QStringLiteral("ACCESORII"));
    QCOMPARE(shortTexts(frmRestDePlataCurent->dsDocComRestCurentGap, "nr_doc"),
             (QStringList{"T6", "T10"}));
    QCOMPARE(shortTexts(frmRestDePlataCurent->dsVechimeRest, "rest_mon_com_lei"),
             (QStringList{"480", "0", "0", "0", "0"}));
}

void TestStatementsDue::refusedRecomputeKeepsTheGrids() {
    show(frmRestDePlataCurent);
    searchCurrent();
    QCOMPARE(frmRestDePlataCurent->dsDocComRestCurentGapAgg->rowCount(), 3);
    // Once the view belongs to another owner, the screen's session can no longer recompute it.
    testdb::adminExec(
        db,
        QStringLiteral("alter materialized view view_m_doc_com_rest_curent_gap owner to postgres"));
    searchCurrent();
    QCOMPARE(ui.errors,
             QStringList{"must be owner of materialized view view_m_doc_com_rest_curent_gap"});
    // Not re-read: the three grids keep what they showed.
    QCOMPARE(frmRestDePlataCurent->cxGrid1->recordCount(), 3);
    // The first summary row stays current: the group without a name, with only T9 in cxGrid2,
    // while cxGrid3 keeps the advance P2.
    QCOMPARE(frmRestDePlataCurent->cxGrid2->recordCount(), 1);
    QCOMPARE(frmRestDePlataCurent->cxGrid3->recordCount(), 1);
}

// --- sales analysis ----------------------------------------------------------------------------

void TestStatementsDue::previousMonth_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    // The defaults are the first and last day of the month before the injected today, crossing the
    // year in January and landing on 29 February in a leap year.
    QTest::newRow("January") << QDate(2025, 1, 15) << QDate(2024, 12, 1) << QDate(2024, 12, 31);
    QTest::newRow("March, leap year")
        << QDate(2024, 3, 31) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    QTest::newRow("March") << QDate(2023, 3, 1) << QDate(2023, 2, 1) << QDate(2023, 2, 28);
    QTest::newRow("May") << QDate(2025, 5, 31) << QDate(2025, 4, 1) << QDate(2025, 4, 30);
}

void TestStatementsDue::previousMonth() {
    QFETCH(QDate, today);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    // The screen's today hook returns the data row's date, so the defaults do not depend on the
    // real date.
    frmAnalizaVanzari->today = [today] { return today; };
    show(frmAnalizaVanzari);
    QCOMPARE(frmAnalizaVanzari->cxDateEdit1->date(), first);
    QCOMPARE(frmAnalizaVanzari->cxDateEdit2->date(), last);
    QVERIFY(!frmAnalizaVanzari->dsB2BVanzari->isOpen()); // not loaded at a show
}

void TestStatementsDue::defaultsWhileTheStartIsEmpty() {
    frmAnalizaVanzari->today = [] { return QDate(2025, 1, 15); };
    show(frmAnalizaVanzari);
    // Dates the user chose stay at the next showing.
    frmAnalizaVanzari->cxDateEdit1->setNullableValue(QDate(2024, 6, 1));
    frmAnalizaVanzari->cxDateEdit2->setNullableValue(QDate(2024, 6, 30));
    frmAnalizaVanzari->hide();
    show(frmAnalizaVanzari);
    QCOMPARE(frmAnalizaVanzari->cxDateEdit1->date(), QDate(2024, 6, 1));
    QCOMPARE(frmAnalizaVanzari->cxDateEdit2->date(), QDate(2024, 6, 30));
    // The start emptied: both defaults again.
    frmAnalizaVanzari->cxDateEdit1->setNullableValue(QVariant());
    frmAnalizaVanzari->hide();
    show(frmAnalizaVanzari);
    QCOMPARE(frmAnalizaVanzari->cxDateEdit1->date(), QDate(2024, 12, 1));
    QCOMPARE(frmAnalizaVanzari->cxDateEdit2->date(), QDate(2024, 12, 31));
}

void TestStatementsDue::salesNeedBothDates_data() {
    QTest::addColumn<bool>("emptyStart");
    QTest::newRow("start empty") << true;
    QTest::newRow("end empty") << false;
}

void TestStatementsDue::salesNeedBothDates() {
    QFETCH(bool, emptyStart);
    show(frmAnalizaVanzari);
    // The period from 40 to 10 days back holds four lines, so there is something to keep.
    searchSales(daysAgo(40), daysAgo(10));
    QCOMPARE(frmAnalizaVanzari->cxGrid1->recordCount(), 4);
    (emptyStart ? frmAnalizaVanzari->cxDateEdit1 : frmAnalizaVanzari->cxDateEdit2)
        ->setNullableValue(QVariant());
    frmAnalizaVanzari->cxButton1->click();
    QCOMPARE(ui.errors, QStringList{"Completati data inceput si data sfarsit!"});
    // The parameters and the list untouched.
    QCOMPARE(frmAnalizaVanzari->dsB2BVanzari->param("pDataIncep").toDate(), daysAgo(40));
    QCOMPARE(frmAnalizaVanzari->dsB2BVanzari->param("pDataSf").toDate(), daysAgo(10));
    QCOMPARE(frmAnalizaVanzari->cxGrid1->recordCount(), 4);
}

void TestStatementsDue::salesInThePeriodGrouped() {
    QTemporaryDir dir;
    platform.appDataFolder = dir.path();
    show(frmAnalizaVanzari);
    Dataset* ds = frmAnalizaVanzari->dsB2BVanzari;
    // Both ends of the period included; the labour line (not stockable) never.
    searchSales(daysAgo(40), daysAgo(10));
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(shortTexts(ds, "nr_doc"), (QStringList{"T6", "T2", "T4", "T3"}));
    QCOMPARE(shortTexts(ds, "da_nu_stocabil"), (QStringList{"true", "true", "true", "true"}));
    DataGrid* g = frmAnalizaVanzari->cxGrid1;
    // The footer quantity sums to 6.5, written in the Romanian format.
    QCOMPARE(g->footerText("cant"), QStringLiteral("6,5"));
    // A start after the end: an empty list, no message.
    searchSales(daysAgo(10), daysAgo(40));
    QCOMPARE(g->recordCount(), 0);
    QVERIFY(ui.errors.isEmpty());
    // The period is searched again so the export below has the four lines.
    searchSales(daysAgo(40), daysAgo(10));

    // Grouping the grid by its group column shapes the export into group rows, their lines and
    // their footers.
    g->groupBy({QStringLiteral("grupa_articol")});
    // The name has no extension, and the file is written as vanzari.xlsx; the proposed name
    // carries the partner code.
    ui.saveChoices = {dir.filePath("vanzari")};
    frmAnalizaVanzari->cxButton2->click();
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(ui.saveDialogs.first().path, QDir::toNativeSeparators(dir.path()) + QDir::separator() +
                                              QStringLiteral("Analiza_Vanzari_PTEST.xlsx"));
    QCOMPARE(frmAnalizaVanzari->StatusBar1->currentMessage(), dir.filePath("vanzari"));
    QCOMPARE(ui.messages, QStringList{"ok"});

    // Columns without the grouped one: articol, dataDoc, tipDoc, nrDoc, cant, pretLei,
    // valoareLei, stocabil; each group with its row, its lines and its footer; the sums last.
    const QJsonArray rows = readBack(dir.filePath("vanzari.xlsx"));
    // Header, then ACCESORII (group row, one line, footer), then FRANE (group row, three lines,
    // footer), and the grand total last: 10 rows.
    QCOMPARE(rows.size(), 1 + (1 + 1 + 1) + (1 + 3 + 1) + 1);
    QCOMPARE(cellAt(rows, 0, 4).value("v").toString(), QStringLiteral("cant"));
    QCOMPARE(cellAt(rows, 0, 6).value("v").toString(), QStringLiteral("valoareLei"));
    QCOMPARE(cellAt(rows, 1, 0).value("v").toString(), QStringLiteral("grupaArticol : ACCESORII"));
    // With the group column dropped, column 4 is cant and column 6 is valoareLei.
    QCOMPARE(cellAt(rows, 2, 4).value("v").toDouble(), 2.5);
    struct Sums {
        int row;
        double cant, val;
    };
    // Row 3 is the ACCESORII footer and row 8 the FRANE footer; row 9 is the total, 2.5 + 4 = 6.5
    // and 400 + 1300 = 1700, each with its column's own format.
    for (const Sums& s : {Sums{3, 2.5, 400}, Sums{8, 4, 1300}, Sums{9, 6.5, 1700}}) {
        QCOMPARE(cellAt(rows, s.row, 4).value("v").toDouble(), s.cant);
        QCOMPARE(cellAt(rows, s.row, 4).value("f").toString(), QStringLiteral("#,##0.##"));
        QCOMPARE(cellAt(rows, s.row, 6).value("v").toDouble(), s.val);
        QCOMPARE(cellAt(rows, s.row, 6).value("f").toString(), QStringLiteral("#,###.######"));
    }
    QCOMPARE(cellAt(rows, 4, 0).value("v").toString(), QStringLiteral("grupaArticol : FRANE"));
}

// --- every grid --------------------------------------------------------------------------------

void TestStatementsDue::contextMenuExportProposesTheWindowTitle() {
    QTemporaryDir dir;
    platform.appDataFolder = dir.path();
    show(frmRestDePlataCurent);
    searchCurrent();
    // Selecting PIESE fills cxGrid2 with its five documents.
    clickRow(frmRestDePlataCurent->cxGrid1,
             frmRestDePlataCurent->dsDocComRestCurentGapAgg->locate("gr_articol_pret", "PIESE"));
    DataGrid* docs = frmRestDePlataCurent->cxGrid2;
    QAction* action = docs->exportAction();
    QVERIFY(action);
    QCOMPARE(action->text(), QStringLiteral("Export Excel"));
    // The export action sits on the grid's view, and the actions context menu policy makes it show
    // up on a right-click.
    QVERIFY(docs->view()->actions().contains(action));
    QCOMPARE(docs->view()->contextMenuPolicy(), Qt::ActionsContextMenu);

    ui.saveChoices = {dir.filePath("detaliu.xlsx")};
    action->trigger();
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(ui.saveDialogs.size(), 1);
    QCOMPARE(ui.saveDialogs.first().filter, QStringLiteral("*.xlsx"));
    // The proposed name comes from the window title, not from the grid's name.
    QCOMPARE(ui.saveDialogs.first().path, QDir::toNativeSeparators(dir.path()) + QDir::separator() +
                                              QStringLiteral("frmRestDePlataCurent.xlsx"));
    QCOMPARE(ui.messages, QStringList{"ok"});
    const QJsonArray rows = readBack(dir.filePath("detaliu.xlsx"));
    // Header, five documents and footer; column 10 is RestDeIncasat(Lei), whose footer of 2200
    // equals PIESE's summary amount.
    QCOMPARE(rows.size(), 1 + 5 + 1);
    QCOMPARE(cellAt(rows, 0, 10).value("v").toString(), QStringLiteral("RestDeIncasat(Lei)"));
    QCOMPARE(cellAt(rows, 6, 10).value("v").toDouble(), 2200.0);
    QCOMPARE(cellAt(rows, 6, 10).value("f").toString(), QStringLiteral("#,##0.00"));
}

int main(int argc, char** argv) {
    // The user's regional format: a Romanian desktop writes 2,5 and 1.234,50.
    qputenv("LC_ALL", "ro_RO.UTF-8");
    QApplication app(argc, argv);
    TestStatementsDue test;
    // Runs every private slot, calling init() and cleanup() around each test case and each data
    // row.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statements_due.moc"

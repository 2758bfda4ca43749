// The orders screen and the article search against the test server: every test case gets a
// fresh company database with a dealer of its own (prices, stock in several warehouses, sales,
// equivalent articles), and drives the screens through their buttons, grids and navigators as
// a user would. The desktop's number format is Romanian, as at the dealers.

#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "common/grid/datagrid.h"
#include "common/platform/recordingplatform.h"
#include "common/ui/scriptedinteraction.h"
#include "orders/frmcautaarticolb2b.h"
#include "orders/frmcomenzi.h"
#include "orders/frmimportcmdcpoz.h"
#include "session/dmcon.h"
#include "tests/support/griddriver.h"
#include "tests/support/screenfixture.h"
#include "tests/support/testdb.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using jov::db::Dataset;
using jov::grid::DataGrid;
using testgrid::clickRow;
using testgrid::navButton;
using testgrid::shortText;
using testgrid::shown;
using testgrid::typeCell;

namespace {

// The dealer code the session logs in with; it is the fixture's PTEST, so the literal 'PTEST' in
// the checking queries and this constant must stay the same. The search tests also expect it as
// the value of each query's pPartener parameter.
const QString kPartner = QStringLiteral("PTEST");
// The external user of the session; each order made through the screen is expected to carry it in
// user_ext, and repeatOrder swaps the session's user to tell a repeated order from its source.
const QString kUser = QStringLiteral("ion.test");
// Passed to logIn as the company; listsKeptBetweenShowings changes dmCon->glCompany later and
// expects the orders screen's title to follow at its next show.
const QString kCompany = QStringLiteral("Firma Test SRL");
// The refusal expected whenever finalising, withdrawing, importing or repeating has no order the
// grid shows, whether the list is empty or a filter hides every row.
const QString kNoOrder = QStringLiteral("Nu este selectata nici o comanda");
// The refusal expected when the search's select button is clicked while its tab shows no row:
// never searched, searched with nothing found, or every row hidden by the filter row.
const QString kNoArticle = QStringLiteral("Nu este selectat nici un articol");

// The dealer PTEST and what it sees:
//   TST-10      10.00 lei for the dealer, 19 % VAT, no stock; in the equivalence groups 990001
//               and 990002; invoiced a month ago
//   TST-STOC    priced; 5 in M1, 3 in M2 and 7 in MS (a warehouse not offered to dealers);
//               in group 990001; invoiced 13 months ago
//   TST-NOPRET  no price; 4 in M1; in group 990002; invoiced a month ago
//   TST-CAZ, tst-caz   priced, differing only in case; TST-CAZ invoiced to another dealer
//   TST-E/F/I   the barcodes of the workbook second.xlsx; no price
const char* const kFixture = R"SQL(
update articol set cod_bare = null where cod_bare like '594%';
insert into politica_pret (politica_pret, den_politica_pret) values ('PTST', 'Politica de test');
insert into partener (partener, den_partener, politica_pret, este_dealer) values
    ('PTEST', 'Dealer de test', 'PTST', true),
    ('PALT', 'Alt dealer', 'PTST', true);
insert into articol (articol, den_articol, cod_bare, um, proc_tva, moneda, pret_vanz_lei) values
    ('TST-10', 'Articol de 10 lei', '5940000001000', 'BUC', 19, 'LEI', 10),
    ('TST-STOC', 'Articol in stoc', '5940000002000', 'BUC', 19, 'LEI', 50),
    ('TST-CAZ', 'Majuscule', null, 'BUC', 19, 'LEI', 1),
    ('tst-caz', 'Minuscule', null, 'BUC', 19, 'LEI', 1);
insert into articol (articol, den_articol, cod_bare) values
    ('TST-NOPRET', 'Fara pret', null),
    ('TST-E', 'e', '5940000000048'),
    ('TST-F', 'f', '5940000000055'),
    ('TST-I', 'i', '5940000000086');
insert into stoc (magazie, articol, cant) values
    ('M1', 'TST-STOC', 5), ('M2', 'TST-STOC', 3), ('MS', 'TST-STOC', 7), ('M1', 'TST-NOPRET', 4);
insert into articol_echivalent (id_echivalent, articol) values
    (990001, 'TST-10'), (990001, 'TST-STOC'), (990002, 'TST-10'), (990002, 'TST-NOPRET');
insert into doc (data_doc, tip_doc, nr_doc, partener) values
    (current_date - 30, 'FactCI', 'TST1', 'PTEST'),
    ((current_date - interval '13 months')::date, 'FactCI', 'TST2', 'PTEST'),
    (current_date - 30, 'FactCI', 'TST3', 'PALT');
insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, cant, um) values
    (current_date - 30, 'FactCI', 'TST1', 1, 'TST-10', 1, 'BUC'),
    (current_date - 30, 'FactCI', 'TST1', 2, 'TST-NOPRET', 1, 'BUC'),
    ((current_date - interval '13 months')::date, 'FactCI', 'TST2', 1, 'TST-STOC', 1, 'BUC'),
    (current_date - 30, 'FactCI', 'TST3', 1, 'TST-CAZ', 1, 'BUC');
)SQL";

// JOV_WORKBOOKS_DIR must expand to a string literal, since it is joined to "/" by literal
// concatenation at compile time; for example workbook("second.xlsx") gives that folder followed by
// "/second.xlsx".
QString workbook(const QString& name) {
    return QStringLiteral(JOV_WORKBOOKS_DIR "/") + name;
}

} // namespace

// Each test case starts from a fresh company database holding kFixture and freshly made screens
// (init), so no test sees another's orders. The private helpers below drive the screens only
// through what a user reaches: navigator buttons, grid cells, the search's tabs and the import
// window.
class TestOrders : public QObject, public testdb::ScreenFixture {
    Q_OBJECT

    Dataset* orders() { return frmComenzi->dsCmd; }
    // The lines dataset follows the current order, so every helper that reads it sees only the
    // lines of the order under the orders grid's marker.
    Dataset* lines() { return frmComenzi->dsCmdPoz; }
    // Reads data_crono as the raw text the server sent, not as a converted value, so the
    // microseconds survive; the result can then be compared with a data_crono::text from SQL and
    // put back into a where clause as a literal, as dbLines does.
    QString currentOrderKey() {
        return QString::fromUtf8(
            orders()->rawText(orders()->currentRow(), orders()->fieldIndex("data_crono")));
    }
    // The lines of one order in the database: "articol cant", by article and quantity (the
    // order the grid shows; neither schema keeps the order of writing).
    QStringList dbLines(const QString& dataCrono) {
        // string_agg sorts by article then quantity, the same order the lines grid shows, so a
        // result reads like "TST-10 2; TST-STOC 1.5" and compares directly with gridLines.
        const QString l = value(QStringLiteral("select string_agg(articol || ' ' || cant, '; ' "
                                               "order by articol, cant) from b2b_cmd_poz where "
                                               "data_crono = '%1'")
                                    .arg(dataCrono));
        // With no lines the aggregate is read as an empty string; splitting that would give one
        // empty item, so it is turned into an empty list instead.
        return l.isEmpty() ? QStringList() : l.split(QStringLiteral("; "));
    }
    // The dataset's rows in its own order, each as article and quantity; shortText writes a null
    // quantity as "-" and a large one in exponent form, such as "1e+09" for 1000000000.
    QStringList gridLines() {
        QStringList out;
        for (int r = 0; r < lines()->rowCount(); ++r)
            out << lines()->value(r, lines()->fieldIndex("articol")).toString() + " " +
                       shortText(lines()->value(r, lines()->fieldIndex("cant")));
        return out;
    }

    // Showing is what reads the orders: listsKeptBetweenShowings shows that later shows keep the
    // rows read the first time.
    void showOrders() {
        frmComenzi->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmComenzi));
    }
    // The navigator's insert command of the orders grid; returns the new order's key.
    QString newOrder() {
        // The navigator's insert saves the new order at once and puts it on top as the current
        // row, so the key read just after is the new order's.
        QTest::mouseClick(navButton(frmComenzi->cxGrid1, "navInsert"), Qt::LeftButton);
        return currentOrderKey();
    }
    // A line typed into the lines grid after the navigator's append command.
    bool typeLine(const QString& articol, const QString& cant) {
        // Append, then the article, then the quantity, then post; the result is the post's, and on
        // a refusal the typed row stays in Insert state for the caller to check or correct.
        QTest::mouseClick(navButton(frmComenzi->cxGrid2, "navAppend"), Qt::LeftButton);
        typeCell(frmComenzi->cxGrid2, "articol", articol);
        typeCell(frmComenzi->cxGrid2, "cant", cant);
        return frmComenzi->cxGrid2->post();
    }

    // Tabs 0 to 5 follow the search's page order: three with one row per article, then three with
    // one row per warehouse (magazie_sursa), as searchRunsItsTabsQuery_data lists them.
    TfrmCautaArticolB2B::Tab& tab(int i) { return frmCautaArticolB2B->tabs[i]; }
    // The button runs only its own tab's query; the other five stay closed.
    void search(int i) { tab(i).search->click(); }
    // Searches the tab if needed, puts its cursor on the first row of the article and picks it.
    void pick(int i, const QString& articol, const QString& quantity = {}) {
        // A tab already searched is not searched again, so an earlier result, or a query run under
        // another partner, is reused.
        if (!tab(i).query->isOpen())
            search(i);
        // locate gives the first dataset row holding the article, or a negative value when none
        // does, which the check below turns into a failure.
        const int row = tab(i).query->locate(QStringLiteral("articol"), articol);
        QVERIFY(row >= 0);
        clickRow(tab(i).grid, row);
        // The default argument is a null QString, meaning "leave the box as it is"; an empty but
        // non-null string would still be typed, clearing the box.
        if (!quantity.isNull())
            tab(i).quantity->findChild<QLineEdit*>()->setText(quantity);
        tab(i).select->click();
    }

    // Runs the import button; while the import window is up, `inside` acts in it, then the
    // window is closed. Returns whether the window was shown.
    bool importLines(const std::function<void()>& inside = {}) {
        // Set only from inside the timer, which runs once the import window's own event loop runs,
        // so true means the window really opened.
        bool shownUp = false;
        // A zero timer fires at the next pass of an event loop: the modal window's loop when the
        // button opens it, or the processEvents below when it does not. Its context object drops
        // the call if the import window is destroyed first.
        QTimer::singleShot(0, frmImportCmdcPoz, [&] {
            shownUp = frmImportCmdcPoz->isVisible();
            if (inside)
                inside();
            // Closing the window is what ends the button's handling; the lines chosen in the
            // window are written to the order only after it closes, as
            // importRefusedLineLeavesTheOrderAsItWas relies on.
            frmImportCmdcPoz->reject();
        });
        frmComenzi->btnImpCmdcPoz->click();
        // A window never shown leaves the timer pending: let it run now, harmlessly.
        QCoreApplication::processEvents();
        return shownUp;
    }

    // Pastes `text` through the clipboard in the import window opened from the orders screen.
    bool pasteLines(const QString& text) {
        // The clipboard is filled inside the window, just before its paste button, so nothing else
        // can change it in between; the text is the tab-separated range a spreadsheet copies.
        return importLines([&] {
            QGuiApplication::clipboard()->setText(text);
            frmImportCmdcPoz->btnLipeste->click();
        });
    }

    // The screens on `settings`, as after the dealer's login.
    void makeScreens(const jov::session::Settings& settings);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // orders screen
    void captions_data();
    void captions();
    void newOrderIsSavedAtInsert();
    void newOrderRefusedLeavesNoRow();
    void valuesAndFootersFollowEverySave();
    void refusedLineKeepsWhatWasTyped_data();
    void refusedLineKeepsWhatWasTyped();
    void finalisingTwice();
    void finalisingRefused();
    void withdrawingAnOpenOrder();
    void withdrawingAFinalisedOrder();
    void withdrawingAnOrderTakenOver();
    void deletingOrders();
    void orderButtonsActOnAShownOrder();
    void noCurrentOrder();
    void importRefusedWhileTheOrderHasLines();
    void importWithoutCleanRowsAddsNothing_data();
    void importWithoutCleanRowsAddsNothing();
    void importCopiesEveryRow();
    void importRefusedLineLeavesTheOrderAsItWas();
    void importQuantityOutOfBoundsRefused();
    void listsKeptBetweenShowings();
    void quantityOutOfBounds_data();
    void quantityOutOfBounds();
    void overflowingLineFromAnotherWriterCanBeDeleted();
    void linesWithoutAKeyAreReadOnly();
    void serverStopShowsNoLinesOfAnotherOrder();
    void pastedRangeImportedIntoOrder();
    void pasteWithBadLinesWritesNothing();
    void repeatOrder_data();
    void repeatOrder();
    void repeatWithAnArticleGone();
    void repeatAllOrNothing();

    // article search
    void searchRunsItsTabsQuery_data();
    void searchRunsItsTabsQuery();
    void textsGroupByCaseOnWarehouseTabs_data();
    void textsGroupByCaseOnWarehouseTabs();
    void sameArticleTwice();
    void pickGoesToTheOrderCurrentAtTheClick();
    void pickRefusedByTheDatabase();
    void quantityBoxText_data();
    void quantityBoxText();
    void pickWithoutARowIsRefused_data();
    void pickWithoutARowIsRefused();
    void searchKeepsItsRowsBetweenShowings();
    void searchFailureLeavesTheTabEmpty();
    void pickBeforeTheOrdersAreRead();
    void pickAfterTheOrdersScreenIsGone();
};

void TestOrders::initTestCase() {
    // main sets LC_ALL before QApplication is made, so the default locale must come out Romanian;
    // every footer and pasted quantity below depends on comma decimals and dot thousands, such as
    // "10.020,00".
    QCOMPARE(QLocale().name(), QStringLiteral("ro_RO"));
    useScriptedServices();
}

void TestOrders::init() {
    // Each case gets a new company database with kFixture applied, so keys, counts and stock below
    // start from the fixture alone.
    freshCompany({kFixture});
    // The screens are made on the shared test server's settings;
    // serverStopShowsNoLinesOfAnotherOrder logs out and remakes them on a private server instead.
    makeScreens(testdb::sessionSettings(db));
}

void TestOrders::makeScreens(const jov::session::Settings& settings) {
    // Logs in as the dealer PTEST, the user and the company before any screen is made, since the
    // screens read the session when they are built.
    logIn(settings, {kPartner, kUser, kCompany});
    make(frmComenzi);
    make(frmCautaArticolB2B);
    make(frmImportCmdcPoz);
    // Anything the screens reported while being made is cleared, so a check such as ui.shown being
    // empty counts only what the test itself did.
    ui = {};
}

void TestOrders::cleanup() {
    // Ends the session made in init or in makeScreens, so the next case can log in again.
    logOut();
}

// --- orders screen -----------------------------------------------------------------------

void TestOrders::captions_data() {
    // The object name of a grid, looked up first on the orders screen and then on the search
    // screen.
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QStringList>("captions");
    // The orders grid's captions are field-like names rather than words, while the lines grid
    // shows its field names as captions.
    QTest::newRow("orders") << "cxGrid1"
                            << QStringList{"dataComanda", "user",     "dataFinalizare",
                                           "dataCmdJOV",  "nrCmdJOV", "dataInchidereJOV",
                                           "emitentJOV"};
    QTest::newRow("lines") << "cxGrid2" << QStringList{"articol",     "cant",       "um",
                                                       "pret_moneda", "moneda",     "val_fara_tva",
                                                       "val_tva",     "val_cu_tva", "proc_tva"};
    // Search grids share the leading article and quantity captions and the trailing price,
    // currency, discount, producer and barcode ones.
    const QStringList head{"Articol", "Cantitate"};
    const QStringList tail{"PretLei",           "PretMoneda", "Moneda",
                           "GrArticolPret",     "%Discount",  "Producator",
                           "CodBareEchivalente"};
    // The three search grids without a warehouse column.
    for (const char* g : {"cxGrid1DBTableView1", "cxGridDBTableView1", "cxGridDBTableView2"})
        QTest::newRow(g) << g << head + tail;
    // The three search grids with one: "Magazie" sits right after the quantity.
    for (const char* g : {"cxGrid4DBTableView1", "cxGrid5DBTableView1", "cxGrid6DBTableView1"})
        QTest::newRow(g) << g << head + QStringList{"Magazie"} + tail;
}

void TestOrders::captions() {
    QFETCH(QString, grid);
    QFETCH(QStringList, captions);
    // findChild matches by object name among all descendants, so a grid nested in tabs or panels
    // is still found.
    auto* g = frmComenzi->findChild<DataGrid*>(grid);
    if (!g)
        g = frmCautaArticolB2B->findChild<DataGrid*>(grid);
    QVERIFY(g);
    QStringList got;
    // Reads the model's captions, not field names, so a renamed caption fails here even when the
    // field is unchanged.
    for (int c = 0; c < g->model()->columnCount(); ++c)
        got << g->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(got, captions);
}

void TestOrders::newOrderIsSavedAtInsert() {
    showOrders();
    // A fresh company has no orders for the dealer.
    QCOMPARE(orders()->rowCount(), 0);
    const QString first = newOrder();
    // Nothing at all was reported: no error, message or question.
    QCOMPARE(ui.shown, QStringList());
    // The insert is posted at once; the row is not left in Insert state waiting for more input.
    QCOMPARE(orders()->state(), Dataset::State::Browse);
    QCOMPARE(orders()->rowCount(), 1);
    // The row shows the key the database gave, to the microsecond.
    QCOMPARE(first, value("select data_crono::text from b2b_cmd where partener = 'PTEST'"));
    QCOMPARE(value("select user_ext || '/' || coalesce(data_finalizare::text, '-') from b2b_cmd "
                   "where partener = 'PTEST'"),
             kUser + "/-");
    QCOMPARE(orders()->asString("user_ext"), kUser);
    QCOMPARE(orders()->asString("partener"), kPartner);
    QVERIFY(lines()->isOpen());
    QCOMPARE(lines()->rowCount(), 0);

    // A second one comes on top, newest first, and is the current order.
    const QString second = newOrder();
    // Keys are insert times, so the later order's key compares greater as text.
    QVERIFY(second > first);
    QCOMPARE(count("select count(*) from b2b_cmd where partener = 'PTEST'"), 2);
    // Newest first: the second order sits on row 0 and is the current one.
    QCOMPARE(orders()->currentRow(), 0);
    QCOMPARE(shown(frmComenzi->cxGrid1, 0, "user_ext"), kUser);
    // After a re-read from the server the newest order is still on top.
    QVERIFY(frmComenzi->cxGrid1->refresh());
    QCOMPARE(QString::fromUtf8(orders()->rawText(0, orders()->fieldIndex("data_crono"))), second);
}

void TestOrders::newOrderRefusedLeavesNoRow() {
    // A trigger that refuses every new order, so the navigator's insert fails at the database.
    testdb::adminExec(db, "create function test_refuz() returns trigger language plpgsql as $$ "
                          "begin raise exception 'Comenzi noi oprite'; end $$;"
                          "create trigger test_refuz before insert on b2b_cmd for each row "
                          "execute function test_refuz();");
    showOrders();
    newOrder();
    // The screen shows the database's own message as the error, with nothing added.
    QCOMPARE(ui.errors, QStringList{"Comenzi noi oprite"});
    QCOMPARE(orders()->state(), Dataset::State::Browse);
    // The refused insert leaves no empty row behind in the dataset or the grid.
    QCOMPARE(orders()->rowCount(), 0);
    QCOMPARE(frmComenzi->cxGrid1->recordCount(), 0);
}

void TestOrders::valuesAndFootersFollowEverySave() {
    showOrders();
    const QString key = newOrder();
    DataGrid* g = frmComenzi->cxGrid2;

    // 2 x 10.00 at 19 %: 20.00 without VAT, 3.80 VAT, 23.80 with it.
    QVERIFY(typeLine("TST-10", "2"));
    QCOMPARE(ui.shown, QStringList());
    QCOMPARE(lines()->rowCount(), 1);
    // The dealer's price comes from the fixture's pret_vanz_lei of 10 for TST-10 in lei.
    QCOMPARE(lines()->value("pret_pp_mon").toDouble(), 10.0);
    QCOMPARE(lines()->asString("moneda"), QStringLiteral("LEI"));
    QCOMPARE(lines()->asString("um"), QStringLiteral("BUC"));
    QCOMPARE(lines()->value("proc_tva").toDouble(), 19.0);
    QCOMPARE(lines()->value("val_fara_tva").toDouble(), 20.0);
    QCOMPARE(lines()->value("val_tva").toDouble(), 3.8);
    QCOMPARE(lines()->value("val_cu_tva").toDouble(), 23.8);
    // Footers are formatted in the Romanian locale: two decimals after a comma.
    QCOMPARE(g->footerText("val_fara_tva"), QStringLiteral("20,00"));
    QCOMPARE(g->footerText("val_tva"), QStringLiteral("3,80"));
    QCOMPARE(g->footerText("val_cu_tva"), QStringLiteral("23,80"));

    // A second line, with thousands (200 x 50.00); one without a price adds nothing to the sums.
    QVERIFY(typeLine("TST-STOC", "200"));
    QVERIFY(typeLine("TST-NOPRET", "3"));
    QCOMPARE(ui.shown, QStringList());
    QCOMPARE(dbLines(key), (QStringList{"TST-10 2", "TST-NOPRET 3", "TST-STOC 200"}));
    // Thousands are grouped with dots, as the Romanian format writes them.
    QCOMPARE(g->footerText("val_fara_tva"), QStringLiteral("10.020,00"));
    QCOMPARE(g->footerText("val_tva"), QStringLiteral("1.903,80"));
    QCOMPARE(g->footerText("val_cu_tva"), QStringLiteral("11.923,80"));
    const int noPrice = lines()->locate("articol", "TST-NOPRET");
    // A line without a price keeps null price and values, and the footer sums skip it instead of
    // counting zero.
    QVERIFY(lines()->isNull(noPrice, lines()->fieldIndex("pret_pp_mon")));
    QVERIFY(lines()->isNull(noPrice, lines()->fieldIndex("val_cu_tva")));

    // A changed quantity is saved, and the values and sums follow it.
    clickRow(g, lines()->locate("articol", "TST-NOPRET"));
    // Picks the line by its quantity 200.0 compared as a double.
    clickRow(g, lines()->locate("cant", 200.0));
    typeCell(g, "cant", "1");
    QVERIFY(g->post());
    // TST-STOC now 1 x 50.00: 59.50 with VAT, plus 23.80 for TST-10 and nothing for the unpriced
    // line gives 83.30.
    QCOMPARE(dbLines(key), (QStringList{"TST-10 2", "TST-NOPRET 3", "TST-STOC 1"}));
    QCOMPARE(g->footerText("val_cu_tva"), QStringLiteral("83,30"));

    // The computed columns take no typing; the server computes them again at each save.
    for (const char* computed :
         {"um", "pret_pp_mon", "moneda", "val_fara_tva", "val_tva", "val_cu_tva", "proc_tva"}) {
        // The view's current row is mapped through the model to check the flags of each computed
        // cell on the line being edited.
        const QModelIndex cell =
            g->model()->index(g->view()->currentIndex().row(), g->model()->columnOf(computed));
        QVERIFY2(!(g->model()->flags(cell) & Qt::ItemIsEditable), computed);
    }
    // 3 x 50.00 = 150.00 net, 28.50 VAT, 178.50 in all; with TST-10's 23.80 the footer reads
    // 202.30.
    typeCell(g, "cant", "3");
    QVERIFY(g->post());
    QCOMPARE(lines()->value("val_cu_tva").toDouble(), 178.5);
    QCOMPARE(g->footerText("val_cu_tva"), QStringLiteral("202,30"));

    // Deleting a line after the question.
    ui.answers << true;
    // The queued true answers the delete question; without it the delete would not go ahead.
    QVERIFY(g->deleteRecord());
    QCOMPARE(ui.questions, QStringList{"Delete record?"});
    QCOMPARE(dbLines(key), (QStringList{"TST-10 2", "TST-NOPRET 3"}));
    // Left are TST-10's 23.80 and the unpriced line, which adds nothing.
    QCOMPARE(g->footerText("val_cu_tva"), QStringLiteral("23,80"));
}

void TestOrders::refusedLineKeepsWhatWasTyped_data() {
    QTest::addColumn<QString>("articol");
    QTest::addColumn<QString>("cant");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown article") << "NU-EXISTA"
                                     << "2"
                                     << "Articolul \"NU-EXISTA\" nu exista";
    QTest::newRow("no article") << ""
                                << "2"
                                << "Field 'articol' must have a value";
    QTest::newRow("no quantity") << "TST-10"
                                 << ""
                                 << "Field 'cant' must have a value";
}

void TestOrders::refusedLineKeepsWhatWasTyped() {
    QFETCH(QString, articol);
    QFETCH(QString, cant);
    QFETCH(QString, error);
    showOrders();
    const QString key = newOrder();
    DataGrid* g = frmComenzi->cxGrid2;
    // typeLine returns post's result, so false means the row was refused.
    QVERIFY(!typeLine(articol, cant));
    QCOMPARE(ui.errors, QStringList{error});
    // The refused row stays in Insert with what was typed, so the user can correct it instead of
    // typing it again.
    QCOMPARE(lines()->state(), Dataset::State::Insert);
    QCOMPARE(lines()->rowCount(), 1);
    QCOMPARE(shown(g, 0, "articol"), articol);
    QCOMPARE(lines()->asString("articol"), articol);
    // An empty quantity is held as null, which shortText shows as "-".
    QCOMPARE(shortText(lines()->value("cant")), cant.isEmpty() ? QStringLiteral("-") : cant);
    QCOMPARE(dbLines(key), QStringList());

    // Corrected, the same row is saved.
    typeCell(g, "articol", "TST-10");
    typeCell(g, "cant", "2");
    QVERIFY(g->post());
    QCOMPARE(dbLines(key), QStringList{"TST-10 2"});
    QCOMPARE(lines()->value("val_cu_tva").toDouble(), 23.8);
}

void TestOrders::finalisingTwice() {
    showOrders();
    const QString key = newOrder();
    QVERIFY(typeLine("TST-10", "2"));
    // Taken before the click so the stamp can be checked to fall between this moment and the
    // check.
    const QDateTime before = QDateTime::currentDateTime();
    frmComenzi->cxButton1->click();
    QCOMPARE(ui.shown, QStringList());
    QCOMPARE(orders()->state(), Dataset::State::Browse);

    // Stamped with the client's clock, as stored.
    const QString stored =
        value("select to_char(data_finalizare, 'YYYY-MM-DD HH24:MI:SS.MS') from b2b_cmd where "
              "partener = 'PTEST'");
    const QDateTime stamped = orders()->value("data_finalizare").toDateTime();
    // The stored time, cut to milliseconds by to_char, matches the dataset's stamp to the
    // millisecond.
    QCOMPARE(stamped.toString("yyyy-MM-dd HH:mm:ss.zzz"), stored);
    // One millisecond of slack is allowed at the lower end.
    QVERIFY(stamped >= before.addMSecs(-1) && stamped <= QDateTime::currentDateTime());

    // The database linked the ERP order document; the row read back after the save shows it.
    const QString doc = value("select to_char(data_doc, 'YYYY-MM-DD') || ' ' || tip_doc || ' ' "
                              "|| nr_doc from b2b_cmd where partener = 'PTEST'");
    // doc reads "date type number": section 0 is the date, section 1 the type, and section(' ', 2)
    // the number through to the end.
    QCOMPARE(doc.section(' ', 1, 1), QStringLiteral("CmdB2B"));
    QCOMPARE(count(QStringLiteral("select count(*) from doc where tip_doc = 'CmdB2B' and nr_doc "
                                  "= '%1'")
                       .arg(doc.section(' ', 2))),
             1);
    QCOMPARE(orders()->asString("nr_doc"), doc.section(' ', 2));
    QCOMPARE(orders()->value("data_doc").toDate().toString("yyyy-MM-dd"), doc.section(' ', 0, 0));
    QCOMPARE(shown(frmComenzi->cxGrid1, 0, "nr_doc"), doc.section(' ', 2));
    QVERIFY(!shown(frmComenzi->cxGrid1, 0, "data_doc").isEmpty());
    QVERIFY(!shown(frmComenzi->cxGrid1, 0, "data_finalizare").isEmpty());

    // The second time is refused and the stored time stays.
    frmComenzi->cxButton1->click();
    // A second finalising is refused with this message and leaves data_finalizare as first stored.
    QCOMPARE(ui.errors, QStringList{"Comanda deja finalizata"});
    QCOMPARE(value("select to_char(data_finalizare, 'YYYY-MM-DD HH24:MI:SS.MS') from b2b_cmd "
                   "where partener = 'PTEST'"),
             stored);
    QCOMPARE(orders()->state(), Dataset::State::Browse);
    QCOMPARE(currentOrderKey(), key);
}

void TestOrders::finalisingRefused() {
    // The trigger refuses only an update that sets data_finalizare, so the order itself can still
    // be made.
    testdb::adminExec(db, "create function test_refuz() returns trigger language plpgsql as $$ "
                          "begin if new.data_finalizare is not null then raise exception "
                          "'Finalizare oprita'; end if; return new; end $$;"
                          "create trigger test_refuz before update on b2b_cmd for each row "
                          "execute function test_refuz();");
    showOrders();
    newOrder();
    frmComenzi->cxButton1->click();
    QCOMPARE(ui.errors, QStringList{"Finalizare oprita"});
    // The edit is cancelled: the row shows its previous values.
    QCOMPARE(orders()->state(), Dataset::State::Browse);
    // The cancelled edit leaves data_finalizare null in the dataset, in the grid and in the
    // database.
    QVERIFY(orders()->isNull("data_finalizare"));
    QVERIFY(shown(frmComenzi->cxGrid1, 0, "data_finalizare").isEmpty());
    QCOMPARE(value("select coalesce(data_finalizare::text, '-') from b2b_cmd where partener = "
                   "'PTEST'"),
             QStringLiteral("-"));
}

void TestOrders::withdrawingAnOpenOrder() {
    showOrders();
    newOrder();
    frmComenzi->cxButton2->click();
    // Withdrawing an order that was never finalised is a message, not an error, and changes
    // nothing.
    QCOMPARE(ui.messages, QStringList{"Comanda a fost deja deschisa pentru preluare date"});
    QCOMPARE(ui.errors, QStringList());
    QCOMPARE(orders()->state(), Dataset::State::Browse);
    QVERIFY(orders()->isNull("data_finalizare"));
}

void TestOrders::withdrawingAFinalisedOrder() {
    showOrders();
    newOrder();
    QVERIFY(typeLine("TST-10", "2"));
    frmComenzi->cxButton1->click();
    const QString nr = orders()->asString("nr_doc");
    QVERIFY(!nr.isEmpty());

    frmComenzi->cxButton2->click();
    QCOMPARE(ui.shown, QStringList());
    QCOMPARE(orders()->state(), Dataset::State::Browse);
    QVERIFY(orders()->isNull("data_finalizare"));
    // The database removed the link to the ERP document during the withdrawal, and the screen
    // shows the row as read back.
    QVERIFY(orders()->isNull("nr_doc")); // unlinked by the database, read back
    QVERIFY(shown(frmComenzi->cxGrid1, 0, "nr_doc").isEmpty());
    QCOMPARE(value("select coalesce(data_finalizare::text, '-') || coalesce(nr_doc, '-') "
                   "from b2b_cmd where partener = 'PTEST'"),
             QStringLiteral("--"));
    // The ERP order document itself is gone as well.
    QCOMPARE(count(QStringLiteral("select count(*) from doc where tip_doc = 'CmdB2B' and "
                                  "nr_doc = '%1'")
                       .arg(nr)),
             0);
    // Open again, its lines can change.
    QVERIFY(typeLine("TST-STOC", "1"));
    QCOMPARE(ui.shown, QStringList());
}

void TestOrders::withdrawingAnOrderTakenOver() {
    showOrders();
    newOrder();
    QVERIFY(typeLine("TST-10", "2"));
    frmComenzi->cxButton1->click();
    const QDateTime finalised = orders()->value("data_finalizare").toDateTime();
    const QString nr = orders()->asString("nr_doc");
    // An ERP operator takes the document over after the screen last read the order.
    testdb::adminExec(db, QStringLiteral("update doc set emitent = 'JOV' where tip_doc = "
                                         "'CmdB2B' and nr_doc = '%1'")
                              .arg(nr));
    QVERIFY(orders()->isNull("emitent"));

    frmComenzi->cxButton2->click();
    // The withdrawal re-reads the order first and refuses once the ERP document has an emitent.
    QCOMPARE(ui.errors,
             QStringList{"Comanda a fost preluata in ERP si nu mai poate fi redeschisa"});
    // Back to its previous values, as re-read just before the withdrawal.
    QCOMPARE(orders()->state(), Dataset::State::Browse);
    QCOMPARE(orders()->value("data_finalizare").toDateTime(), finalised);
    QCOMPARE(orders()->asString("nr_doc"), nr);
    QCOMPARE(orders()->asString("emitent"), QStringLiteral("JOV"));
    QCOMPARE(shown(frmComenzi->cxGrid1, 0, "emitent"), QStringLiteral("JOV"));
    QCOMPARE(value("select nr_doc from b2b_cmd where partener = 'PTEST' and data_finalizare is "
                   "not null"),
             nr);
}

// The finalised order is made first, so the open one is newer and sits on top as the current row
// when the delete is clicked.
void TestOrders::deletingOrders() {
    showOrders();
    const QString finalised = newOrder();
    QVERIFY(typeLine("TST-10", "2"));
    frmComenzi->cxButton1->click();
    const QString open = newOrder();
    QVERIFY(typeLine("TST-10", "1"));
    DataGrid* g = frmComenzi->cxGrid1;

    // An open order goes with its lines, after the question.
    ui.answers << true;
    QTest::mouseClick(navButton(g, "navDelete"), Qt::LeftButton);
    QCOMPARE(ui.questions, QStringList{"Delete record?"});
    QCOMPARE(ui.errors, QStringList());
    // The open order and its lines go; the finalised one becomes current and its line is shown.
    QCOMPARE(count("select count(*) from b2b_cmd where partener = 'PTEST'"), 1);
    QCOMPARE(dbLines(open), QStringList());
    QCOMPARE(orders()->rowCount(), 1);
    QCOMPARE(currentOrderKey(), finalised);
    QCOMPARE(gridLines(), QStringList{"TST-10 2"});

    // The database keeps a finalised one.
    ui = {};
    ui.answers << true;
    QTest::mouseClick(navButton(g, "navDelete"), Qt::LeftButton);
    // The database refuses deleting a finalised order, and the screen shows its message unchanged.
    QCOMPARE(ui.errors, QStringList{"Comanda este finalizata si nu poate fi stearsa; anulati "
                                    "intai finalizarea"});
    QCOMPARE(orders()->rowCount(), 1);
    QCOMPARE(orders()->state(), Dataset::State::Browse);
    QCOMPARE(dbLines(finalised), QStringList{"TST-10 2"});
}

void TestOrders::orderButtonsActOnAShownOrder() {
    showOrders();
    newOrder();
    QVERIFY(typeLine("TST-10", "2"));
    frmComenzi->cxButton1->click();
    newOrder();
    // Typing in the filter row hides every order, while the dataset keeps a current row the user
    // cannot see.
    QTest::keyClicks(frmComenzi->cxGrid1->filterEditor("user_ext"), "nimeni");
    QCOMPARE(frmComenzi->cxGrid1->recordCount(), 0);
    frmComenzi->cxButton1->click();
    frmComenzi->cxButton2->click();
    // Finalise, withdraw and import each refuse with kNoOrder, so the three errors come in that
    // order.
    QVERIFY(!importLines());
    QCOMPARE(ui.errors, (QStringList{kNoOrder, kNoOrder, kNoOrder}));
    // Only the order finalised before the filter went on is finalised.
    QCOMPARE(count("select count(*) from b2b_cmd where partener = 'PTEST' and data_finalizare is "
                   "not null"),
             1);
    // Shown again, the order is acted on.
    frmComenzi->cxGrid1->clearFilter();
    ui = {};
    frmComenzi->cxButton1->click();
    QCOMPARE(ui.shown, QStringList());
    QCOMPARE(count("select count(*) from b2b_cmd where partener = 'PTEST' and data_finalizare is "
                   "not null"),
             2);
}

void TestOrders::noCurrentOrder() {
    showOrders();
    QCOMPARE(orders()->rowCount(), 0);
    frmComenzi->cxButton1->click();
    frmComenzi->cxButton2->click();
    QCOMPARE(ui.errors, (QStringList{kNoOrder, kNoOrder}));
    ui = {};
    QVERIFY(!importLines());
    QCOMPARE(ui.errors, QStringList{kNoOrder});

    // A pick has no order to go to: the line gets no order and is dropped.
    ui = {};
    // The search can be used without the orders grid having a row: the line is made with no order
    // key and refused.
    pick(2, "TST-10", "4");
    QCOMPARE(ui.errors, QStringList{"Field 'data_crono' must have a value"});
    QCOMPARE(lines()->rowCount(), 0);
    QCOMPARE(lines()->state(), Dataset::State::Browse);
    // The quantity box goes back to 1 even though the line was dropped.
    QCOMPARE(tab(2).quantity->value(), 1);
    QCOMPARE(count("select count(*) from b2b_cmd_poz join b2b_cmd using (data_crono) where "
                   "partener = 'PTEST'"),
             0);
}

void TestOrders::importRefusedWhileTheOrderHasLines() {
    showOrders();
    newOrder();
    QVERIFY(typeLine("TST-10", "1"));
    QVERIFY(!importLines());
    // Shown as a message rather than an error, and the import window does not open.
    QCOMPARE(ui.messages, QStringList{"Aveti deja pozitii in comanda, stergeti-le"});
    QCOMPARE(ui.errors, QStringList());
    QCOMPARE(lines()->rowCount(), 1);

    // Without the line, the import window opens.
    ui = {};
    // Answers the delete question for the one line.
    ui.answers << true;
    QVERIFY(frmComenzi->cxGrid2->deleteRecord());
    QVERIFY(importLines());
    QCOMPARE(ui.messages, QStringList());
}

void TestOrders::importWithoutCleanRowsAddsNothing_data() {
    // Empty means the window is closed without loading a workbook.
    QTest::addColumn<QString>("file"); // empty: closed without importing
    QTest::newRow("closed at once") << "";
    QTest::newRow("rows with errors") << "mixed.xlsx";
    QTest::newRow("load refused") << "duplicate.xlsx";
    QTest::newRow("header only") << "header_only.xlsx";
}

void TestOrders::importWithoutCleanRowsAddsNothing() {
    QFETCH(QString, file);
    showOrders();
    const QString key = newOrder();
    QVERIFY(importLines([&] {
        if (!file.isEmpty()) {
            // The file dialog's answer is queued before the load button asks for it.
            ui.openChoices << workbook(file);
            frmImportCmdcPoz->btnImpFisier->click();
        }
    }));
    // vExistaErr is expected true for every row except the workbook with only a header, including
    // a window closed with nothing loaded.
    QCOMPARE(frmImportCmdcPoz->vExistaErr, file != "header_only.xlsx");
    QCOMPARE(ui.messages, QStringList());
    // The refused load reports an error of its own, so errors are checked only for the other rows.
    if (file != "duplicate.xlsx")
        QCOMPARE(ui.errors, QStringList());
    QCOMPARE(lines()->rowCount(), 0);
    QCOMPARE(lines()->state(), Dataset::State::Browse);
    QCOMPARE(dbLines(key), QStringList());
}

// second.xlsx holds the barcodes of TST-E, TST-F and TST-I; quantities 0 and -4 are accepted as
// they are.
void TestOrders::importCopiesEveryRow() {
    showOrders();
    const QString key = newOrder();
    QVERIFY(importLines([&] {
        ui.openChoices << workbook("second.xlsx");
        frmImportCmdcPoz->btnImpFisier->click();
    }));
    QCOMPARE(ui.shown, QStringList());
    QVERIFY(!frmImportCmdcPoz->vExistaErr);
    QStringList expected{"TST-E 0", "TST-F -4", "TST-I 1.5"};
    QStringList got = dbLines(key);
    // Sorted again here by code point, so the comparison does not hang on the database's
    // collation.
    got.sort();
    QCOMPARE(got, expected);
    QCOMPARE(gridLines(), expected); // ordered by article
    QCOMPARE(lines()->currentRow(), 0);
    QCOMPARE(lines()->state(), Dataset::State::Browse);
}

void TestOrders::importRefusedLineLeavesTheOrderAsItWas() {
    showOrders();
    const QString key = newOrder();
    // Filled inside the window from the import's third row, zero-based row 2.
    QString third; // the third row of the import, which the database refuses
    QVERIFY(importLines([&] {
        ui.openChoices << workbook("second.xlsx");
        frmImportCmdcPoz->btnImpFisier->click();
        Dataset* rows = frmImportCmdcPoz->dsTempImportB2B;
        QCOMPARE(rows->rowCount(), 3);
        const QString articol = rows->value(2, rows->fieldIndex("articol")).toString();
        third = QStringLiteral("Pozitia 3 din import: cod bare %1, articol %2, cant %3")
                    .arg(rows->value(2, rows->fieldIndex("cod_bare")).toString(), articol,
                         QString::fromUtf8(rows->rawText(2, rows->fieldIndex("cant"))));
        // The trigger is made after the workbook is loaded but before the window closes, so it is
        // in place when the lines are written.
        testdb::adminExec(
            db, QStringLiteral("create function test_refuz() returns trigger language plpgsql "
                               "as $$ begin if new.articol = '%1' then raise exception "
                               "'Articol refuzat'; end if; return new; end $$;"
                               "create trigger test_refuz before insert on b2b_cmd_poz for each "
                               "row execute function test_refuz();")
                    .arg(articol));
    }));
    // Nothing of the import is kept, and the message names the line.
    QCOMPARE(ui.errors, QStringList{"Articol refuzat\n" + third});
    QCOMPARE(dbLines(key), QStringList());
    QCOMPARE(gridLines(), QStringList());
    QCOMPARE(lines()->state(), Dataset::State::Browse);

    // The order still takes an import once the database accepts its lines.
    testdb::adminExec(db, "drop trigger test_refuz on b2b_cmd_poz");
    ui = {};
    QVERIFY(importLines([&] {
        ui.openChoices << workbook("second.xlsx");
        frmImportCmdcPoz->btnImpFisier->click();
    }));
    QCOMPARE(ui.errors, QStringList());
    QCOMPARE(gridLines(), (QStringList{"TST-E 0", "TST-F -4", "TST-I 1.5"}));
}

// A quantity beyond what a line can hold, changed in the import window, is refused before
// anything is written, naming its line, as when it is typed.
void TestOrders::importQuantityOutOfBoundsRefused() {
    showOrders();
    const QString key = newOrder();
    QString second;
    QVERIFY(importLines([&] {
        ui.openChoices << workbook("second.xlsx");
        frmImportCmdcPoz->btnImpFisier->click();
        Dataset* rows = frmImportCmdcPoz->dsTempImportB2B;
        QCOMPARE(rows->rowCount(), 3);
        // Row 1, the second import row, gets 5e9, beyond the bound of 1000000000 in absolute
        // value.
        rows->setCurrentRow(1);
        rows->edit();
        rows->setValue(QStringLiteral("cant"), 5e9);
        rows->post();
        second = QStringLiteral("Pozitia 2 din import: cod bare %1, articol %2, cant 5000000000")
                     .arg(rows->value(1, rows->fieldIndex("cod_bare")).toString(),
                          rows->value(1, rows->fieldIndex("articol")).toString());
    }));
    QCOMPARE(ui.errors, QStringList{"Cantitatea 5000000000 nu este acceptata: cantitatea unei "
                                    "pozitii este un numar de cel mult 1000000000 in valoare "
                                    "absoluta\n" +
                                    second});
    QCOMPARE(dbLines(key), QStringList());
    QCOMPARE(gridLines(), QStringList());
}

void TestOrders::listsKeptBetweenShowings() {
    showOrders();
    const QString older = newOrder();
    newOrder();
    QVERIFY(typeLine("TST-10", "2"));
    // Newest first, so row 1 is the older order, which then gets a line of its own.
    clickRow(frmComenzi->cxGrid1, 1);
    QCOMPARE(currentOrderKey(), older);
    QVERIFY(typeLine("TST-STOC", "1"));
    frmComenzi->hide();

    // Rows written elsewhere meanwhile are not read at the next show.
    testdb::adminExec(db, "insert into b2b_cmd (partener, user_ext) values ('PTEST', 'altul');"
                          "insert into b2b_cmd_poz (data_crono, articol, cant) select "
                          "min(data_crono), 'TST-10', 9 from b2b_cmd where partener = 'PTEST'");
    // The company name is read at each show even though the rows are not.
    dmCon->glCompany = QStringLiteral("Alta Firma");
    showOrders();
    QCOMPARE(frmComenzi->cxLabel1->text(), QStringLiteral("Comenzi catre Alta Firma"));
    QCOMPARE(orders()->rowCount(), 2);
    QCOMPARE(currentOrderKey(), older);
    // The older order still shows only its own line, not the TST-10 line added meanwhile.
    QCOMPARE(gridLines(), QStringList{"TST-STOC 1"});

    // The navigator's refresh does read them.
    QVERIFY(frmComenzi->cxGrid1->refresh());
    QCOMPARE(orders()->rowCount(), 3);
}

void TestOrders::quantityOutOfBounds_data() {
    QTest::addColumn<QString>("cant");
    // An empty expected text means any refusal is accepted.
    QTest::addColumn<QString>("error"); // empty: any refusal
    const QString tail = QStringLiteral(" nu este acceptata: cantitatea unei pozitii este un "
                                        "numar de cel mult 1000000000 in valoare absoluta");
    // Twenty-seven nines are written in exponent form in the message, as "1e+27".
    QTest::newRow("27 digits") << QString(27, QLatin1Char('9')) << "Cantitatea 1e+27" + tail;
    QTest::newRow("just above") << "1000000001"
                                << "Cantitatea 1000000001" + tail;
    QTest::newRow("negative") << "-1000000001"
                              << "Cantitatea -1000000001" + tail;
    // Beyond what a double holds, the text is refused as a number before any bound is checked.
    QTest::newRow("beyond a double") << "1e400"
                                     << "'1e400' is not a valid floating point value";
    QTest::newRow("infinity") << "inf"
                              << "";
    QTest::newRow("not a number") << "nan"
                                  << "";
}

// A quantity whose values the lines query could not compute is refused before it is saved,
// and the order opens as before; the database holds every other writer to the same bound.
void TestOrders::quantityOutOfBounds() {
    QFETCH(QString, cant);
    QFETCH(QString, error);
    showOrders();
    const QString key = newOrder();
    QVERIFY(typeLine("TST-10", "2"));
    // typeLine returns false, so the refused quantity never reaches the database.
    QVERIFY(!typeLine("TST-STOC", cant));
    QVERIFY(!ui.errors.isEmpty());
    if (!error.isEmpty())
        QCOMPARE(ui.errors.first(), error);
    QCOMPARE(lines()->state(), Dataset::State::Insert); // what was typed stays
    QCOMPARE(lines()->asString("articol"), QStringLiteral("TST-STOC"));
    QCOMPARE(dbLines(key), QStringList{"TST-10 2"});

    // Corrected, the line is saved; the order reads as before.
    ui = {};
    // Exactly the bound is accepted.
    typeCell(frmComenzi->cxGrid2, "cant", "1000000000");
    QVERIFY(frmComenzi->cxGrid2->post());
    QCOMPARE(dbLines(key), (QStringList{"TST-10 2", "TST-STOC 1000000000"}));
    // The navigator's refresh re-reads the orders and the current order's lines.
    QTest::mouseClick(navButton(frmComenzi->cxGrid1, "navRefresh"), Qt::LeftButton);
    QCOMPARE(ui.shown, QStringList());
    // shortText writes 1000000000 as "1e+09".
    QCOMPARE(gridLines(), (QStringList{"TST-10 2", "TST-STOC 1e+09"}));

    // A separate connection stands for another program writing the table directly.
    std::unique_ptr<jov::db::PgConnection> app(testdb::connect(db));
    try {
        // The order's key is passed as the positional parameter $1.
        app->execPositional("insert into b2b_cmd_poz (data_crono, articol, cant) "
                            "values ($1, 'TST-NOPRET', 1e27)",
                            {key});
        QFAIL("the database took the quantity");
    } catch (const jov::db::DbError& e) {
        // 23514 is PostgreSQL's check_violation, so the table's own check refuses the quantity.
        QCOMPARE(e.sqlState(), QStringLiteral("23514"));
    }
}

// A database without the bound, where another program wrote a line beyond it: the order
// still opens, shows the line with its values, and the line can be deleted.
void TestOrders::overflowingLineFromAnotherWriterCanBeDeleted() {
    // Dropping the quantity check lets 1e26 in, and the order is inserted with a fixed key to the
    // microsecond.
    testdb::adminExec(db, "alter table b2b_cmd_poz drop constraint b2b_cmd_poz_cant_check;"
                          "insert into b2b_cmd (data_crono, partener, user_ext) values "
                          "('2025-03-01 10:00:00.123456', 'PTEST', 'ion.test');"
                          "insert into b2b_cmd_poz (data_crono, articol, cant) values "
                          "('2025-03-01 10:00:00.123456', 'TST-10', 2),"
                          "('2025-03-01 10:00:00.123456', 'TST-STOC', 1e26);");
    showOrders();
    QCOMPARE(ui.errors, QStringList());
    QCOMPARE(gridLines(), (QStringList{"TST-10 2", "TST-STOC 1e+26"}));
    // Its values computed without a bound, the VAT added.
    const double net = lines()->value(1, lines()->fieldIndex("val_fara_tva")).toDouble();
    // At 50.00 each, 1e26 units are worth more than 1e26 lei.
    QVERIFY(net > 1e26);
    // QCOMPARE compares doubles with a relative tolerance, which is enough at this size.
    QCOMPARE(lines()->value(1, lines()->fieldIndex("val_cu_tva")).toDouble(),
             net + lines()->value(1, lines()->fieldIndex("val_tva")).toDouble());

    // Lines are ordered by article, so TST-STOC follows TST-10 on row 1.
    QVERIFY(lines()->locate(QStringLiteral("articol"), QStringLiteral("TST-STOC")) == 1);
    lines()->setCurrentRow(1);
    ui.answers << true;
    QVERIFY(frmComenzi->cxGrid2->deleteRecord());
    QCOMPARE(ui.errors, QStringList());
    QCOMPARE(dbLines(currentOrderKey()), QStringList{"TST-10 2"});
    QCOMPARE(gridLines(), QStringList{"TST-10 2"});
}

// A company database whose order lines have no key: the lines are shown and the screen says
// at once that they can only be read; nothing on it offers to change them.
void TestOrders::linesWithoutAKeyAreReadOnly() {
    // With the primary key dropped, lines can no longer be told apart for update or delete.
    testdb::adminExec(db, "insert into b2b_cmd (data_crono, partener, user_ext) values "
                          "('2025-03-01 10:00:00.123456', 'PTEST', 'ion.test');"
                          "insert into b2b_cmd_poz (data_crono, articol, cant) values "
                          "('2025-03-01 10:00:00.123456', 'TST-10', 2);"
                          "alter table b2b_cmd_poz drop constraint b2b_cmd_poz_pkey;");
    showOrders();
    // Announced once at show, before anything is attempted.
    QCOMPARE(ui.messages, QStringList{TfrmComenzi::kLinesReadOnly});
    QCOMPARE(ui.errors, QStringList());
    QCOMPARE(gridLines(), QStringList{"TST-10 2"});
    QCOMPARE(lines()->value("val_cu_tva").toDouble(), 23.8);
    QVERIFY(!frmComenzi->cxGrid2->isEditable());

    ui = {};
    QVERIFY(!importLines());
    QCOMPARE(ui.errors, QStringList{TfrmComenzi::kLinesReadOnly});
    // The search still shows prices and stock; a pick is refused.
    frmComenzi->cxButton3->click();
    QVERIFY(frmCautaArticolB2B->isVisible());
    ui = {};
    pick(2, "TST-STOC", "1");
    QCOMPARE(ui.errors, QStringList{TfrmComenzi::kLinesReadOnly});
    QCOMPARE(gridLines(), QStringList{"TST-10 2"});
    // The two counts are equal only if no TST-STOC line was written.
    QCOMPARE(count("select count(*) from b2b_cmd_poz"), count("select count(*) from b2b_cmd_poz "
                                                              "where articol <> 'TST-STOC'"));
}

// The server goes away while the screen is open: moving to another order shows the
// connection's message and no lines, never the lines of the order left; the row marker is on
// the order moved to. Once the server is back, the next action works. The test has a server
// of its own, since stopping the shared one would break the tests running beside it.
void TestOrders::serverStopShowsNoLinesOfAnotherOrder() {
    // Logs out of the shared server's session before making a server of its own.
    logOut();
    testdb::PrivateServer server;
    server.adminExec(QString::fromUtf8(kFixture));
    jov::session::Settings s;
    // The ERP and the directory both point at the private server, with the same address and login.
    s.erp.host = s.directory.host = QStringLiteral("127.0.0.1");
    s.erp.port = s.directory.port = server.port();
    s.erp.database = server.database();
    s.erp.user = s.directory.user = server.user();
    s.erp.password = s.directory.password = server.password();
    makeScreens(s);

    showOrders();
    const QString a = newOrder();
    QVERIFY(typeLine("TST-10", "2"));
    const QString b = newOrder();
    QVERIFY(typeLine("TST-STOC", "1"));
    QCOMPARE(ui.shown, QStringList());
    DataGrid* g = frmComenzi->cxGrid1;
    // The grid's current row is mapped through the model to a dataset row, so this reads the order
    // under the marker rather than the dataset's current row.
    auto markerOrder = [&] {
        const int r = g->model()->datasetRow(g->view()->currentIndex().row());
        return QString::fromUtf8(orders()->rawText(r, orders()->fieldIndex("data_crono")));
    };

    // With the server stopped, moving the marker must read the lines again and fail.
    server.stop();
    clickRow(g, orders()->locate("data_crono", a.toUtf8()));
    // One error per failed move: the connection's message.
    QCOMPARE(ui.errors.size(), 1);
    QCOMPARE(gridLines(), QStringList());
    // The current order follows the click even though its lines could not be read.
    QCOMPARE(currentOrderKey(), a);
    QCOMPARE(markerOrder(), a);
    // Again, now refused at connecting: libpq's message, read as text.
    clickRow(g, orders()->locate("data_crono", b.toUtf8()));
    QCOMPARE(ui.errors.size(), 2);
    const QString refused = jov::ui::errorBoxText(ui.errors.last());
    // The text is checked for no tab characters and no "?." at its end.
    QVERIFY2(!refused.contains('	') && !refused.endsWith("?."), qPrintable(refused));
    QCOMPARE(gridLines(), QStringList());
    QCOMPARE(markerOrder(), b);
    // The import would not know whether the order has lines: it reads them first.
    QVERIFY(!importLines());
    QCOMPARE(ui.errors.size(), 3);
    QCOMPARE(ui.messages, QStringList());

    // The server is back, and a refresh of the lines grid reads the lines of the current order, b.
    server.start();
    ui = {};
    QTest::mouseClick(navButton(frmComenzi->cxGrid2, "navRefresh"), Qt::LeftButton);
    QCOMPARE(ui.shown, QStringList());
    QCOMPARE(gridLines(), QStringList{"TST-STOC 1"});
    clickRow(g, orders()->locate("data_crono", a.toUtf8()));
    QCOMPARE(ui.shown, QStringList());
    QCOMPARE(gridLines(), QStringList{"TST-10 2"});
    QCOMPARE(markerOrder(), a);
    QVERIFY(!importLines());
    // With the lines read again, the import refuses because the order already has them.
    QCOMPARE(ui.messages, QStringList{"Aveti deja pozitii in comanda, stergeti-le"});
}

// --- pasted lines and repeated orders --------------------------------------------------------

// A range copied from a spreadsheet: tabs, a header, decimal commas.
void TestOrders::pastedRangeImportedIntoOrder() {
    showOrders();
    const QString key = newOrder();
    // The header row is skipped, and "2,5" is read with the Romanian comma as 2.5.
    QVERIFY(pasteLines(QStringLiteral("Cod bare\tCantitate\n5940000000048\t2,5\n"
                                      "5940000000055\t-4\n5940000000086\t1\n")));
    QCOMPARE(ui.shown, QStringList());
    QVERIFY(!frmImportCmdcPoz->vExistaErr);
    const QStringList expected{"TST-E 2.5", "TST-F -4", "TST-I 1"};
    QCOMPARE(dbLines(key), expected);
    QCOMPARE(gridLines(), expected);
    QCOMPARE(lines()->currentRow(), 0);
}

void TestOrders::pasteWithBadLinesWritesNothing() {
    showOrders();
    const QString key = newOrder();
    // Second line: an unknown barcode; third: "abc" as a quantity; the first and last lines are
    // sound.
    QVERIFY(pasteLines(QStringLiteral("5940000000048\t1\n5949999999999\t2\n5940000000055\tabc\n"
                                      "5940000000086\t1\n")));
    QCOMPARE(ui.errors, QStringList());
    // A single message names each refused line by its number, and nothing is written, not even the
    // sound lines.
    QCOMPARE(ui.messages, QStringList{"Linii refuzate din textul lipit: 2\nlinia 2: cod bare "
                                      "inexistent\nlinia 3: cantiate eronata: '"
                                      "abc' is not a valid floating point value"});
    QVERIFY(frmImportCmdcPoz->vExistaErr);
    QCOMPARE(dbLines(key), QStringList());
    QCOMPARE(lines()->rowCount(), 0);
}

void TestOrders::repeatOrder_data() {
    QTest::addColumn<bool>("finalised");
    QTest::addColumn<bool>("filtered"); // the filter row hides the orders of another user
    QTest::newRow("finalised order") << true << false;
    QTest::newRow("open order") << false << false;
    // The filter row shows only orders of kUser, while the repeated order is made by another user.
    QTest::newRow("new order under the filter") << false << true;
}

// A new open order of the partner, by the user logged in now, with the same lines; the old
// order stays as it was.
void TestOrders::repeatOrder() {
    QFETCH(bool, finalised);
    QFETCH(bool, filtered);
    showOrders();
    const QString older = newOrder();
    const QString old = newOrder();
    QVERIFY(typeLine("TST-10", "2"));
    // Typed with a comma, stored as 1.5.
    QVERIFY(typeLine("TST-STOC", "1,5"));
    QVERIFY(typeLine("TST-NOPRET", "3"));
    if (finalised)
        frmComenzi->cxButton1->click();
    const QString oldState =
        value(QStringLiteral("select coalesce(data_finalizare::text, '-') || coalesce(nr_doc, '-') "
                             "from b2b_cmd where data_crono = '%1'")
                  .arg(old));
    if (filtered)
        frmComenzi->cxGrid1->setFilterText(QStringLiteral("user_ext"), kUser);
    QCOMPARE(ui.shown, QStringList());
    // Changing the session's user makes the repeated order's user tell it apart from its source.
    dmCon->glUserExt = QStringLiteral("alt.user");

    frmComenzi->btnRepetaCmd->click();
    QCOMPARE(ui.shown, QStringList());
    const QString made = currentOrderKey();
    QVERIFY(made != old && made != older);
    // The new order ends up as the grid's current record, under the filter as well.
    QVERIFY(frmComenzi->cxGrid1->hasCurrentRecord());
    QCOMPARE(count("select count(*) from b2b_cmd where partener = 'PTEST'"), 3);
    QCOMPARE(value(QStringLiteral("select coalesce(data_finalizare::text, '-') || '/' || user_ext "
                                  "|| '/' || partener from b2b_cmd where data_crono = '%1'")
                       .arg(made)),
             QStringLiteral("-/alt.user/PTEST"));
    const QStringList expected{"TST-10 2", "TST-NOPRET 3", "TST-STOC 1.5"};
    QCOMPARE(dbLines(made), expected);
    QCOMPARE(gridLines(), expected);
    QCOMPARE(lines()->currentRow(), 0);
    // The source order keeps its lines and its finalised state.
    QCOMPARE(dbLines(old), expected);
    QCOMPARE(value(QStringLiteral("select coalesce(data_finalizare::text, '-') || "
                                  "coalesce(nr_doc, '-') from b2b_cmd where data_crono = '%1'")
                       .arg(old)),
             oldState);
    // The oldest order was never touched and has no lines.
    QCOMPARE(dbLines(older), QStringList());
}

// An article that can no longer be ordered is named; the order is made without it only when
// the user agrees.
void TestOrders::repeatWithAnArticleGone() {
    // Added so it can be ordered now and removed from the catalogue later.
    testdb::adminExec(db, "insert into articol (articol, den_articol) values ('TST-GONE', 'x')");
    showOrders();
    const QString onlyGone = newOrder();
    QVERIFY(typeLine("TST-GONE", "1"));
    const QString old = newOrder();
    QVERIFY(typeLine("TST-10", "2"));
    QVERIFY(typeLine("TST-GONE", "5"));
    QVERIFY(typeLine("TST-STOC", "1"));
    // The article leaves the catalogue of a database that does not bind lines to it.
    testdb::adminExec(db, "do $$ declare c text; begin for c in select conname from pg_constraint "
                          "where conrelid = 'b2b_cmd_poz'::regclass and confrelid = "
                          "'articol'::regclass loop execute format('alter table b2b_cmd_poz drop "
                          "constraint %I', c); end loop; end $$;"
                          "delete from articol where articol = 'TST-GONE'");
    const QString question = QStringLiteral("Articole care nu mai pot fi comandate:\n"
                                            "TST-GONE: Articolul \"TST-GONE\" nu exista\n"
                                            "Se face comanda fara ele?");
    ui = {};
    // No answer is queued, so the question is answered no.
    frmComenzi->btnRepetaCmd->click(); // Cancel
    QCOMPARE(ui.questions, QStringList{question});
    QCOMPARE(ui.errors, QStringList());
    // Nothing is made: still two orders, with one and three lines.
    QCOMPARE(count("select count(*) from b2b_cmd where partener = 'PTEST'"), 2);
    QCOMPARE(count("select count(*) from b2b_cmd_poz l join b2b_cmd c using (data_crono) where "
                   "c.partener = 'PTEST'"),
             4);
    QCOMPARE(currentOrderKey(), old);

    ui = {};
    ui.answers << true;
    // Answered yes: the order is made without TST-GONE.
    frmComenzi->btnRepetaCmd->click();
    QCOMPARE(ui.questions, QStringList{question});
    QCOMPARE(ui.errors, QStringList());
    const QString made = currentOrderKey();
    QVERIFY(made != old);
    QCOMPARE(dbLines(made), (QStringList{"TST-10 2", "TST-STOC 1"}));
    QCOMPARE(gridLines(), (QStringList{"TST-10 2", "TST-STOC 1"}));

    // An order of nothing but such articles is not repeated at all.
    ui = {};
    ui.answers << true;
    // An order whose only article is gone.
    clickRow(frmComenzi->cxGrid1, orders()->locate("data_crono", onlyGone.toUtf8()));
    QCOMPARE(currentOrderKey(), onlyGone);
    frmComenzi->btnRepetaCmd->click();
    // No question this time: nothing would be left to order.
    QCOMPARE(ui.questions, QStringList());
    QCOMPARE(ui.errors, QStringList{"Comanda nu a fost repetata: nici un articol al ei nu mai "
                                    "poate fi comandat\nTST-GONE: Articolul \"TST-GONE\" nu "
                                    "exista"});
    QCOMPARE(count("select count(*) from b2b_cmd where partener = 'PTEST'"), 3);
    QCOMPARE(currentOrderKey(), onlyGone);
}

// A failure that is no line's leaves no order behind; an order without lines or no order at
// all is not repeated.
void TestOrders::repeatAllOrNothing() {
    showOrders();
    // No order at all.
    frmComenzi->btnRepetaCmd->click();
    QCOMPARE(ui.errors, QStringList{kNoOrder});

    ui = {};
    // An order without lines.
    const QString empty = newOrder();
    frmComenzi->btnRepetaCmd->click();
    QCOMPARE(ui.errors, QStringList{"Comanda nu are pozitii de repetat"});

    ui = {};
    QVERIFY(typeLine("TST-10", "2"));
    // The lines go in, then the database refuses the order as a whole when it commits.
    testdb::adminExec(db,
                      "create function test_refuz() returns trigger language plpgsql as $$ "
                      "begin if (select count(*) from b2b_cmd where partener = 'PTEST') > 1 then "
                      "raise exception "
                      "'Prea multe comenzi'; end if; return null; end $$;"
                      "create constraint trigger test_refuz after insert on b2b_cmd_poz "
                      "deferrable initially deferred for each row execute function "
                      "test_refuz();");
    frmComenzi->btnRepetaCmd->click();
    QCOMPARE(ui.errors, QStringList{"Prea multe comenzi"});
    QCOMPARE(ui.questions, QStringList());
    // Nothing of the repeat is kept: one order, one line.
    QCOMPARE(count("select count(*) from b2b_cmd where partener = 'PTEST'"), 1);
    QCOMPARE(count("select count(*) from b2b_cmd_poz l join b2b_cmd c using (data_crono) where "
                   "c.partener = 'PTEST'"),
             1);
    // The current row stays on the source order.
    QCOMPARE(currentOrderKey(), empty);
    QCOMPARE(gridLines(), QStringList{"TST-10 2"});
    // and the session is out of the transaction: the screen goes on
    QVERIFY(typeLine("TST-STOC", "1"));
    QCOMPARE(dbLines(empty), (QStringList{"TST-10 2", "TST-STOC 1"}));
}

// --- article search ------------------------------------------------------------------------

void TestOrders::searchRunsItsTabsQuery_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    // Rows as "articol|magazie|cant|barcodes"; only the fixture's articles are compared.
    QTest::addColumn<QStringList>("rows"); // articol|magazie|cant|barcodes, our articles only

    // TST-10 is in both groups, so it appears once per group.
    const QString g1 = QStringLiteral("5940000001000, 5940000002000"); // group 990001
    const QString g2 = QStringLiteral("5940000001000");                // group 990002
    // Sold in the last 12 months: TST-10 and TST-NOPRET were invoiced 30 days ago; TST-STOC 13
    // months ago is left out, and TST-CAZ was sold to another dealer.
    QTest::newRow("12 months") << 0 << "Vandute in ultimele 12 luni"
                               << QStringList{"TST-10||-|" + g1, "TST-10||-|" + g2,
                                              "TST-NOPRET||4|" + g2};
    // 5 in M1 and 3 in M2 give 8; the 7 in MS, a warehouse not offered to dealers, are not
    // counted.
    QTest::newRow("in stock") << 1 << "In stoc" << QStringList{"TST-STOC||8|" + g1};
    // TST-NOPRET, the article without a price, is absent from this tab.
    QTest::newRow("all") << 2 << "Toate"
                         << QStringList{"TST-10||-|" + g1, "TST-10||-|" + g2, "TST-CAZ||-|-",
                                        "TST-STOC||8|" + g1, "tst-caz||-|-"};
    QTest::newRow("12 months (mag)")
        << 3 << "Vandute in ultimele 12 luni (mag)"
        << QStringList{"TST-10|-|-|" + g1, "TST-10|-|-|" + g2, "TST-NOPRET|M1|4|" + g2};
    // One row per warehouse, M1 and M2, and none for MS.
    QTest::newRow("in stock (mag)")
        << 4 << "In stoc (mag)" << QStringList{"TST-STOC|M1|5|" + g1, "TST-STOC|M2|3|" + g1};
    QTest::newRow("all (mag)") << 5 << "Toate (mag)"
                               << QStringList{"TST-10|-|-|" + g1,    "TST-10|-|-|" + g2,
                                              "TST-CAZ|-|-|-",       "TST-STOC|M1|5|" + g1,
                                              "TST-STOC|M2|3|" + g1, "tst-caz|-|-|-"};
}

void TestOrders::searchRunsItsTabsQuery() {
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QStringList, rows);
    // The tab's caption is checked before anything is searched.
    QCOMPARE(frmCautaArticolB2B->cxPageControl1->tabText(index), caption);
    frmCautaArticolB2B->show();
    search(index);
    QCOMPARE(ui.shown, QStringList());
    Dataset* q = tab(index).query;
    QVERIFY(q->isOpen());
    // Every other tab's query stays closed.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(tab(i).query->isOpen(), i == index); // each search opens only its own

    // The partner reached the server as the statement's parameter, never within its text.
    const QString sent = value(QStringLiteral("select query from pg_stat_activity where pid = %1")
                                   .arg(dmCon->conJov->backendPid()));
    QVERIFY2(sent.contains(QStringLiteral("partener = $1")), qPrintable(sent));
    QVERIFY(!sent.contains(QStringLiteral(":pPartener")));
    QVERIFY(!sent.contains(kPartner));
    QCOMPARE(q->param("pPartener").toString(), kPartner);

    // Tabs 3 to 5 carry the source warehouse.
    const bool perWarehouse = index >= 3;
    // Tab 2 names its barcode column in the singular.
    const QString barcodes =
        index == 2 ? QStringLiteral("cod_bare_echivalent") : QStringLiteral("cod_bare_echivalente");
    QStringList got;
    QString previous;
    for (int r = 0; r < q->rowCount(); ++r) {
        const QString articol = q->value(r, q->fieldIndex("articol")).toString();
        QVERIFY(q->value(r, q->fieldIndex("partener")).toString() == kPartner);
        // Compared as UTF-8 bytes, so "TST-CAZ" comes before "tst-caz": upper-case letters have
        // lower byte values.
        QVERIFY(articol.toUtf8() >= previous.toUtf8()); // in the query's order
        previous = articol;
        // Keeps only the fixture's articles, leaving out TST-E, TST-F and TST-I.
        if (!articol.startsWith("TST-", Qt::CaseInsensitive) || articol.startsWith("TST-E") ||
            articol.startsWith("TST-F") || articol.startsWith("TST-I"))
            continue;
        got << articol + "|" +
                   (perWarehouse ? shortText(q->value(r, q->fieldIndex("magazie_sursa"))) : "") +
                   "|" + shortText(q->value(r, q->fieldIndex("cant"))) + "|" +
                   shortText(q->value(r, q->fieldIndex(barcodes)));
    }
    // Several rows of one article can come in any order, so both sides are sorted.
    got.sort();
    rows.sort();
    QCOMPARE(got, rows);
    QCOMPARE(tab(index).grid->recordCount(), q->rowCount());
    // The grid's info text counts the same rows as the query.
    QCOMPARE(tab(index).grid->infoText(), QStringLiteral("Record 1 of %1").arg(q->rowCount()));
}

void TestOrders::textsGroupByCaseOnWarehouseTabs_data() {
    QTest::addColumn<int>("index");
    // How many group headers mention TST-CAZ or tst-caz.
    QTest::addColumn<int>("groups"); // of TST-CAZ and tst-caz
    QTest::newRow("Toate") << 2 << 1;
    QTest::newRow("Toate (mag)") << 5 << 2;
}

void TestOrders::textsGroupByCaseOnWarehouseTabs() {
    QFETCH(int, index);
    QFETCH(int, groups);
    search(index);
    DataGrid* g = tab(index).grid;
    // Grouping runs in the grid, not in the query.
    g->groupBy({"articol"});
    jov::grid::DatasetModel* m = g->model();
    int found = 0;
    // Counts the group headers whose text contains tst-caz in any case.
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->rowKind(r) == jov::grid::DatasetModel::RowKind::GroupHeader &&
            m->groupHeaderText(r).contains("tst-caz", Qt::CaseInsensitive))
            ++found;
    QCOMPARE(found, groups);
}

// Whether an order may hold an article twice is the database's choice: the reference schema
// keeps a second line, the natural one refuses it with its own message.
void TestOrders::sameArticleTwice() {
    showOrders();
    const QString key = newOrder();
    frmCautaArticolB2B->show();
    // The first TST-STOC row with 3; the box goes back to 1.
    pick(5, "TST-STOC", "3");
    QCOMPARE(tab(5).quantity->value(), 1);
    // Another warehouse's row of the same article: the same line, with the box's 1.
    Dataset* q = tab(5).query;
    int m2 = q->locate("articol", "TST-STOC");
    // Steps forward from the first TST-STOC row to the M2 row.
    while (q->value(m2, q->fieldIndex("magazie_sursa")).toString() != QStringLiteral("M2"))
        ++m2;
    // The M2 row is still TST-STOC.
    QCOMPARE(q->value(m2, q->fieldIndex("articol")).toString(), QStringLiteral("TST-STOC"));
    clickRow(tab(5).grid, m2);
    tab(5).select->click();
    QCOMPARE(lines()->state(), Dataset::State::Browse);
    QCOMPARE(lines()->value(0, lines()->fieldIndex("pret_pp_mon")).toDouble(), 50.0);
    // The natural schema keys lines by order and article.
    if (testdb::env().natural()) {
        // The key's violation is shown as the error, and the first line stays as it was.
        QCOMPARE(ui.errors, QStringList{"duplicate key value violates unique constraint "
                                        "\"b2b_cmd_poz_pkey\""});
        QCOMPARE(dbLines(key), (QStringList{"TST-STOC 3"}));
        QCOMPARE(gridLines(), (QStringList{"TST-STOC 3"}));
        // 3 x 50.00 = 150.00.
        QCOMPARE(frmComenzi->cxGrid2->footerText("val_fara_tva"), QStringLiteral("150,00"));
        return;
    }
    QCOMPARE(ui.shown, QStringList());
    QCOMPARE(dbLines(key), (QStringList{"TST-STOC 1", "TST-STOC 3"}));
    QCOMPARE(lines()->rowCount(), 2);
    // 3 x 50.00 + 1 x 50.00 = 200.00.
    QCOMPARE(frmComenzi->cxGrid2->footerText("val_fara_tva"), QStringLiteral("200,00"));

    // Each line is its own: changing and deleting one leaves the other as it was.
    DataGrid* g = frmComenzi->cxGrid2;
    // Changing the line of quantity 1 leaves the line of 3 alone.
    clickRow(g, lines()->locate("cant", 1.0));
    typeCell(g, "cant", "4");
    QVERIFY(g->post());
    QCOMPARE(dbLines(key), (QStringList{"TST-STOC 3", "TST-STOC 4"}));
    ui.answers << true;
    clickRow(g, lines()->locate("cant", 3.0));
    // Deleting the line of 3 leaves the line of 4.
    QVERIFY(g->deleteRecord());
    QCOMPARE(dbLines(key), (QStringList{"TST-STOC 4"}));
    QCOMPARE(gridLines(), (QStringList{"TST-STOC 4"}));
}

void TestOrders::pickGoesToTheOrderCurrentAtTheClick() {
    showOrders();
    const QString a = newOrder();
    // b is on top and current.
    const QString b = newOrder(); // on top, current
    frmCautaArticolB2B->show();
    pick(2, "TST-10", "2");
    // The click moves the marker to a before the second pick.
    clickRow(frmComenzi->cxGrid1, orders()->locate("data_crono", a.toUtf8()));
    QCOMPARE(currentOrderKey(), a);
    pick(2, "TST-STOC", "5");
    QCOMPARE(ui.shown, QStringList());
    // Each pick went to the order current at its click.
    QCOMPARE(dbLines(b), QStringList{"TST-10 2"});
    QCOMPARE(dbLines(a), QStringList{"TST-STOC 5"});
    QCOMPARE(gridLines(), QStringList{"TST-STOC 5"});
}

void TestOrders::pickRefusedByTheDatabase() {
    showOrders();
    const QString key = newOrder();
    frmCautaArticolB2B->show();
    pick(2, "TST-10", "2");
    // Once finalised, the database refuses new lines.
    frmComenzi->cxButton1->click(); // finalised: the database keeps its lines as they are
    pick(2, "TST-10", "7");
    QCOMPARE(
        ui.errors,
        QStringList{"Comanda este finalizata; anulati finalizarea pentru a modifica pozitiile"});
    QCOMPARE(lines()->state(), Dataset::State::Browse);
    QCOMPARE(gridLines(), QStringList{"TST-10 2"});
    QCOMPARE(frmComenzi->cxGrid2->recordCount(), 1);
    QCOMPARE(dbLines(key), QStringList{"TST-10 2"});
    // The box goes back to 1 after the refused line.
    QCOMPARE(tab(2).quantity->value(), 1);
}

void TestOrders::quantityBoxText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cant");
    // Anything the box cannot read as a whole number gives 0.
    QTest::newRow("letters") << "abc"
                             << "0";
    QTest::newRow("empty") << ""
                           << "0";
    QTest::newRow("minus alone") << "-"
                                 << "0";
    // A comma decimal is not a whole number either, so it gives 0.
    QTest::newRow("decimal") << "2,5"
                             << "0";
    QTest::newRow("zero") << "0"
                          << "0";
    // A negative whole number is kept as it is.
    QTest::newRow("negative") << "-3"
                              << "-3";
    QTest::newRow("whole") << "12"
                           << "12";
}

void TestOrders::quantityBoxText() {
    QFETCH(QString, text);
    QFETCH(QString, cant);
    showOrders();
    const QString key = newOrder();
    frmCautaArticolB2B->show();
    frmCautaArticolB2B->activateWindow();
    // The window must be active so the box can take the focus.
    QVERIFY(QTest::qWaitForWindowActive(frmCautaArticolB2B));
    frmCautaArticolB2B->cxPageControl1->setCurrentIndex(1);
    search(1);
    // The row of TST-STOC is made current.
    clickRow(tab(1).grid, tab(1).query->locate("articol", "TST-STOC"));
    // Typed over the box's 1, then the button is clicked: the box loses the focus first.
    QuantityBox* box = tab(1).quantity;
    // The box must have the focus for the typing to reach it.
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    box->selectAll();
    // Clears the selected 1.
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
    // A real mouse click takes the focus off the box, which then reads its text.
    QTest::mouseClick(tab(1).select, Qt::LeftButton);
    QCOMPARE(ui.shown, QStringList());
    QCOMPARE(dbLines(key), QStringList{"TST-STOC " + cant});
    // After the pick, the box holds 1 again in both its value and its text.
    QCOMPARE(tab(1).quantity->value(), 1);
    QCOMPARE(tab(1).quantity->findChild<QLineEdit*>()->text(), QStringLiteral("1"));
}

void TestOrders::pickWithoutARowIsRefused_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("never searched") << "never";
    QTest::newRow("nothing found") << "nothing";
    QTest::newRow("filter hides every row") << "filtered";
}

void TestOrders::pickWithoutARowIsRefused() {
    QFETCH(QString, how);
    showOrders();
    const QString key = newOrder();
    frmCautaArticolB2B->show();
    if (how == "nothing") {
        // Searched under a partner with nothing, so the query is open with no rows; the partner is
        // set back at once.
        dmCon->glPartener = QStringLiteral("NIMENI");
        search(3);
        dmCon->glPartener = kPartner;
        QVERIFY(tab(3).query->isOpen());
        QCOMPARE(tab(3).query->rowCount(), 0);
    } else if (how == "filtered") {
        search(3);
        clickRow(tab(3).grid, tab(3).query->locate("articol", "TST-10"));
        // Typing in the filter row hides every row while the dataset keeps a current one.
        QTest::keyClicks(tab(3).grid->filterEditor("articol"), "nu-exista");
        QCOMPARE(tab(3).grid->recordCount(), 0);
        QVERIFY(tab(3).query->currentRow() >= 0); // the dataset still has a row, unseen
    }
    // Set to 5 before the click.
    tab(3).quantity->setValue(5);
    tab(3).select->click();
    QCOMPARE(ui.errors, QStringList{kNoArticle});
    QCOMPARE(lines()->rowCount(), 0);
    QCOMPARE(lines()->state(), Dataset::State::Browse);
    // The box keeps 5 when the pick is refused.
    QCOMPARE(tab(3).quantity->value(), 5);
    QCOMPARE(dbLines(key), QStringList());
}

void TestOrders::searchKeepsItsRowsBetweenShowings() {
    frmCautaArticolB2B->show();
    // The search opens on its first tab.
    QCOMPARE(frmCautaArticolB2B->cxPageControl1->currentIndex(), 0);
    search(2);
    const int found = tab(2).query->rowCount();
    tab(2).quantity->setValue(7);
    // Leaves the page on tab 4 before hiding.
    frmCautaArticolB2B->cxPageControl1->setCurrentIndex(4);
    frmCautaArticolB2B->hide();
    // A new priced article is added while the search is hidden.
    testdb::adminExec(db, "insert into articol (articol, den_articol, moneda, pret_vanz_lei) "
                          "values ('TST-NOU', 'nou', 'LEI', 3)");
    frmCautaArticolB2B->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmCautaArticolB2B));
    // Shown again, the page is still on tab 4.
    QCOMPARE(frmCautaArticolB2B->cxPageControl1->currentIndex(), 4);
    // The rows are not read again at show.
    QCOMPARE(tab(2).query->rowCount(), found);
    QCOMPARE(tab(2).quantity->value(), 7);
    // Showing opens no other tab's query.
    for (int i : {0, 1, 3, 4, 5})
        QVERIFY(!tab(i).query->isOpen());
    search(2);
    // Searching again finds the new article.
    QCOMPARE(tab(2).query->rowCount(), found + 1);
}

void TestOrders::searchFailureLeavesTheTabEmpty() {
    frmCautaArticolB2B->show();
    search(2);
    QVERIFY(tab(2).query->rowCount() > 0);
    // Revoking select on the view makes the next search fail.
    testdb::adminExec(db, QStringLiteral("revoke select on view_partener_articol_pretpp_stoc_b2b "
                                         "from %1")
                              .arg(testdb::env().user));
    search(2);
    // The database's message is shown as the error.
    QCOMPARE(ui.errors,
             QStringList{"permission denied for view view_partener_articol_pretpp_stoc_b2b"});
    // After the failure the query is closed and the grid shows nothing.
    QVERIFY(!tab(2).query->isOpen());
    QCOMPARE(tab(2).grid->recordCount(), 0);
    QCOMPARE(tab(2).grid->model()->rowCount(), 0);
}

void TestOrders::pickBeforeTheOrdersAreRead() {
    // The orders screen never shown: its lines are not open, and nothing changes.
    frmCautaArticolB2B->show();
    search(2);
    clickRow(tab(2).grid, tab(2).query->locate("articol", "TST-10"));
    tab(2).quantity->setValue(4);
    tab(2).select->click();
    // The refusal asks for the orders to be opened first.
    QCOMPARE(ui.errors, QStringList{"Deschideti mai intai comenzile"});
    // The lines dataset is never opened.
    QVERIFY(!lines()->isOpen());
    // The box keeps the 4.
    QCOMPARE(tab(2).quantity->value(), 4);
    QCOMPARE(count("select count(*) from b2b_cmd_poz join b2b_cmd using (data_crono) where "
                   "partener = 'PTEST'"),
             0);
}

void TestOrders::pickAfterTheOrdersScreenIsGone() {
    // The search outlives the orders screen it was adding to: it has nowhere to add.
    showOrders();
    newOrder();
    frmCautaArticolB2B->show();
    search(2);
    clickRow(tab(2).grid, tab(2).query->locate("articol", "TST-10"));
    tab(2).quantity->setValue(4);
    // Deletes the orders screen and clears the pointer to it.
    delete frmComenzi;
    frmComenzi = nullptr;
    tab(2).select->click();
    // The search refuses with the same message as before the orders were read.
    QCOMPARE(ui.errors, QStringList{"Deschideti mai intai comenzile"});
    QCOMPARE(tab(2).quantity->value(), 4);
    QCOMPARE(count("select count(*) from b2b_cmd_poz join b2b_cmd using (data_crono) where "
                   "partener = 'PTEST'"),
             0);
}

int main(int argc, char** argv) {
    // The user's regional format: a Romanian desktop writes 2,5 and 1.234,50.
    qputenv("LC_ALL", "ro_RO.UTF-8");
    QApplication app(argc, argv);
    TestOrders test;
    // Runs every test slot of TestOrders and returns its result.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_orders.moc"

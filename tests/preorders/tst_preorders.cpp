// The pre-orders screen, the model picker and the allocations screen against the test server:
// every test case gets a fresh company database with a dealer of its own (two models in the
// catalogue and one that is not, allotments, pre-orders in each state, allocations around the
// default date) and drives the screens through their grids, navigators and buttons.

#include "app/frmmenub2b.h"
#include "app/startup.h"
#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/grid/gridview.h"
#include "common/platform/recordingplatform.h"
#include "common/ui/scriptedinteraction.h"
#include "preorders/frmalocariprecomenzi.h"
#include "preorders/frmcautamodele.h"
#include "preorders/frmprecomenzi.h"
#include "preorders/helplabel.h"
#include "session/dmcon.h"
#include "tests/support/griddriver.h"
#include "tests/support/screenfixture.h"
#include "tests/support/testdb.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using jov::db::Dataset;
using jov::grid::DataGrid;
using testgrid::clickRow;
using testgrid::navButton;
using testgrid::texts;
using State = jov::db::Dataset::State;

namespace {

// The dealer each logged-in test acts as. The fixture gives it pre-orders 9, 10 and 7, three
// allotments and four allocations, and every expected list below is worked out from those rows.
const QString kPartner = QStringLiteral("PPRE");
// The external user the login passes. A pre-order started on the screen takes it as user_ext, and
// newPreorderGetsDateUserPartnerThenNumber reads it back from the database.
const QString kUser = QStringLiteral("ion.test");
// The company name the pre-orders screen puts after the fixed text "Precomenzi catre " in its
// caption label.
const QString kCompany = QStringLiteral("Firma Test SRL");
const QString kHost = QStringLiteral("help.example:8080");
// These messages are compared whole against ui.errors, so each must match the screen's text letter
// for letter, accents and punctuation included.
const QString kAlreadyFinal = QStringLiteral("Comanda deja finalizata");
const QString kNotFinal = QStringLiteral("Comanda nu este finalizata");
// The refusal for withdrawing the finalisation of pre-order 7. Of the dealer's pre-orders, only 7
// has an advance invoice in the fixture, so only 7 should bring this message instead of kNotFinal.
const QString kAdvance =
    QStringLiteral("S-a emis factura de avans, nu se mai poate anula finalizarea comenzii.");

// The dealer PPRE and what it sees (D = two days ago):
//   models   TA1 "Test Alfa" 1000 EUR, 10 % off, 20 % advance (dealer price 900)
//            TB2 "Test Beta" 2000 EUR, no reduction, 50 % advance
//            "Test Fara Cod": allotted, not in the catalogue
//   allotments  CF1 Alfa 5 (all wanted), CF2 Beta 2 (3 wanted), CF3 Fara Cod 4
//   pre-orders  D/9 open (Alfa 5), D/10 finalised (Beta 3), D-30/7 finalised with an advance
//   allocations on D/9 at today-15 and today-3, on D/10 at today-16 and today-3
// and PALT, another dealer with a pre-order, an allotment and an allocation of its own.
const char* const kFixture = R"SQL(
set session_replication_role = replica;
insert into partener (partener, den_partener, este_dealer) values
    ('PPRE', 'Dealer precomenzi', true), ('PALT', 'Alt dealer', true);
insert into e_model (model, cod_model, den_model, pret_end_user, moneda, proc_reducere, proc_avans) values
    ('Test Alfa', 'TA1', 'Model alfa', 1000, 'EUR', 10, 20),
    ('Test Beta', 'TB2', 'Model beta', 2000, 'EUR', 0, 50);
insert into e_model_repartizare (partener, data_cmd_f, nr_cmd_f, model, an, data_livr_estim, cant_repartiz_dealer) values
    ('PPRE', '2026-01-10', 'CF1', 'Test Alfa', 2026, '2026-04-01', 5),
    ('PPRE', '2026-01-11', 'CF2', 'Test Beta', 2027, '2026-05-01', 2),
    ('PPRE', '2026-01-12', 'CF3', 'Test Fara Cod', 2026, '2026-06-01', 4),
    ('PALT', '2026-01-10', 'CF1', 'Test Alfa', 2026, '2026-04-01', 7);
insert into e_precmd (data_precmd, nr_precmd, partener, user_ext, data_finalizare,
                      data_doc_factci_avans, tip_doc_factci_avans, nr_doc_factci_avans) values
    (current_date - 2, '9', 'PPRE', 'ion.test', null, null, null, null),
    (current_date - 2, '10', 'PPRE', 'ion.test', '2026-01-02 10:00:00', null, null, null),
    (current_date - 32, '7', 'PPRE', 'ion.test', '2025-12-01 09:00:00', current_date - 30, 'FactAv', 'AV1'),
    (current_date - 2, '11', 'PALT', 'alt.user', null, null, null, null);
insert into e_precmd_poz (data_precmd, nr_precmd, partener, data_cmd_f, nr_cmd_f, model, an, data_livr_estim, cant_dorita) values
    (current_date - 2, '9', 'PPRE', '2026-01-10', 'CF1', 'Test Alfa', 2026, '2026-04-01', 5),
    (current_date - 2, '10', 'PPRE', '2026-01-11', 'CF2', 'Test Beta', 2027, '2026-05-01', 3),
    (current_date - 2, '11', 'PALT', '2026-01-10', 'CF1', 'Test Alfa', 2026, '2026-04-01', 1);
insert into e_alocare (data_doc, tip_doc, nr_doc, scv, articol, cant, data_precmd, nr_precmd, partener,
                       data_cmd_f, nr_cmd_f, model, an, data_livr_estim) values
    (current_date - 15, 'NIR', 'N1', 1, 'U-EDGE', 1, current_date - 2, '9', 'PPRE', '2026-01-10', 'CF1', 'Test Alfa', 2026, '2026-04-01'),
    (current_date - 16, 'NIR', 'N0', 1, 'U-OLD', 1, current_date - 2, '10', 'PPRE', '2026-01-11', 'CF2', 'Test Beta', 2027, '2026-05-01'),
    (current_date - 3, 'NIR', 'N2', 1, 'U-NEW10', 1, current_date - 2, '10', 'PPRE', '2026-01-11', 'CF2', 'Test Beta', 2027, '2026-05-01'),
    (current_date - 3, 'NIR', 'N2', 2, 'U-NEW9', 1, current_date - 2, '9', 'PPRE', '2026-01-10', 'CF1', 'Test Alfa', 2026, '2026-04-01'),
    (current_date - 1, 'NIR', 'N3', 1, 'U-ALT', 1, current_date - 2, '11', 'PALT', '2026-01-10', 'CF1', 'Test Alfa', 2026, '2026-04-01');
set session_replication_role = origin;
)SQL";

} // namespace

// Each test reaches the three screens, the session and the recording services through members it
// uses here without declaring them. The private helpers give names to the screens' datasets and
// grids, so a renamed widget is changed in one place.
class TestPreorders : public QObject, public testdb::ScreenFixture {
    Q_OBJECT

    Dataset* preorders() { return frmPrecomenzi->dsPrecmd; }
    // The lines dataset follows the current pre-order. After a click on a pre-order row, the tests
    // expect it to hold only that pre-order's lines, as footerSumsCoverTheCurrentPreorder relies
    // on when it moves between 9, 10 and 7.
    Dataset* lines() { return frmPrecomenzi->dsPrecmdPoz; }
    // The grid over the pre-orders dataset. Its navigator buttons and row clicks are what the
    // tests press.
    DataGrid* preorderGrid() { return frmPrecomenzi->cxGrid1DBTableView1; }
    // The grid over the lines. Its cell buttons open the picker, and its footer sums are read as
    // text.
    DataGrid* lineGrid() { return frmPrecomenzi->cxGrid2DBTableView1; }
    // The picker's dataset. It holds one row for each allotment of the logged-in dealer, as
    // pickerListsTheAllotments shows.
    Dataset* models() { return frmCautaModele->dsModele; }

    // The finalisation time of a pre-order of the dealer, as the database holds it.
    QString finalisedAt(const QString& nr) {
        // Reads straight from the database, not through the screen's dataset, so a test can tell
        // what was written from what the grid shows. A null finalisation comes back as an empty
        // string, which the test checks after a withdrawal.
        return value(QStringLiteral("select data_finalizare from e_precmd where partener = "
                                    "'PPRE' and nr_precmd = '%1'")
                         .arg(nr));
    }
    // The lines of a pre-order in the database: "model an cant_dorita nr_cmd_f".
    QString dbLines(const QString& nr) {
        // Joins each line as "model an cant_dorita nr_cmd_f", ordered by model and separated by ";
        // ". For example, two lines read "Test Alfa 2026 5 CF1; Test Beta 2027 2 CF2". It filters
        // on dmCon->glPartener, not kPartner, so it follows a test that switches dealer.
        return value(QStringLiteral("select string_agg(model || ' ' || an || ' ' || cant_dorita "
                                    "|| ' ' || nr_cmd_f, '; ' order by model) from e_precmd_poz "
                                    "where partener = '%1' and nr_precmd = '%2'")
                         .arg(dmCon->glPartener, nr));
    }

    // Showing is what makes the screen re-read both lists, so everyShowReadsBothLists hides the
    // screen and calls this again to see changes made behind its back.
    void showPreorders() {
        // Waiting for exposure lets the show handling and the first reads finish before the test
        // looks at any dataset.
        frmPrecomenzi->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmPrecomenzi));
    }
    void goToPreorder(const QString& nr) {
        // Searches only the rows already loaded for this dealer. Another dealer's number, such as
        // PALT's 11, gives a negative row and fails with the number in the message.
        const int r = preorders()->locate(QStringLiteral("nr_precmd"), nr);
        QVERIFY2(r >= 0, qPrintable(nr));
        // Clicks the grid row as a user would, so the lines list follows through the screen's own
        // handling rather than a direct move of the dataset.
        clickRow(preorderGrid(), r);
        // Checks that the click really made that pre-order current before the caller acts on it.
        QCOMPARE(preorders()->asString(QStringLiteral("nr_precmd")), nr);
    }

    // Presses the ellipsis of a line cell; while the picker is up, `inside` acts in it (by
    // default it picks the model of the allotment `nrCmdF`), then a picker still open is
    // closed by its close box. Returns whether the picker was shown.
    bool pickModel(const QString& nrCmdF, const char* cell = "model",
                   const std::function<void()>& inside = {}) {
        // Written from inside the timer's callback. The lambda captures by reference, which holds
        // because any still-pending call is run by processEvents before this function returns.
        bool shownUp = false;
        // A zero-delay timer runs from the event loop that runs while the picker is up, so the
        // callback acts in the open picker. With frmCautaModele as its context object, the call is
        // dropped if the picker is destroyed first.
        QTimer::singleShot(0, frmCautaModele, [&] {
            // Recorded before anything is pressed, so the result tells whether the cell button
            // opened the picker at all.
            shownUp = frmCautaModele->isVisible();
            if (inside) {
                inside();
            } else if (!nrCmdF.isEmpty()) {
                const int r = models()->locate(QStringLiteral("nr_cmd_f"), nrCmdF);
                if (r >= 0)
                    clickRow(frmCautaModele->cxGrid1DBTableView1, r);
                // Selecteaza copies the chosen allotment into the line and closes the picker,
                // unless it refuses an empty selection.
                frmCautaModele->btnSelecteaza->click();
            }
            // A picker still open, for example after a refused selection or a custom action that
            // left it up, is closed by reject as the close box would. This ends its loop so
            // runCellButton can return.
            if (frmCautaModele->isVisible())
                frmCautaModele->reject();
        });
        // The two cells the tests press are "model" and "cod_model". Both open the same picker.
        const int col = lineGrid()->model()->columnOf(QLatin1String(cell));
        // With no current cell, the button would have no row to act on, so the dataset's current
        // row is clicked first.
        if (!lineGrid()->view()->currentIndex().isValid())
            clickRow(lineGrid(), lines()->currentRow());
        // Runs the ellipsis button of that column in the current row. The picker, and with it the
        // timer callback, run inside this call.
        lineGrid()->runCellButton(col);
        QCoreApplication::processEvents(); // a picker never shown leaves the timer pending
        return shownUp;
    }

private slots:
    // Runs once, before any test: the scripted services are in place before any screen is made, so
    // every message and shell call is recorded instead of shown.
    void initTestCase();
    // Before each test: a fresh database and session.
    void init();
    // After each test: logout, or removal of the menu test's screens.
    void cleanup();

    // pre-orders screen
    void captions_data();
    void captions();
    void everyShowReadsBothLists();
    void numbersOrderedAsText();
    void newPreorderGetsDateUserPartnerThenNumber();
    void finalisationRefused_data();
    void finalisationRefused();
    // Checks the finalisation time against the server's clock and shows that a second finalisation
    // writes a later time.
    void finaliseWithdrawFinaliseAgain();
    void finalisingWithNoPreorder();
    void typedModelWithoutCodeCannotBeSaved();
    void missingFieldsRefused_data();
    void missingFieldsRefused();
    // A saved line is turned into another model from the picker, and the server re-reads its
    // values.
    void pickerTurnsASavedLineIntoTheNewModel();
    void lineRefusedByTheDatabaseStaysAsTyped();
    void pickerCancelledChangesNothing_data();
    void pickerCancelledChangesNothing();
    void firstLineOfANewPreorder();
    void footerSumsCoverTheCurrentPreorder();
    void helpLabelsOpenTheirPages_data();
    void helpLabelsOpenTheirPages();

    // model picker
    void pickerListsTheAllotments();
    void pickerRereadsAtEveryShow();
    void pickerRefusesAnEmptyList();

    // allocations
    void allocationsFromTheChosenDate_data();
    void allocationsFromTheChosenDate();
    void allocationsRefuseAnEmptyDate();

    // the program as a whole
    void menuOpensTheScreens();
    void walkThroughOnTheDemoData();
};

// Puts the scripted services in place for the whole run.
void TestPreorders::initTestCase() {
    useScriptedServices();
}

// Each test gets a fresh company database loaded with kFixture. Most also get a logged-in session
// as PPRE with the three screens made anew, so no test sees another's rows, filters or screen
// state.
void TestPreorders::init() {
    freshCompany({kFixture});
    if (QTest::currentTestFunction() == QByteArray("menuOpensTheScreens"))
        return; // makes the program's own screens
    // Connection settings for the fresh database, with the host the help labels build their
    // address from.
    jov::session::Settings settings = testdb::sessionSettings(db);
    settings.webHost = kHost;
    // The dealer, user and company every expected value in this file is written for.
    logIn(settings, {kPartner, kUser, kCompany});
    // The screens are made after the login, so they are built for the logged-in session.
    make(frmPrecomenzi);
    make(frmCautaModele);
    make(frmAlocariPrecomenzi);
}

// Undoes what init did. The menu test's screens came from createScreens, so destroyScreens removes
// them. The others end their session by logging out.
void TestPreorders::cleanup() {
    if (QTest::currentTestFunction() == QByteArray("menuOpensTheScreens")) {
        jov::app::destroyScreens();
        return;
    }
    logOut();
}

// --- pre-orders screen -----------------------------------------------------------------------

void TestPreorders::captions_data() {
    // The expected column captions of each grid, in order. The test compares the whole list, so
    // adding, removing or moving a column fails.
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("pre-orders")
        << "precomenzi"
        << QStringList{"data_precmd",     "nr_precmd",      "user_ext",   "obs",
                       "data_finalizare", "data_avans",     "nr_avans",   "data_anulare_avans",
                       "val_avans_lei",   "rest_inc_avans", "scadenta",   "zile_intarz",
                       "data_av_rosu",    "nr_av_rosu",     "stare_calc", "stare",
                       "cine_stare",      "cand_stare",     "obs_stare"};
    QTest::newRow("lines") << "pozitii"
                           << QStringList{"codModel",        "model",         "an",
                                          "cant_dorita",     "cant_alocata",  "pret_dealer",
                                          "val_dealer",      "%avans",        "val_avans",
                                          "moneda",          "pret_end_user", "%reducere",
                                          "data_livr_estim", "data_cmd_f",    "nr_cmd_f"};
    // The picker shows allotted, wanted and available quantities side by side, so a user can see
    // what is left before choosing.
    QTest::newRow("models")
        << "modele"
        << QStringList{
               "codModel",         "model",      "an",       "cant_repartiz_dealer", "cant_dorita",
               "cant_disponibila", "data_cmd_f", "nr_cmd_f", "data_livr_estim"};
    // The allocations grid shows the allocation document and the pre-order key it was allocated
    // to.
    QTest::newRow("allocations") << "alocari"
                                 << QStringList{"data_nir",  "nr_nir",          "data_precmd",
                                                "nr_precmd", "cod_model",       "model",
                                                "an",        "articol",         "data_cmd_f",
                                                "nr_cmd_f",  "data_livr_estim", "data_doc_e",
                                                "tip_doc_e", "nr_doc_e",        "cant"};
}

void TestPreorders::captions() {
    QFETCH(QString, grid);
    QFETCH(QStringList, captions);
    // Maps each row's key to its grid. An unknown key gives a null grid from QHash::value, so a
    // data row must use one of these four keys.
    const QHash<QString, DataGrid*> grids{{"precomenzi", preorderGrid()},
                                          {"pozitii", lineGrid()},
                                          {"modele", frmCautaModele->cxGrid1DBTableView1},
                                          {"alocari", frmAlocariPrecomenzi->cxGrid1DBTableView1}};
    QCOMPARE(testgrid::captions(grids.value(grid)), captions);
}

void TestPreorders::everyShowReadsBothLists() {
    showPreorders();
    // The caption joins the fixed text with the session's company name.
    QCOMPARE(frmPrecomenzi->cxLabel1->text(), QStringLiteral("Precomenzi catre ") + kCompany);
    // 9 and 10 share date D, two days ago. 7 is dated D-30, so it comes last in the descending
    // order by date.
    QCOMPARE(texts(preorders(), "nr_precmd"), (QStringList{"9", "10", "7"}));
    // Only the line of pre-order 9, the first row and so the current one after showing.
    QCOMPARE(texts(lines(), "model"), QStringList{"Test Alfa"});
    // Rows written behind the screen's back show at the next show, in both lists.
    testdb::adminExec(
        db,
        QStringLiteral(
            "update e_precmd_poz set cant_dorita = 4 where nr_precmd = '9' and partener = 'PPRE';"
            "insert into e_precmd (data_precmd, nr_precmd, partener, user_ext) "
            "values (current_date - 40, '5', 'PPRE', 'alt.user');"));
    frmPrecomenzi->hide();
    showPreorders();
    // The added pre-order sorts last by its older date.
    QCOMPARE(texts(preorders(), "nr_precmd"), (QStringList{"9", "10", "7", "5"}));
    // The changed quantity of 9's line shows, so the lines were read again too, not only the
    // pre-orders.
    QCOMPARE(texts(lines(), "cant_dorita"), QStringList{"4"});
    QVERIFY(ui.errors.isEmpty());
}

void TestPreorders::numbersOrderedAsText() {
    // Same date: "9" sorts after "10" as text, so it comes first in the descending order; the
    // other dealer's pre-order never shows.
    showPreorders();
    // Same date: 9 before 10. Then 7, older. PALT's 11, dated D, would fall between them if the
    // dealer filter were missing.
    QCOMPARE(texts(preorders(), "nr_precmd"), (QStringList{"9", "10", "7"}));
    // Three copies of the dealer code: every row shown belongs to the logged-in dealer.
    QCOMPARE(texts(preorders(), "partener"), QStringList(3, kPartner));
}

void TestPreorders::newPreorderGetsDateUserPartnerThenNumber() {
    showPreorders();
    // Starts a new pre-order from the navigator. Date, user and partner are filled at once, and
    // the number is left null for the database.
    QTest::mouseClick(navButton(preorderGrid(), "navInsert"), Qt::LeftButton);
    QCOMPARE(preorders()->state(), State::Insert);
    QCOMPARE(preorders()->value(QStringLiteral("data_precmd")).toDate(), QDate::currentDate());
    QCOMPARE(preorders()->asString(QStringLiteral("user_ext")), kUser);
    QCOMPARE(preorders()->asString(QStringLiteral("partener")), kPartner);
    QVERIFY(preorders()->isNull(QStringLiteral("nr_precmd")));
    preorders()->setValue(QStringLiteral("obs"), QStringLiteral("Pentru targ"));
    // Posting sends the row. The database gives it its number, which the dataset must show without
    // a new show of the screen.
    QVERIFY(preorderGrid()->post());
    // The number the database gave shows at once.
    const QString nr = preorders()->asString(QStringLiteral("nr_precmd"));
    QVERIFY(!nr.isEmpty());
    // Joins user, ISO date and remark with "/" so all three saved values are checked in one
    // comparison.
    QCOMPARE(value(QStringLiteral("select user_ext || '/' || data_precmd || '/' || obs from "
                                  "e_precmd where partener = 'PPRE' and nr_precmd = '%1'")
                       .arg(nr)),
             kUser + "/" + QDate::currentDate().toString(Qt::ISODate) + "/Pentru targ");
    // With no finalisation, the computed state is Deschisa.
    QCOMPARE(preorders()->asString(QStringLiteral("stare_calc")), QStringLiteral("Deschisa"));
    QVERIFY(ui.errors.isEmpty());
}

void TestPreorders::finalisationRefused_data() {
    // Each row gives the pre-order to make current (empty for none), the button to press by its
    // object name, and the one message expected.
    QTest::addColumn<QString>("nr");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::newRow("finalising twice") << "10"
                                      << "ButtonFinalizareCmd" << kAlreadyFinal;
    // 7 has a data_finalizare, so finalising it again is refused with the same message as 10,
    // whether or not an advance was issued.
    QTest::newRow("finalising after the advance") << "7"
                                                  << "ButtonFinalizareCmd" << kAlreadyFinal;
    QTest::newRow("withdrawing an open one") << "9"
                                             << "ButtonAnulareFinalizareCmd" << kNotFinal;
    QTest::newRow("withdrawing after the advance") << "7"
                                                   << "ButtonAnulareFinalizareCmd" << kAdvance;
    // With no pre-order current, withdrawing is refused as if the pre-order were not finalised.
    QTest::newRow("withdrawing with no pre-order") << ""
                                                   << "ButtonAnulareFinalizareCmd" << kNotFinal;
}

void TestPreorders::finalisationRefused() {
    QFETCH(QString, nr);
    QFETCH(QString, button);
    QFETCH(QString, message);
    // A partner with no pre-orders in the fixture, so the list opens empty and none is current.
    if (nr.isEmpty())
        dmCon->glPartener = QStringLiteral("FARA PRECOMENZI");
    showPreorders();
    if (!nr.isEmpty())
        goToPreorder(nr);
    // A snapshot of every pre-order's number and finalisation, with "-" for null, across all
    // dealers. A refused press must leave every row unchanged.
    const QString before = value("select string_agg(nr_precmd || ' ' || coalesce(data_finalizare"
                                 "::text, '-'), '; ' order by nr_precmd) from e_precmd");
    // The button is found by the object name the data row gives, so that name must stay as the
    // form's.
    frmPrecomenzi->findChild<QPushButton*>(button)->click();
    // Exactly the one expected message, and nothing else.
    QCOMPARE(ui.errors, QStringList{message});
    QCOMPARE(value("select string_agg(nr_precmd || ' ' || coalesce(data_finalizare::text, '-'), "
                   "'; ' order by nr_precmd) from e_precmd"),
             before);
}

void TestPreorders::finaliseWithdrawFinaliseAgain() {
    showPreorders();
    goToPreorder("9");
    // The server's clock is read to the millisecond just before the press. The written time can
    // then be checked against the server's time and not the client's.
    const QDateTime serverBefore = QDateTime::fromString(
        value("select to_char(clock_timestamp(), 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')"), Qt::ISODate);
    frmPrecomenzi->ButtonFinalizareCmd->click();
    QVERIFY(ui.errors.isEmpty());
    // The time is the server's, and the list shows it after its refresh, on the same row.
    const QString first = finalisedAt("9");
    QVERIFY(!first.isEmpty());
    // The finalisation time is no earlier than the clock reading before the press, less one
    // millisecond.
    QVERIFY(QDateTime::fromString(first, Qt::ISODate) >= serverBefore.addMSecs(-1));
    QCOMPARE(preorders()->asString(QStringLiteral("nr_precmd")), QStringLiteral("9"));
    // The row's stored text for the field must equal the database's text exactly. That is true
    // only if the list was re-read after finalising rather than filled in by the client.
    QCOMPARE(QString::fromUtf8(preorders()->rawText(preorders()->currentRow(),
                                                    preorders()->fieldIndex("data_finalizare"))),
             first);

    frmPrecomenzi->ButtonAnulareFinalizareCmd->click();
    QVERIFY(ui.errors.isEmpty());
    // Withdrawal clears the time in the database and in the current row.
    QCOMPARE(finalisedAt("9"), QString());
    QVERIFY(preorders()->isNull(QStringLiteral("data_finalizare")));

    // A short wait, so the strict "later than" comparison below cannot fail because both presses
    // fall on the same instant.
    QTest::qWait(5);
    frmPrecomenzi->ButtonFinalizareCmd->click();
    QVERIFY(ui.errors.isEmpty());
    const QString second = finalisedAt("9");
    // The second finalisation writes a new, later time, not the first one kept from before.
    QVERIFY2(QDateTime::fromString(second, Qt::ISODate) > QDateTime::fromString(first, Qt::ISODate),
             qPrintable(first + " / " + second));
}

void TestPreorders::finalisingWithNoPreorder() {
    dmCon->glPartener = QStringLiteral("FARA PRECOMENZI");
    showPreorders();
    // No pre-order is current, so finalising has nothing to act on.
    QVERIFY(preorders()->isEmpty());
    const QString before = value("select string_agg(coalesce(data_finalizare::text, '-'), ';' "
                                 "order by nr_precmd) from e_precmd");
    frmPrecomenzi->ButtonFinalizareCmd->click();
    // The press on an empty list says nothing and changes no row of any dealer.
    QVERIFY(ui.errors.isEmpty());
    QVERIFY(preorders()->isEmpty());
    QCOMPARE(value("select string_agg(coalesce(data_finalizare::text, '-'), ';' order by "
                   "nr_precmd) from e_precmd"),
             before);
    // Nor can a line be started without a pre-order to take it.
    QTest::mouseClick(navButton(lineGrid(), "navAppend"), Qt::LeftButton);
    // Starting a line needs a current pre-order, and the navigator's append is refused with this
    // message.
    QCOMPARE(ui.errors, QStringList{"Nu este selectata nici o precomanda"});
    // The lines dataset never left browsing, so no half-made row is left behind.
    QCOMPARE(lines()->state(), State::Browse);
    QVERIFY(lines()->isEmpty());
}

void TestPreorders::typedModelWithoutCodeCannotBeSaved() {
    showPreorders();
    goToPreorder("9");
    QTest::mouseClick(navButton(lineGrid(), "navAppend"), Qt::LeftButton);
    // Appending on pre-order 9 puts a new line in insert, below the fixture's Alfa line.
    QCOMPARE(lines()->state(), State::Insert);
    // Typed through the grid's cells, as a user without the picker would.
    const QList<QPair<const char*, QString>> typed{
        {"model", "Test Beta"},       {"an", "2027"},
        {"cant_dorita", "2"},         {"data_livr_estim", "2026-05-01"},
        {"data_cmd_f", "2026-01-11"}, {"nr_cmd_f", "CF2"}};
    // The grid row of the new line. setData writes through the grid's model as a cell editor
    // would.
    const int row = lineGrid()->view()->currentIndex().row();
    // The date fields take QDate values, and the others take text, as their editors would give
    // them.
    for (const auto& [field, text] : typed)
        QVERIFY(lineGrid()->model()->setData(
            lineGrid()->model()->index(row, lineGrid()->model()->columnOf(field)),
            field == QByteArray("data_livr_estim") || field == QByteArray("data_cmd_f")
                ? QVariant(QDate::fromString(text, Qt::ISODate))
                : QVariant(text)));
    // Refused before saving: typing the model name does not fill cod_model.
    QVERIFY(!lineGrid()->post());
    QCOMPARE(ui.errors, QStringList{"Field 'cod_model' must have a value"});
    // The refused line stays in insert with what was typed, so the user can complete it.
    QCOMPARE(lines()->state(), State::Insert);
    QCOMPARE(lines()->asString(QStringLiteral("model")), QStringLiteral("Test Beta"));
    // The database still has only the fixture's line.
    QCOMPARE(dbLines("9"), QStringLiteral("Test Alfa 2026 5 CF1"));

    // Typing the code is enough: it is not written, the catalogue gives it back.
    QVERIFY(lineGrid()->model()->setData(
        lineGrid()->model()->index(row, lineGrid()->model()->columnOf("cod_model")),
        QStringLiteral("TB2")));
    // With TB2 typed into cod_model, posting succeeds.
    QVERIFY(lineGrid()->post());
    QCOMPARE(dbLines("9"), QStringLiteral("Test Alfa 2026 5 CF1; Test Beta 2027 2 CF2"));
    // After the re-read, both lines show the code from the catalogue.
    QCOMPARE(texts(lines(), "cod_model"), (QStringList{"TA1", "TB2"}));
}

void TestPreorders::missingFieldsRefused_data() {
    QTest::addColumn<QString>("field");
    // One row for each required field of a line. The row's name is the field, which also builds
    // the expected message.
    for (const char* f :
         {"cod_model", "model", "an", "data_cmd_f", "nr_cmd_f", "data_livr_estim", "cant_dorita"})
        QTest::newRow(f) << f;
}

void TestPreorders::missingFieldsRefused() {
    QFETCH(QString, field);
    showPreorders();
    goToPreorder("9");
    QTest::mouseClick(navButton(lineGrid(), "navAppend"), Qt::LeftButton);
    // The picker fills every field from allotment CF2, so only the field cleared next is missing.
    QVERIFY(pickModel("CF2"));
    lines()->setValue(QStringLiteral("cant_dorita"), 2.0);
    // Clears one field after the picker filled it.
    lines()->setValue(field, QVariant());
    QVERIFY(!lineGrid()->post());
    // The message names the cleared field, for example "Field 'an' must have a value".
    QCOMPARE(ui.errors, QStringList{QStringLiteral("Field '%1' must have a value").arg(field)});
    // Refused before it was sent; the row keeps what it had.
    QCOMPARE(lines()->state(), State::Insert);
    QCOMPARE(dbLines("9"), QStringLiteral("Test Alfa 2026 5 CF1"));
    // The field that was cleared is skipped, and the others must keep the picker's and the test's
    // values.
    if (field != "nr_cmd_f")
        QCOMPARE(lines()->asString(QStringLiteral("nr_cmd_f")), QStringLiteral("CF2"));
    if (field != "cant_dorita")
        QCOMPARE(lines()->value(QStringLiteral("cant_dorita")).toDouble(), 2.0);
}

void TestPreorders::pickerTurnsASavedLineIntoTheNewModel() {
    showPreorders();
    goToPreorder("9");
    // Pre-order 9 has one saved line, Test Alfa.
    QCOMPARE(lines()->rowCount(), 1);
    // The code cell's button on a saved line edits that line instead of adding a new one.
    QVERIFY(pickModel("CF2", "cod_model"));
    QVERIFY(ui.errors.isEmpty());
    // Copied in the picker's row, quantity 1, not saved yet.
    QCOMPARE(lines()->state(), State::Edit);
    // Every key field of the line is replaced by the chosen allotment's values.
    QCOMPARE(lines()->asString(QStringLiteral("cod_model")), QStringLiteral("TB2"));
    QCOMPARE(lines()->asString(QStringLiteral("model")), QStringLiteral("Test Beta"));
    QCOMPARE(lines()->value(QStringLiteral("an")).toInt(), 2027);
    QCOMPARE(lines()->value(QStringLiteral("cant_dorita")).toDouble(), 1.0);
    QCOMPARE(lines()->value(QStringLiteral("data_livr_estim")).toDate(), QDate(2026, 5, 1));
    QCOMPARE(lines()->value(QStringLiteral("data_cmd_f")).toDate(), QDate(2026, 1, 11));
    QCOMPARE(lines()->asString(QStringLiteral("nr_cmd_f")), QStringLiteral("CF2"));
    // Nothing is written until the post.
    QCOMPARE(dbLines("9"), QStringLiteral("Test Alfa 2026 5 CF1"));

    QVERIFY(lineGrid()->post());
    // The Alfa line became the Beta line: still one row for 9, now with quantity 1.
    QCOMPARE(dbLines("9"), QStringLiteral("Test Beta 2027 1 CF2"));
    // Re-read: the server's values for the new model.
    QCOMPARE(lines()->rowCount(), 1);
    // 2000 = 1 x 2000 EUR, since Beta has no reduction. 1000 = its 50 % advance. Both come from
    // the server's re-read.
    QCOMPARE(lines()->value(QStringLiteral("val_dealer")).toDouble(), 2000.0);
    QCOMPARE(lines()->value(QStringLiteral("val_avans")).toDouble(), 1000.0);
}

void TestPreorders::lineRefusedByTheDatabaseStaysAsTyped() {
    // The database keeps the lines of a finalised pre-order fixed; the screen does not.
    showPreorders();
    // Pre-order 10 is finalised in the fixture.
    goToPreorder("10");
    QTest::mouseClick(navButton(lineGrid(), "navAppend"), Qt::LeftButton);
    // Takes allotment CF1 for the new line on the finalised pre-order.
    QVERIFY(pickModel("CF1"));
    lines()->setValue(QStringLiteral("cant_dorita"), 4.0);
    // The database refuses the row, and its message reaches ui.errors unchanged.
    QVERIFY(!lineGrid()->post());
    QCOMPARE(ui.errors, QStringList{"Precomanda 10 este finalizata; anulati finalizarea pentru a "
                                    "modifica pozitiile."});
    // The refused row stays in insert with the picked model and the typed quantity.
    QCOMPARE(lines()->state(), State::Insert);
    QCOMPARE(lines()->asString(QStringLiteral("model")), QStringLiteral("Test Alfa"));
    QCOMPARE(lines()->value(QStringLiteral("cant_dorita")).toDouble(), 4.0);
    // The database keeps 10's single fixture line.
    QCOMPARE(dbLines("10"), QStringLiteral("Test Beta 2027 3 CF2"));
    // Cancelled, the list is as the database has it.
    QVERIFY(lineGrid()->cancel());
    QCOMPARE(texts(lines(), "model"), QStringList{"Test Beta"});
}

void TestPreorders::pickerCancelledChangesNothing_data() {
    QTest::addColumn<bool>("viaCloseBox");
    QTest::newRow("close box") << true;
    QTest::newRow("empty selection refused, then closed") << false;
}

void TestPreorders::pickerCancelledChangesNothing() {
    QFETCH(bool, viaCloseBox);
    showPreorders();
    goToPreorder("9");
    // An empty nrCmdF with a custom action, so the default pick is skipped and only the action
    // runs.
    const bool shownUp = pickModel({}, "model", [&] {
        if (viaCloseBox) {
            frmCautaModele->reject();
        } else {
            // A filter that hides every row leaves nothing to take.
            frmCautaModele->cxGrid1DBTableView1->setFilterText("model", "nimic asa");
            frmCautaModele->btnSelecteaza->click();
            // The refused press leaves the picker open. pickModel then closes it by reject.
            QVERIFY(frmCautaModele->isVisible());
        }
    });
    QVERIFY(shownUp);
    // The close box is silent. The refused press shows exactly one message.
    QCOMPARE(ui.errors,
             viaCloseBox ? QStringList() : QStringList{"Nu este selectat nici un model"});
    QCOMPARE(lines()->state(), State::Browse);
    QCOMPARE(lines()->asString(QStringLiteral("model")), QStringLiteral("Test Alfa"));
    QCOMPARE(lines()->value(QStringLiteral("cant_dorita")).toDouble(), 5.0);
}

void TestPreorders::firstLineOfANewPreorder() {
    showPreorders();
    QTest::mouseClick(navButton(preorderGrid(), "navInsert"), Qt::LeftButton);
    // The new pre-order is not saved yet.
    QCOMPARE(preorders()->state(), State::Insert);
    // The first line saves the pre-order, whose number the line then takes.
    QTest::mouseClick(navButton(lineGrid(), "navAppend"), Qt::LeftButton);
    QVERIFY(ui.errors.isEmpty());
    // The pre-order was posted by the append.
    QCOMPARE(preorders()->state(), State::Browse);
    const QString nr = preorders()->asString(QStringLiteral("nr_precmd"));
    QVERIFY(!nr.isEmpty());
    QCOMPARE(lines()->state(), State::Insert);
    // The new line copies the pre-order's key: the number the database just gave, the partner and
    // today's date.
    QCOMPARE(lines()->asString(QStringLiteral("nr_precmd")), nr);
    QCOMPARE(lines()->asString(QStringLiteral("partener")), kPartner);
    QCOMPARE(lines()->value(QStringLiteral("data_precmd")).toDate(), QDate::currentDate());

    // CF1 is allotment Test Alfa, with 5 allotted and 5 already wanted.
    QVERIFY(pickModel("CF1"));
    lines()->setValue(QStringLiteral("cant_dorita"), 2.0);
    QVERIFY(lineGrid()->post());
    QCOMPARE(dbLines(nr), QStringLiteral("Test Alfa 2026 2 CF1"));
    // 1800 = 2 x 900, Alfa's 1000 EUR less 10 %.
    QCOMPARE(lines()->value(QStringLiteral("val_dealer")).toDouble(), 1800.0);

    // A pre-order being changed is saved too when a line is started on it.
    goToPreorder("9");
    preorders()->setValue(QStringLiteral("obs"), QStringLiteral("Schimbata"));
    QTest::mouseClick(navButton(lineGrid(), "navAppend"), Qt::LeftButton);
    // The edited remark was posted before the line started.
    QCOMPARE(preorders()->state(), State::Browse);
    QCOMPARE(value("select obs from e_precmd where partener = 'PPRE' and nr_precmd = '9'"),
             QStringLiteral("Schimbata"));
    QCOMPARE(lines()->state(), State::Insert);
    QCOMPARE(lines()->asString(QStringLiteral("nr_precmd")), QStringLiteral("9"));
    // 9's fixture line plus the new one being inserted.
    QCOMPARE(lines()->rowCount(), 2);
    // The switch between pre-orders and the saves along the way raised no message.
    QVERIFY(ui.errors.isEmpty());
}

void TestPreorders::footerSumsCoverTheCurrentPreorder() {
    showPreorders();
    goToPreorder("9"); // Alfa 5 x 900, advance 20 %
    // 4.500,00 = 5 x 900, in the ro_RO format main sets: dot for thousands, comma for decimals.
    QCOMPARE(lineGrid()->footerText("val_dealer"), QStringLiteral("4.500,00"));
    // 900,00 = 20 % of 4500.
    QCOMPARE(lineGrid()->footerText("val_avans"), QStringLiteral("900,00"));
    goToPreorder("10"); // Beta 3 x 2000, advance 50 %
    // 6.000,00 = 3 x 2000, since Beta has no reduction.
    QCOMPARE(lineGrid()->footerText("val_dealer"), QStringLiteral("6.000,00"));
    // 3.000,00 = 50 % of 6000.
    QCOMPARE(lineGrid()->footerText("val_avans"), QStringLiteral("3.000,00"));
    goToPreorder("7");
    // 7 has no lines, and its sum shows as zero, not blank.
    QCOMPARE(lineGrid()->footerText("val_dealer"), QStringLiteral("0,00"));
}

void TestPreorders::helpLabelsOpenTheirPages_data() {
    // True tests the allocations screen, and false the pre-orders screen. Both use a HelpLabel
    // named Label1.
    QTest::addColumn<bool>("allocations");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("page");
    QTest::newRow("pre-orders") << false << "Help Precomenzi"
                                << "DocumentatieB2B_Precomenzi.htm";
    QTest::newRow("allocations") << true << "Help Alocare precomenzi"
                                 << "DocumentatieB2B_Alocare.htm";
}

void TestPreorders::helpLabelsOpenTheirPages() {
    QFETCH(bool, allocations);
    QFETCH(QString, caption);
    QFETCH(QString, page);
    // The two screens are different types, so both are cast to QWidget for the common steps below.
    QWidget* screen = allocations ? static_cast<QWidget*>(frmAlocariPrecomenzi)
                                  : static_cast<QWidget*>(frmPrecomenzi);
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen));
    auto* label = screen->findChild<HelpLabel*>(QStringLiteral("Label1"));
    QVERIFY(label);
    QCOMPARE(label->text(), caption);
    // The label looks like a link: underlined and bold.
    QVERIFY(label->font().underline() && label->font().bold());
    platform.defaultCode = 2; // not opened: nothing is said
    QTest::mouseClick(label, Qt::LeftButton);
    platform.defaultCode = 42;
    // Exactly one shell call, even though it reported failure.
    QCOMPARE(platform.calls.size(), 1);
    QCOMPARE(platform.calls[0].verb, QStringLiteral("open"));
    // The address joins the session's host, the fixed help path and the page name.
    QCOMPARE(platform.calls[0].target, "http://" + kHost + "/help_jov/" + page);
    // A failed open shows nothing to the user.
    QVERIFY(ui.shown.isEmpty());
    // The page is in the demo web root.
    QVERIFY(QFile::exists(qEnvironmentVariable("JOV_SOURCE_DIR") + "/demo/web/help_jov/" + page));
}

// --- model picker ----------------------------------------------------------------------------

void TestPreorders::pickerListsTheAllotments() {
    frmCautaModele->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmCautaModele));
    // By code, the model missing from the catalogue last; wanted quantities of all the
    // dealer's pre-orders counted, available = allotted - wanted (none wanted counts as 0).
    QCOMPARE(texts(models(), "cod_model"), (QStringList{"TA1", "TB2", ""}));
    QCOMPARE(texts(models(), "model"), (QStringList{"Test Alfa", "Test Beta", "Test Fara Cod"}));
    // 5 wanted on CF1 by pre-order 9, and 3 on CF2 by 10. Nothing wanted on CF3 shows blank.
    QCOMPARE(texts(models(), "cant_dorita"), (QStringList{"5", "3", ""}));
    // 0 = 5 - 5, -1 = 2 - 3, and 4 = 4 - 0. An allotment wanted beyond its size shows a negative
    // number, not zero.
    QCOMPARE(texts(models(), "cant_disponibila"), (QStringList{"0", "-1", "4"}));
    // The picker only selects: its grid cannot be edited.
    QVERIFY(!frmCautaModele->cxGrid1DBTableView1->isEditable());
    frmCautaModele->reject();
}

void TestPreorders::pickerRereadsAtEveryShow() {
    frmCautaModele->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmCautaModele));
    frmCautaModele->reject();
    // Raises CF1's allotment from 5 to 7 while the picker is hidden.
    testdb::adminExec(db, "update e_model_repartizare set cant_repartiz_dealer = 7 where "
                          "partener = 'PPRE' and nr_cmd_f = 'CF1'");
    frmCautaModele->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmCautaModele));
    // 2 = 7 - 5 shows only if the second show read the list again.
    QCOMPARE(texts(models(), "cant_disponibila"), (QStringList{"2", "-1", "4"}));
    frmCautaModele->reject();
}

void TestPreorders::pickerRefusesAnEmptyList() {
    // A dealer without allotments: "Selecteaza" says why it does not close.
    dmCon->glPartener = QStringLiteral("PALT");
    // PALT's only allotment is removed, so its picker opens on an empty list.
    testdb::adminExec(db, "delete from e_model_repartizare where partener = 'PALT'");
    showPreorders();
    // Selecteaza on an empty list is refused, and the picker stays open until pickModel closes it.
    QVERIFY(pickModel({}, "model", [&] {
        QVERIFY(models()->isEmpty());
        frmCautaModele->btnSelecteaza->click();
        QVERIFY(frmCautaModele->isVisible());
    }));
    QCOMPARE(ui.errors, QStringList{"Nu este selectat nici un model"});
    QCOMPARE(lines()->state(), State::Browse);
    // PALT's own pre-order 11 keeps its single Alfa line.
    QCOMPARE(texts(lines(), "model"), QStringList{"Test Alfa"});
}

// --- allocations -----------------------------------------------------------------------------

void TestPreorders::allocationsFromTheChosenDate_data() {
    // Days before today for the search date. The expected articles are PPRE's allocations from
    // that date on.
    QTest::addColumn<int>("daysBack"); // -1: the default date
    QTest::addColumn<QStringList>("articles");
    // Same pre-order date: "9" before "10" (numbers compared as text, descending).
    QTest::newRow("default date, the day itself included")
        << -1 << QStringList{"U-EDGE", "U-NEW9", "U-NEW10"};
    // today-16 takes in U-OLD as well.
    QTest::newRow("one day further back")
        << 16 << QStringList{"U-EDGE", "U-NEW9", "U-NEW10", "U-OLD"};
    // today-3 leaves only the two allocations made on that day.
    QTest::newRow("the last days only") << 3 << QStringList{"U-NEW9", "U-NEW10"};
    // From today on, the dealer has no allocations: its latest is at today-3.
    QTest::newRow("nothing after") << 0 << QStringList{};
}

void TestPreorders::allocationsFromTheChosenDate() {
    QFETCH(int, daysBack);
    QFETCH(QStringList, articles);
    auto* s = frmAlocariPrecomenzi;
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s));
    // Showing runs nothing; the date is today minus 15 days from the start.
    QVERIFY(!s->dsAlocari->isOpen());
    QCOMPARE(s->cxDateEdit1->date(), QDate::currentDate().addDays(-15));
    // The date goes in the box the search reads. With -1, the default is left.
    if (daysBack >= 0)
        s->cxDateEdit1->setNullableValue(QDate::currentDate().addDays(-daysBack));
    // Button1 runs the search with the box's date.
    QTest::mouseClick(s->Button1, Qt::LeftButton);
    QVERIFY(ui.errors.isEmpty());
    QStringList got = texts(s->dsAlocari, "articol");
    // Within one pre-order the view's order stands; compare the pre-orders' order exactly.
    QCOMPARE(texts(s->dsAlocari, "partener"), QStringList(articles.size(), kPartner));
    QStringList nrs;
    for (const QString& a : articles)
        nrs << (a == "U-EDGE" || a == "U-NEW9" ? "9" : "10");
    QCOMPARE(texts(s->dsAlocari, "nr_precmd"), nrs);
    // The articles are compared as sets, since their order inside one pre-order is left to the
    // view.
    std::sort(got.begin(), got.end());
    std::sort(articles.begin(), articles.end());
    QCOMPARE(got, articles);
    // A second search re-reads with the box's new date.
    s->cxDateEdit1->setNullableValue(QDate::currentDate().addDays(-16));
    QTest::mouseClick(s->Button1, Qt::LeftButton);
    // 4 = every PPRE allocation from today-16 on, so the second press used the new date.
    QCOMPARE(s->dsAlocari->rowCount(), 4);
}

void TestPreorders::allocationsRefuseAnEmptyDate() {
    auto* s = frmAlocariPrecomenzi;
    s->show();
    QVERIFY(QTest::qWaitForWindowExposed(s));
    QTest::mouseClick(s->Button1, Qt::LeftButton);
    // The default date gives the three rows of the default data row above.
    QCOMPARE(s->dsAlocari->rowCount(), 3);
    // Empties the date box.
    s->cxDateEdit1->setNullableValue(QVariant());
    QTest::mouseClick(s->Button1, Qt::LeftButton);
    // The empty date is refused with one message.
    QCOMPARE(ui.errors, QStringList{"Completati data!"});
    QCOMPARE(s->dsAlocari->rowCount(), 3); // the last search's rows stay
}

// --- the program as a whole --------------------------------------------------------------------

void TestPreorders::menuOpensTheScreens() {
    jov::session::Settings settings = testdb::sessionSettings(db);
    // The program's own startup makes the three screens and the menu.
    jov::app::createScreens(settings);
    QVERIFY(frmPrecomenzi && frmCautaModele && frmAlocariPrecomenzi);
    // Sets the session by hand in place of a login. The menu's buttons are expected to be enabled
    // with it.
    dmCon->glLoggedIn = true;
    dmCon->glPartener = kPartner;
    dmCon->glUserExt = kUser;
    dmCon->glCompany = kCompany;
    TfrmMenuB2B* m = frmMenuB2B;
    QVERIFY(m->button("cxButtonPrecomenzi")->isEnabled());
    QVERIFY(m->button("cxButtonAlocariPrecomenzi")->isEnabled());
    QCOMPARE(m->button("cxButtonPrecomenzi")->text(), QStringLiteral("Precomenzi"));
    QCOMPARE(m->button("cxButtonAlocariPrecomenzi")->text(), QStringLiteral("Alocari precomenzi"));
    // Each button is pressed twice. The second press must bring back the open screen, not make
    // another.
    for (int twice = 0; twice < 2; ++twice) {
        m->button("cxButtonPrecomenzi")->click();
        m->button("cxButtonAlocariPrecomenzi")->click();
    }
    QVERIFY(frmPrecomenzi->isVisible());
    QVERIFY(frmAlocariPrecomenzi->isVisible());
    // The picker opens only from a line cell, never from the menu.
    QVERIFY(!frmCautaModele->isVisible());
    const QWidgetList tops = QApplication::topLevelWidgets();
    // Only one top-level widget named frmPrecomenzi, so the repeated presses reused it.
    QCOMPARE(std::count_if(tops.begin(), tops.end(),
                           [](QWidget* w) { return w->objectName() == "frmPrecomenzi"; }),
             1);
    // The screen opened from the menu reads the same dealer's list as the other tests.
    QCOMPARE(texts(frmPrecomenzi->dsPrecmd, "nr_precmd"), (QStringList{"9", "10", "7"}));
    QVERIFY(ui.errors.isEmpty());
}

void TestPreorders::walkThroughOnTheDemoData() {
    // The demo dealer of the reference data, as a new user meets it.
    dmCon->glPartener = QStringLiteral("ARDEAL MOTO");
    dmCon->glUserExt = QStringLiteral("ion.popescu");
    showPreorders();
    // The demo dealer has at least three pre-orders, at least one open and at least one with an
    // advance invoice number.
    QVERIFY(preorders()->rowCount() >= 3);
    const QStringList states = texts(preorders(), "stare_calc");
    QVERIFY2(states.contains("Deschisa"), qPrintable(states.join(", ")));
    QVERIFY(!texts(preorders(), "nr_doc_factci_avans").join("").isEmpty());
    QVERIFY(lines()->rowCount() > 0);
    frmAlocariPrecomenzi->show();
    QTest::mouseClick(frmAlocariPrecomenzi->Button1, Qt::LeftButton);
    // The default date finds allocations in the demo data.
    QVERIFY(frmAlocariPrecomenzi->dsAlocari->rowCount() > 0);

    // A new pre-order with two lines from the picker.
    frmPrecomenzi->activateWindow();
    QTest::mouseClick(navButton(preorderGrid(), "navInsert"), Qt::LeftButton);
    // The first line saves the new pre-order, which then has its number.
    QTest::mouseClick(navButton(lineGrid(), "navAppend"), Qt::LeftButton);
    const QString nr = preorders()->asString(QStringLiteral("nr_precmd"));
    QVERIFY(!nr.isEmpty());
    // Takes the picker's first row, whatever allotment the demo data lists first.
    QVERIFY(pickModel({}, "model", [&] {
        QVERIFY(models()->rowCount() >= 2);
        clickRow(frmCautaModele->cxGrid1DBTableView1, 0);
        frmCautaModele->btnSelecteaza->click();
    }));
    QVERIFY(lineGrid()->post());
    QTest::mouseClick(navButton(lineGrid(), "navAppend"), Qt::LeftButton);
    // The second line takes the picker's second row, through the code cell's button.
    QVERIFY(pickModel({}, "cod_model", [&] {
        clickRow(frmCautaModele->cxGrid1DBTableView1, 1);
        frmCautaModele->btnSelecteaza->click();
    }));
    // The first line kept the picker's quantity of 1, and the second gets 2, so the database total
    // is 3.
    lines()->setValue(QStringLiteral("cant_dorita"), 2.0);
    QVERIFY(lineGrid()->post());
    QCOMPARE(lines()->rowCount(), 2);
    QCOMPARE(value(QStringLiteral("select sum(cant_dorita) from e_precmd_poz where partener = "
                                  "'ARDEAL MOTO' and nr_precmd = '%1'")
                       .arg(nr)),
             QStringLiteral("3"));
    // The footer must equal the sum of the lines' val_dealer, written with the default locale to
    // two decimals.
    double sum = 0;
    for (int r = 0; r < lines()->rowCount(); ++r)
        sum += lines()->value(r, lines()->fieldIndex("val_dealer")).toDouble();
    QVERIFY(sum > 0);
    QCOMPARE(lineGrid()->footerText("val_dealer"), QLocale().toString(sum, 'f', 2));

    frmPrecomenzi->ButtonFinalizareCmd->click();
    QVERIFY(!preorders()->isNull(QStringLiteral("data_finalizare")));
    // A finalised pre-order still waiting for its advance invoice shows this state.
    QCOMPARE(preorders()->asString(QStringLiteral("stare_calc")),
             QStringLiteral("Finalizata, asteapta factura avans"));
    frmPrecomenzi->ButtonAnulareFinalizareCmd->click();
    QVERIFY(preorders()->isNull(QStringLiteral("data_finalizare")));
    // After withdrawal and refresh, the new pre-order is still the current row.
    QCOMPARE(preorders()->asString(QStringLiteral("nr_precmd")), nr);
    // The whole walk showed the user no message.
    QCOMPARE(ui.shown, QStringList());
}

int main(int argc, char** argv) {
    // The dealers' regional format: footers read 1.234,50.
    qputenv("LC_ALL", "ro_RO.UTF-8");
    // The variable is set before the application object is made, so the system locale Qt reads at
    // start-up is ro_RO.
    QApplication app(argc, argv);
    TestPreorders test;
    // Runs every private slot, with init and cleanup around each.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_preorders.moc"

// The data grid driven headless over a real dataset on the test server: the filter row as
// typed, sums and their formats, sorting, grouping with group footers, editing (a refused post,
// the ellipsis, combo, check and date editors), the navigator, the keys, and the export read
// back by openpyxl and converted by LibreOffice.

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/grid/gridexport.h"
#include "common/grid/gridparts.h"
#include "common/grid/gridview.h"
#include "common/platform/recordingplatform.h"
#include "common/ui/scriptedinteraction.h"
#include "tests/support/testdb.h"
#include "tests/support/workbookreadback.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using jov::db::Dataset;
using jov::grid::DataGrid;
using jov::grid::DatasetModel;
using jov::grid::Editor;
using RowKind = DatasetModel::RowKind;

namespace {

// Five order lines; two article groups differ only in case, one group sums to a half.
const char* const schema = R"(
create table lines (
  id serial primary key,
  grupa text,
  articol varchar(30) not null,
  cant double precision check (cant > 0),
  val numeric(14,4),
  data_doc date,
  data_ins timestamp,
  activ boolean,
  doc bytea);
insert into lines (grupa, articol, cant, val, data_doc, data_ins, activ, doc) values
  ('Anvelope', 'ANV-001', 2,   1234.5, '2025-04-09', '2025-04-09 10:11:12', true,  null),
  ('anvelope', 'anv-002', 1,   0.5,    '2025-04-10', '2025-04-10 08:00:00', false, null),
  ('Jante',    'JNT-010', 4,   0.75,   '2025-03-01', '2025-03-01 00:00:01', null,  '\x0102'),
  ('Jante',    'JNT-011', 1,   -0.25,  null,         null,                  true,  null),
  ('Ulei',     'UL-5W30', 3.5, 10,     '2024-12-31', '2024-12-31 23:59:59', false, null);
)";

} // namespace

// Each test slot runs against a fresh database and a freshly built grid made by init(), so no slot
// depends on what an earlier slot edited, filtered or grouped.
class TestDataGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Slots ending in _data feed the slot of the same name without the suffix; QtTest runs that
    // slot once per row added with newRow, with init and cleanup around each run.
    void filterAsTyped_data();
    void filterAsTyped();
    void filterNarrowsWidensAndCombines();
    void filterHidesCurrentRow();
    void filterAndSortBeyondAscii();
    void sumsFollowFilterInTheirFormats();
    void sortByHeaderClick_data();
    void sortByHeaderClick();
    void groupingWithGroupFooters();
    void groupFootersOnlyWhenExpanded();
    void groupByDroppingHeaders();
    void nestedGroupsAddUp();
    void failedPostKeepsRowAndText_data();
    void failedPostKeepsRowAndText();
    void editPostsOnLeavingRow();
    void ellipsisEditor();
    void comboEditor();
    void checkAndDateEditors();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void navigatorAndIndicator();
    void insertAppendAndUntouchedRow();
    void enterMovesToNextCell();
    void keys();
    void captionsFormatsAndStyle();
    void filterRowUnderCaptionsWhenEmpty();
    void exportReadBack();
    void exportFiltered();
    void exportConvertsWithLibreOffice();
    void exportFlow();
    void exportFailureKeepsOldFile();

private:
    // Builds the grid used by every test over the open dataset. It must run after the dataset is
    // open, because the model, the view and the tester are taken from the grid it makes.
    void makeGrid();
    // Scans view rows in order and returns the first data row whose articol cell shows the text,
    // skipping group headers and footers; -1 when none matches.
    int rowOf(const QString& articol) const; // view row
    QModelIndex cell(int row, const QString& field) const;
    QString shown(int row, const QString& field) const;
    QStringList articles() const; // data rows in view order
    // Makes the cell current and asks the view to edit it, then looks the editor up by object
    // name, so the result is null when no editor of that name opened (for instance on a read-only
    // grid).
    QWidget* openEditor(int row, const QString& field, const char* objectName);
    QJsonObject readBack(const QString& path);
    QString dbValue(const QString& sql) { return testdb::adminQueryValue(db, sql); }

    // Answers questions, records errors, messages and save dialogs in place of real boxes; it is
    // installed once as the global interaction, so it is reset by assignment rather than replaced.
    jov::ui::ScriptedInteraction ui;
    // Installed once as the global platform; exportFlow points its app data folder at a temporary
    // directory to steer the save dialog's starting path.
    jov::platform::RecordingPlatform platform;
    // Name of the throwaway database made for the current test; dbValue reads through the admin
    // connection, so it sees what the grid really posted.
    QString db;
    // Owned here and deleted in cleanup after the dataset that uses it.
    jov::db::PgConnection* conn = nullptr;
    // Opened on the lines table with "lines" as update table, which is what lets the grid post,
    // insert and delete.
    std::unique_ptr<Dataset> ds;
    std::unique_ptr<DataGrid> grid;
    std::unique_ptr<QAbstractItemModelTester> tester; // checks every change the model signals
    // Both point into the grid and are taken again by makeGrid; they are invalid once the grid is
    // reset.
    DatasetModel* model = nullptr;
    QTableView* view = nullptr;
};

// The instances are set once for the whole run; init resets the objects in place, so the pointers
// handed over here stay valid.
void TestDataGrid::initTestCase() {
    jov::ui::Interaction::setInstance(&ui);
    jov::platform::Platform::setInstance(&platform);
}

// Runs before every test: a new database with the five lines, a dataset over it ordered by id (so
// dataset row n is id n+1), and a new grid.
void TestDataGrid::init() {
    // Clears answers, recorded errors, questions and messages left by the previous test while
    // keeping the object whose address was installed.
    ui = jov::ui::ScriptedInteraction();
    // The C locale makes sums and dates use "," for thousands and "." for decimals, as most
    // expected strings assume; tests that switch to ro_RO rely on cleanup to set it back.
    QLocale::setDefault(QLocale::c());
    db = testdb::freshEmptyDb();
    // Tables made by the admin connection get the test user as owner, so that the dataset's
    // connection may update, insert and delete.
    testdb::adminExec(db,
                      QString::fromUtf8(schema) +
                          QStringLiteral("alter table lines owner to %1;").arg(testdb::env().user));
    conn = testdb::connect(db);
    ds = std::make_unique<Dataset>(conn);
    ds->setSql(QStringLiteral("select * from lines order by id"));
    // Without an update table the dataset is read-only and the grid hides its editing buttons, as
    // the read-only dataset in navigatorAndIndicator shows.
    ds->setUpdateTable(QStringLiteral("lines"));
    ds->open();
    makeGrid();
}

// Column order here fixes the view's column order: hidden id, grupa, articol, cant, val, data_doc,
// data_ins, activ, doc. Tests that move with Enter or read exported columns by index depend on it.
void TestDataGrid::makeGrid() {
    // The tester watches the old grid's model, so it goes before that grid is replaced.
    tester.reset();
    grid = std::make_unique<DataGrid>();
    // Kept as a column but hidden, so enterMovesToNextCell can check that moving past the last
    // column skips it.
    grid->addColumn(QStringLiteral("id")).visible(false);
    // The second argument is the caption; group rows show it as "grupaArticol : value".
    grid->addColumn(QStringLiteral("grupa"), QStringLiteral("grupaArticol"));
    grid->addColumn(QStringLiteral("articol"));
    // Grand-footer and group-footer sums share "#,##0.##": 11.5 shows as "11.5" and 5 as "5", with
    // no trailing zeros.
    grid->addColumn(QStringLiteral("cant"))
        .footerSum(QStringLiteral("#,##0.##"))
        .groupFooterSum(QStringLiteral("#,##0.##"));
    // The group footer uses "#,##.00", which has no digit before the point, so the Jante sum 0.75
    // - 0.25 = 0.5 shows ".50" while the grand footer shows "1,245.50".
    grid->addColumn(QStringLiteral("val"), QStringLiteral("valoare"))
        .footerSum(QStringLiteral("#,##0.00"))
        .groupFooterSum(QStringLiteral("#,##.00"));
    grid->addColumn(QStringLiteral("data_doc"));
    // An explicit format for the timestamp; data_doc has none and shows in the locale's short date
    // format.
    grid->addColumn(QStringLiteral("data_ins")).format(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    grid->addColumn(QStringLiteral("activ"));
    grid->addColumn(QStringLiteral("doc"));
    grid->setDataset(ds.get());
    // QtTest mode turns any inconsistent model signal into a test failure during the test that
    // caused it.
    tester = std::make_unique<QAbstractItemModelTester>(
        grid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A real shown window of fixed size gives the header and viewport the geometry the mouse
    // clicks and drops below aim at.
    grid->resize(1000, 400);
    grid->show();
    // Waiting for exposure makes section positions and visual rects valid before any test sends
    // mouse events.
    QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    model = grid->model();
    view = grid->view();
}

// Tear down in dependency order: the tester observes the model, the grid refers to the dataset,
// the dataset uses the connection.
void TestDataGrid::cleanup() {
    tester.reset();
    grid.reset();
    ds.reset();
    delete conn;
    conn = nullptr;
    // Restores the C locale after tests that switched to ro_RO, so the next test's expected
    // strings hold.
    QLocale::setDefault(QLocale::c());
}

int TestDataGrid::rowOf(const QString& articol) const {
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->rowKind(r) == RowKind::Data && shown(r, QStringLiteral("articol")) == articol)
            return r;
    return -1;
}

// Maps a field name to its model column, so tests keep working if the column order in makeGrid
// changes.
QModelIndex TestDataGrid::cell(int row, const QString& field) const {
    return model->index(row, model->columnOf(field));
}

// Reads the text as the model formats it for display, not the raw value, so formats and locale
// show in the result.
QString TestDataGrid::shown(int row, const QString& field) const {
    return model->displayText(row, model->columnOf(field));
}

// Group headers and footers are left out, so the list compares the same with or without grouping.
QStringList TestDataGrid::articles() const {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->rowKind(r) == RowKind::Data)
            out << shown(r, QStringLiteral("articol"));
    return out;
}

QWidget* TestDataGrid::openEditor(int row, const QString& field, const char* objectName) {
    // A closed editor is deleted later; without flushing the deferred deletes, findChild could
    // return the previous editor of the same name instead of the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // closed editors go
    const QModelIndex idx = cell(row, field);
    view->setCurrentIndex(idx);
    view->edit(idx);
    // Editors are children of the viewport and are told apart by object name: textEditor,
    // ellipsisEditor, comboEditor, dateEditor, blobEditor.
    return view->viewport()->findChild<QWidget*>(QLatin1String(objectName));
}

// The workbook comes back as JSON: "rows" holds one array of cells per sheet row, each cell with
// "v" (value), "t" (type), "f" (format) and "b" (bold); "levels" holds outline levels.
QJsonObject TestDataGrid::readBack(const QString& path) {
    return testdb::readWorkbook(path);
}

// --- filter row --------------------------------------------------------------------------------

void TestDataGrid::filterAsTyped_data() {
    // Each row types a text into one column's filter and names the data rows left and the val sum
    // the footer must then show.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("valSum");
    // Case is ignored: "anv" keeps ANV-001 and anv-002, whose val sum is 1234.5 + 0.5 = 1235.
    QTest::newRow("text, any case") << "articol"
                                    << "anv" << QStringList{"ANV-001", "anv-002"} << "1,235.00";
    QTest::newRow("upper case finds lower")
        << "articol"
        << "ANV-00" << QStringList{"ANV-001", "anv-002"} << "1,235.00";
    QTest::newRow("inside the text") << "articol"
                                     << "w30" << QStringList{"UL-5W30"} << "10.00";
    QTest::newRow("group column") << "grupa"
                                  << "JANTE" << QStringList{"JNT-010", "JNT-011"} << "0.50";
    // A number matches as the cell shows it ("1234.5") and, in the next row, as the numeric(14,4)
    // column stores it ("1234.5000").
    QTest::newRow("number as shown") << "val"
                                     << "1234.5" << QStringList{"ANV-001"} << "1,234.50";
    QTest::newRow("number as stored") << "val"
                                      << "1234.5000" << QStringList{"ANV-001"} << "1,234.50";
    QTest::newRow("negative number") << "val"
                                     << "-0.25" << QStringList{"JNT-011"} << "-0.25";
    // Timestamps match in the column's own "dd.MM.yyyy hh:mm:ss" format, so "10.04.2025 08" finds
    // anv-002, inserted 2025-04-10 08:00:00.
    QTest::newRow("date-time as shown") << "data_ins"
                                        << "10.04.2025 08" << QStringList{"anv-002"} << "0.50";
    QTest::newRow("date as stored") << "data_doc"
                                    << "2024-12" << QStringList{"UL-5W30"} << "10.00";
    // Rows with activ true are ANV-001 and JNT-011, giving 1234.5 - 0.25 = 1234.25; the null activ
    // of JNT-010 does not match.
    QTest::newRow("boolean") << "activ"
                             << "true" << QStringList{"ANV-001", "JNT-011"} << "1,234.25";
    // With no rows the sum is zero, still formatted "0.00", and the navigator reads "Record 0 of
    // 0".
    QTest::newRow("nothing matches") << "articol"
                                     << "zzz" << QStringList{} << "0.00";
}

void TestDataGrid::filterAsTyped() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QStringList, rows);
    QFETCH(QString, valSum);
    // Each filter editor is named "filter_" plus its field, and must be visible for keyClicks to
    // reach it.
    QLineEdit* editor = grid->findChild<QLineEdit*>(QStringLiteral("filter_") + field);
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    // Typed key by key, so the filter is checked as it applies while typing, not only on a
    // finished text.
    QTest::keyClicks(editor, typed);
    QCOMPARE(articles(), rows);
    // recordCount counts rows that pass the filter, not the dataset's rows.
    QCOMPARE(grid->recordCount(), int(rows.size()));
    QCOMPARE(grid->footerText(QStringLiteral("val")), valSum);
    QCOMPARE(grid->findChild<QLabel*>(QStringLiteral("footer_val"))->text(), valSum);
    // After filtering, the first remaining row is current, hence "Record 1".
    const QString info = rows.isEmpty() ? QStringLiteral("Record 0 of 0")
                                        : QStringLiteral("Record 1 of %1").arg(rows.size());
    QCOMPARE(grid->findChild<QLabel*>(QStringLiteral("navInfo"))->text(), info);
}

// Narrowing, widening and combining filters, then a filter after an edit and after a refresh.
void TestDataGrid::filterNarrowsWidensAndCombines() {
    QLineEdit* art = grid->filterEditor(QStringLiteral("articol"));
    QLineEdit* grp = grid->filterEditor(QStringLiteral("grupa"));
    // "n" appears in every articol except UL-5W30, so four rows remain.
    QTest::keyClicks(art, QStringLiteral("n"));
    QCOMPARE(articles(), (QStringList{"ANV-001", "anv-002", "JNT-010", "JNT-011"}));
    QTest::keyClicks(art, QStringLiteral("t"));
    QCOMPARE(articles(), (QStringList{"JNT-010", "JNT-011"}));
    // Deleting back to "n" must widen again to the four rows "n" kept before.
    QTest::keyClick(art, Qt::Key_Backspace);
    QCOMPARE(grid->recordCount(), 4);
    // Columns combine with AND.
    QTest::keyClicks(grp, QStringLiteral("anv"));
    QCOMPARE(articles(), (QStringList{"ANV-001", "anv-002"}));
    QTest::keyClicks(art, QStringLiteral("v-00"));
    QCOMPARE(articles(), (QStringList{"ANV-001", "anv-002"}));
    // With both filters active, "anv-002" is the only row whose articol holds "nv-002" and whose
    // grupa holds "anv".
    QTest::keyClicks(art, QStringLiteral("2"));
    QCOMPARE(articles(), QStringList{"anv-002"});
    // Clears every column's filter and empties the editors, bringing back all five rows.
    grid->clearFilter();
    QCOMPARE(grid->recordCount(), 5);
    QCOMPARE(art->text(), QString());

    // A value changed in the grid is found by the next filter (its keys are made again).
    grid->setEditable(true);
    // Setting data through the model puts the dataset into editing; post writes the row to the
    // database.
    QVERIFY(model->setData(cell(rowOf("UL-5W30"), "articol"), QStringLiteral("XYZ-9")));
    QVERIFY(grid->post());
    QTest::keyClicks(art, QStringLiteral("xyz"));
    QCOMPARE(articles(), QStringList{"XYZ-9"});
    // The filter stays in force when the rows are read again.
    QVERIFY(grid->refresh());
    QCOMPARE(articles(), QStringList{"XYZ-9"});
}

// The current dataset row must follow the filter when the filter hides it.
void TestDataGrid::filterHidesCurrentRow() {
    ds->setCurrentRow(4); // UL-5W30
    // "jnt" hides UL-5W30, the current row, so the current row moves to the first row still shown.
    QTest::keyClicks(grid->filterEditor(QStringLiteral("articol")), QStringLiteral("jnt"));
    // The screen's buttons act on the current row: it must be one the user sees.
    QCOMPARE(ds->asString(QStringLiteral("articol")), QStringLiteral("JNT-010"));
    QCOMPARE(grid->infoText(), QStringLiteral("Record 1 of 2"));
    QCOMPARE(view->currentIndex().row(), rowOf("JNT-010"));
}

// Types any text key by key, letters beyond Latin-1 included.
static void typeText(QWidget* w, const QString& text) {
    // Each character is sent as its own key event carrying the character as text, with no key
    // code, so letters with no key code of their own still reach the editor.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void TestDataGrid::filterAndSortBeyondAscii() {
    // Rows are inserted behind the dataset's back through the admin connection, which is why
    // refresh follows before the grid can see them.
    testdb::adminExec(db, QStringLiteral("insert into lines (grupa, articol, cant) values "
                                         "('Diverse', '\u0218TEFAN-1', 1), "
                                         "('Diverse', '\u0219tefan-2', 1), "
                                         "('Diverse', 'Sfoar\u0103', 1)"));
    // Reads the rows again; the grid now has eight data rows, three of them in group Diverse.
    QVERIFY(grid->refresh());
    QLineEdit* art = grid->filterEditor(QStringLiteral("articol"));
    // Letters beyond ASCII match whatever their case, typed either way.
    typeText(art, QStringLiteral("\u0219tef"));
    QCOMPARE(articles(),
             (QStringList{QStringLiteral("\u0218TEFAN-1"), QStringLiteral("\u0219tefan-2")}));
    art->clear();
    typeText(art, QStringLiteral("\u0218TEFAN-2"));
    QCOMPARE(articles(), QStringList{QStringLiteral("\u0219tefan-2")});
    art->clear();
    typeText(art, QStringLiteral("OAR\u0102"));
    QCOMPARE(articles(), QStringList{QStringLiteral("Sfoar\u0103")});
    // An ASCII text still finds a cell that holds other letters too.
    art->clear();
    typeText(art, QStringLiteral("tefan-"));
    QCOMPARE(articles(),
             (QStringList{QStringLiteral("\u0218TEFAN-1"), QStringLiteral("\u0219tefan-2")}));
    art->clear();
    // Limits the rows to the three Diverse ones, so the sort below orders just them.
    grid->setFilterText(QStringLiteral("grupa"), QStringLiteral("diverse"));
    grid->sortBy(QStringLiteral("articol"));
    QCOMPARE(articles(),
             (QStringList{QStringLiteral("Sfoar\u0103"), QStringLiteral("\u0218TEFAN-1"),
                          QStringLiteral("\u0219tefan-2")}));
}

// Grand sums follow the filter, the column's format and the current locale, and change with an
// unposted edit.
void TestDataGrid::sumsFollowFilterInTheirFormats() {
    // 2 + 1 + 4 + 1 + 3.5 = 11.5; the articol column has no sum, so its footer is empty.
    QCOMPARE(grid->footerText(QStringLiteral("cant")), QStringLiteral("11.5"));
    QCOMPARE(grid->footerText(QStringLiteral("val")), QStringLiteral("1,245.50"));
    QCOMPARE(grid->footerText(QStringLiteral("articol")), QString());
    QVERIFY(grid->footer()->isVisible());
    grid->setFilterText(QStringLiteral("grupa"), QStringLiteral("jante"));
    // Only the two Jante rows pass: cant 4 + 1 = 5, val 0.75 - 0.25 = 0.50.
    QCOMPARE(grid->footerText(QStringLiteral("cant")), QStringLiteral("5"));
    QCOMPARE(grid->footerText(QStringLiteral("val")), QStringLiteral("0.50"));
    // The user's separators.
    grid->clearFilter();
    // Footers are formatted on each read, so switching the default locale changes the text at once
    // without refreshing.
    QLocale::setDefault(QLocale(QStringLiteral("ro_RO")));
    QCOMPARE(grid->footerText(QStringLiteral("val")), QStringLiteral("1.245,50"));
    QCOMPARE(grid->footerText(QStringLiteral("cant")), QStringLiteral("11,5"));
    // A sum changes with an edit of its column.
    grid->setEditable(true);
    // UL-5W30's val goes from 10 to 20, so the sum becomes 1245.5 + 10 = 1255.5, shown with ro_RO
    // separators; the footer label is updated as well as footerText.
    QVERIFY(model->setData(cell(rowOf("UL-5W30"), "val"), QStringLiteral("20")));
    QCOMPARE(grid->footerText(QStringLiteral("val")), QStringLiteral("1.255,50"));
    QCOMPARE(grid->findChild<QLabel*>(QStringLiteral("footer_val"))->text(),
             QStringLiteral("1.255,50"));
}

// --- sorting and grouping ----------------------------------------------------------------------

void TestDataGrid::sortByHeaderClick_data() {
    // caseSensitive sets the grid's case-sensitive sort; clicks is how many times the caption is
    // clicked, one for ascending and two for descending.
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("text ascending")
        << false << "articol" << 1
        << QStringList{"ANV-001", "anv-002", "JNT-010", "JNT-011", "UL-5W30"};
    QTest::newRow("text descending")
        << false << "articol" << 2
        << QStringList{"UL-5W30", "JNT-011", "JNT-010", "anv-002", "ANV-001"};
    // Equal without regard to case: the query's order stays; with case, capitals first.
    QTest::newRow("ties keep query order")
        << false << "grupa" << 1
        << QStringList{"ANV-001", "anv-002", "JNT-010", "JNT-011", "UL-5W30"};
    // Numbers sort by value, not by text: -0.25, 0.5, 0.75, 10, 1234.5.
    QTest::newRow("numbers") << false << "val" << 1
                             << QStringList{"JNT-011", "anv-002", "JNT-010", "UL-5W30", "ANV-001"};
    // JNT-011 has no data_doc; ascending puts it first, descending in the next row puts it last.
    QTest::newRow("dates, empty first")
        << false << "data_doc" << 1
        << QStringList{"JNT-011", "UL-5W30", "JNT-010", "ANV-001", "anv-002"};
    QTest::newRow("dates descending, empty last")
        << false << "data_doc" << 2
        << QStringList{"anv-002", "ANV-001", "JNT-010", "UL-5W30", "JNT-011"};
}

// Sorting is driven by real clicks on the caption, then the current row is checked to follow its
// record.
void TestDataGrid::sortByHeaderClick() {
    QFETCH(bool, caseSensitive);
    QFETCH(QString, field);
    QFETCH(int, clicks);
    QFETCH(QStringList, rows);
    grid->setCaseSensitiveSort(caseSensitive);
    QHeaderView* header = view->horizontalHeader();
    const int col = model->columnOf(field);
    // The middle of the column's caption, six pixels down so the click lands inside the header.
    const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, 6);
    // Each click toggles the order on the same column: one click ascends, two descend.
    for (int i = 0; i < clicks; ++i)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(articles(), rows);
    // The cursor stays on its row, wherever the row went.
    QCOMPARE(view->currentIndex().row(), rowOf(ds->asString(QStringLiteral("articol"))));
}

// Grouping with footers always shown, then expanding, collapsing by click, case-sensitive groups
// and a filter.
void TestDataGrid::groupingWithGroupFooters() {
    grid->setGroupByBoxVisible(true);
    // With this set, a collapsed group shows its header and its footer;
    // groupFootersOnlyWhenExpanded shows the default without footers.
    grid->setGroupFootersAlways(true);
    grid->groupBy({QStringLiteral("grupa")});
    // Collapsed: each group's row and its footer, shown always.
    QCOMPARE(model->rowCount(), 6);
    QCOMPARE(model->groupHeaderText(0), QStringLiteral("grupaArticol : Anvelope"));
    QCOMPARE(model->rowKind(1), RowKind::GroupFooter);
    // Footer of the Anvelope group: cant 2 + 1 = 3, val 1234.5 + 0.5 = 1235 in "#,##.00".
    QCOMPARE(shown(1, "cant"), QStringLiteral("3"));
    QCOMPARE(shown(1, "val"), QStringLiteral("1,235.00"));
    QCOMPARE(model->groupHeaderText(2), QStringLiteral("grupaArticol : Jante"));
    QCOMPARE(shown(3, "val"), QStringLiteral(".50")); // "#,##.00": no digit before the point
    QCOMPARE(shown(3, "cant"), QStringLiteral("5"));
    // Row 5 is the Ulei footer, with UL-5W30's val 10 alone.
    QCOMPARE(shown(5, "val"), QStringLiteral("10.00"));
    // The footer still sums every row that passes the filter.
    QCOMPARE(grid->footerText(QStringLiteral("val")), QStringLiteral("1,245.50"));

    // Expanded: 3 headers + 5 data rows + 3 footers = 11 rows, the data rows in the same order as
    // without grouping.
    grid->expandAll();
    QCOMPARE(model->rowCount(), 11);
    QCOMPARE(articles(), (QStringList{"ANV-001", "anv-002", "JNT-010", "JNT-011", "UL-5W30"}));
    // Collapsing with a click on the group's sign keeps its footer.
    const int jante = 4;
    QCOMPARE(model->rowKind(jante), RowKind::GroupHeader);
    const QRect r = view->visualRect(cell(jante, "articol"));
    // x = 8 lands at the left edge of the row, where the group's expand sign is drawn.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(8, r.center().y()));
    QVERIFY(!model->isExpanded(jante));
    // Collapsing Jante removes its two lines, 11 - 2 = 9, and its footer moves up to the row after
    // its header.
    QCOMPARE(model->rowCount(), 9);
    QCOMPARE(model->rowKind(jante + 1), RowKind::GroupFooter);
    QCOMPARE(shown(jante + 1, "val"), QStringLiteral(".50"));

    // Case-sensitive grouping keeps "Anvelope" and "anvelope" apart.
    grid->setCaseSensitiveSort(true);
    // Case-sensitive groups are Anvelope, anvelope, Jante and Ulei; collapsed with footers that is
    // 4 × 2 = 8 rows, and anvelope's footer holds only anv-002's 0.5.
    grid->collapseAll();
    QCOMPARE(model->rowCount(), 8);
    QCOMPARE(model->groupHeaderText(0), QStringLiteral("grupaArticol : Anvelope"));
    QCOMPARE(model->groupHeaderText(2), QStringLiteral("grupaArticol : anvelope"));
    QCOMPARE(shown(3, "val"), QStringLiteral(".50"));

    // The filter narrows the groups; the info panel counts rows.
    grid->setFilterText(QStringLiteral("articol"), QStringLiteral("ul-"));
    // Only UL-5W30 passes "ul-", leaving the Ulei header and its footer; the info panel counts the
    // one data row.
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(grid->infoText(), QStringLiteral("Record 1 of 1"));
    QCOMPARE(grid->footerText(QStringLiteral("val")), QStringLiteral("10.00"));
}

// Without footers always on, footers appear only under expanded groups.
void TestDataGrid::groupFootersOnlyWhenExpanded() {
    grid->groupBy({QStringLiteral("grupa")});
    // Three collapsed groups, one row each.
    QCOMPARE(model->rowCount(), 3); // collapsed, no footers
    grid->expandAll();
    QCOMPARE(model->rowCount(), 3 + 5 + 3);
    // Collapsing group 0 removes its two lines and its footer: 1 + (Jante 1 + 2 + 1) + (Ulei 1 + 1
    // + 1) = 8.
    model->setExpanded(0, false);
    QCOMPARE(model->rowCount(), 1 + 2 + 2 + 1 + 2); // the first group lost its rows and footer
    // Going to a row of a collapsed group opens it.
    ds->setCurrentRow(1);
    // Dataset row 1 is anv-002 in Anvelope; making it current expands group 0, placing it at view
    // row 2 after the header and ANV-001.
    QVERIFY(model->isExpanded(0));
    QCOMPARE(view->currentIndex().row(), 2);
}

void TestDataGrid::groupByDroppingHeaders() {
    grid->setGroupByBoxVisible(true);
    QWidget* box = grid->groupByBox();
    QVERIFY(box->isVisible());
    // Drives a drop by sending a drag-enter then a drop event to the target; the events do not own
    // the mime data, so the lambda deletes it.
    auto drop = [&](QWidget* target, QMimeData* mime, QPoint at) {
        QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        delete mime;
    };
    const int grupa = model->columnOf(QStringLiteral("grupa"));
    const int activ = model->columnOf(QStringLiteral("activ"));
    // dragData builds the payload a header drag carries, naming the source model and the column;
    // the box accepts it and groups by that column.
    drop(box, jov::grid::dragData(model, jov::grid::columnMime, grupa), QPoint(300, 5));
    QCOMPARE(grid->groupedBy(), QStringList{"grupa"});
    QVERIFY(box->findChild<QToolButton*>(QStringLiteral("group_grupa")));
    // Dropped left of the first grouping: it becomes the outer one.
    drop(box, jov::grid::dragData(model, jov::grid::columnMime, activ), QPoint(0, 5));
    // Grouping levels are listed outermost first.
    QCOMPARE(grid->groupedBy(), (QStringList{"activ", "grupa"}));
    // Dragged back to the header: that grouping goes.
    QHeaderView* header = view->horizontalHeader();
    // groupMime with index 0 names the first grouping level, activ; dropping it on the header
    // removes that grouping only.
    drop(header->viewport(), jov::grid::dragData(model, jov::grid::groupMime, 0), QPoint(5, 5));
    QCOMPARE(grid->groupedBy(), QStringList{"grupa"});
    // A header of another grid is refused.
    DatasetModel other;
    // The same column index from another model is refused at drag-enter, so only this grid's own
    // columns group it.
    QMimeData* foreign = jov::grid::dragData(&other, jov::grid::columnMime, activ);
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, foreign, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    QVERIFY(!enter.isAccepted());
    delete foreign;
}

// Two grouping levels: each inner group and each outer group gets its own footer with its own sum.
void TestDataGrid::nestedGroupsAddUp() {
    // Outer groups by grupa, inner by activ within each grupa.
    grid->groupBy({QStringLiteral("grupa"), QStringLiteral("activ")});
    grid->expandAll();
    // Jante: activ empty (JNT-010, 0.75) and True (JNT-011, -0.25).
    int jante = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->rowKind(r) == RowKind::GroupHeader &&
            model->groupHeaderText(r) == QStringLiteral("grupaArticol : Jante"))
            jante = r;
    QVERIFY(jante >= 0);
    QCOMPARE(model->groupLevel(jante), 0);
    QCOMPARE(model->groupLevel(jante + 1), 1);
    QCOMPARE(model->groupHeaderText(jante + 1), QStringLiteral("activ : "));
    // Layout from the Jante header: +1 activ empty, +2 JNT-010, +3 its footer (0.75), +4 activ
    // True, +5 JNT-011, +6 its footer (-0.25), +7 Jante's footer at level 0.
    QCOMPARE(shown(jante + 3, "val"), QStringLiteral(".75"));
    QCOMPARE(model->groupHeaderText(jante + 4), QStringLiteral("activ : True"));
    QCOMPARE(shown(jante + 6, "val"), QStringLiteral("-.25"));
    QCOMPARE(model->rowKind(jante + 7), RowKind::GroupFooter);
    QCOMPARE(model->groupLevel(jante + 7), 0);
    // The outer footer adds both inner groups: 0.75 - 0.25 = 0.5, shown ".50".
    QCOMPARE(shown(jante + 7, "val"), QStringLiteral(".50"));
}

// --- editing -----------------------------------------------------------------------------------

void TestDataGrid::failedPostKeepsRowAndText_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    // PostgreSQL names an unnamed check constraint after table and column, so the refused "-1" is
    // reported with "lines_cant_check".
    QTest::newRow("check constraint") << "cant"
                                      << "-1"
                                      << "lines_cant_check";
    // Emptying the text makes the value null, which the not-null constraint on articol refuses;
    // the message names the column.
    QTest::newRow("not null") << "articol"
                              << ""
                              << "articol";
}

// A post the database refuses must keep the row current, in editing and showing what was typed,
// until Esc cancels it.
void TestDataGrid::failedPostKeepsRowAndText() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    grid->setEditable(true);
    // JNT-010 is dataset row 2 (id 3); it is not changed by either data row before the refused
    // post.
    const int row = rowOf("JNT-010");
    auto* editor = qobject_cast<QLineEdit*>(openEditor(row, field, "textEditor"));
    QVERIFY(editor);
    // Select and delete first so the typed text replaces the cell's text rather than adding to it.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, typed);
    QCOMPARE(ds->state(), Dataset::State::Edit); // editing from the first key
    QCOMPARE(model->headerData(row, Qt::Vertical).toString(), QStringLiteral("\u270E"));
    // Down commits the cell and leaves the row: the post fails.
    QTest::keyClick(editor, Qt::Key_Return);
    // Return commits the cell; processing events lets the closing editor finish before the next
    // key.
    QCoreApplication::processEvents();
    // Leaving the row posts it; the post fails, the error is shown once and the move is undone.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(ui.errors.size(), 1);
    QVERIFY2(ui.errors.first().contains(error), qPrintable(ui.errors.first()));
    QCOMPARE(ds->state(), Dataset::State::Edit);
    QCOMPARE(view->currentIndex().row(), row);
    // The dataset stays on the same row as the view.
    QCOMPARE(ds->currentRow(), 2);
    // An empty typed text is held as null, so it is compared as an empty string.
    QCOMPARE(ds->value(field).isNull() ? QString() : ds->value(field).toString(), typed);
    QCOMPARE(shown(row, field), typed);
    // The navigator shows the same refusal and keeps the row too.
    QVERIFY(!grid->next());
    // A second attempt to leave through the navigator produces a second error and again stays on
    // row 2.
    QCOMPARE(ui.errors.size(), 2);
    QCOMPARE(ds->currentRow(), 2);
    // Esc cancels the row: the stored values come back.
    QTest::keyClick(view, Qt::Key_Escape);
    // The cancel restores JNT-010's stored cant of 4; the database still holds exactly one row
    // with cant 4.
    QCOMPARE(ds->state(), Dataset::State::Browse);
    QCOMPARE(shown(row, "cant"), QStringLiteral("4"));
    QCOMPARE(dbValue(QStringLiteral("select count(*) from lines where cant = 4")),
             QStringLiteral("1"));
}

// Leaving a changed row posts it; a cell left unchanged does not start editing; a read-only grid
// opens no editor on a key.
void TestDataGrid::editPostsOnLeavingRow() {
    grid->setEditable(true);
    const int row = rowOf("anv-002");
    auto* editor = qobject_cast<QLineEdit*>(openEditor(row, "cant", "textEditor"));
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("7.5"));
    // A click on another row commits the cell, posts the row and moves.
    const QRect target = view->visualRect(cell(rowOf("UL-5W30"), "articol"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, target.center());
    QVERIFY(ui.errors.isEmpty());
    QCOMPARE(ds->state(), Dataset::State::Browse);
    QCOMPARE(ds->asString(QStringLiteral("articol")), QStringLiteral("UL-5W30"));
    QCOMPARE(dbValue(QStringLiteral("select cant from lines where articol = 'anv-002'")),
             QStringLiteral("7.5"));
    // cant sum after the change: 11.5 - 1 + 7.5 = 18.
    QCOMPARE(grid->footerText(QStringLiteral("cant")), QStringLiteral("18"));
    // A cell left without a change does not put the row into editing.
    openEditor(row, "articol", "textEditor");
    // The editor is looked up again because openEditor's return value was not kept.
    QVERIFY(view->viewport()->findChild<QLineEdit*>(QStringLiteral("textEditor")));
    QTest::keyClick(view->viewport()->findChild<QLineEdit*>(QStringLiteral("textEditor")),
                    Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(ds->state(), Dataset::State::Browse);
    // Not editable: no editor opens.
    grid->setEditable(false);
    view->setCurrentIndex(cell(row, "cant"));
    // A printable key would open the editor on an editable grid; here the state must stay Browse.
    QTest::keyClick(view, Qt::Key_5);
    QCOMPARE(ds->state(), Dataset::State::Browse);
}

// The ellipsis editor has a line edit and a button; the button runs the column's handler with the
// typed text already in the dataset.
void TestDataGrid::ellipsisEditor() {
    grid->setEditable(true);
    int calls = 0;
    QString seen;
    // The handler records what the dataset holds when it runs and then writes its own value, which
    // the cell must show.
    grid->setColumnEditor(QStringLiteral("articol"), Editor::Ellipsis, [&] {
        ++calls;
        seen = ds->asString(QStringLiteral("articol"));
        ds->setValue(QStringLiteral("articol"), QStringLiteral("PICKED"));
    });
    const int row = rowOf("JNT-011");
    // JNT-011 is id 4, which the database check after the post reads.
    QWidget* editor = openEditor(row, "articol", "ellipsisEditor");
    QVERIFY(editor);
    auto* text = editor->findChild<QLineEdit*>();
    text->selectAll();
    QTest::keyClicks(text, QStringLiteral("TYPED"));
    // The button inside the ellipsis editor is named cellButton; the blob editor in
    // checkAndDateEditors uses the same name.
    QTest::mouseClick(editor->findChild<QToolButton*>(QStringLiteral("cellButton")),
                      Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
    // The handler saw "TYPED", so the editor's text was written to the dataset before the handler
    // ran.
    QCOMPARE(seen, QStringLiteral("TYPED")); // what was typed is taken before the handler runs
    QCOMPARE(shown(row, "articol"), QStringLiteral("PICKED"));
    QCOMPARE(ds->state(), Dataset::State::Edit);
    QVERIFY(grid->post());
    QCOMPARE(dbValue(QStringLiteral("select articol from lines where id = 4")),
             QStringLiteral("PICKED"));
    // Ctrl+Enter presses the button too; a handler's failure reaches the error box.
    grid->setColumnEditor(QStringLiteral("articol"), Editor::Ellipsis,
                          [&] { throw jov::Error(QStringLiteral("Apasati butonul \"Cauta\"")); });
    // Ctrl+Return below needs the articol cell current; no editor has to be open for it.
    view->setCurrentIndex(cell(row, "articol"));
    QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(ui.errors, QStringList{QStringLiteral("Apasati butonul \"Cauta\"")});
    // A read-only grid offers no button.
    grid->setEditable(false);
    // With editing off the key does nothing, so the error count stays at one.
    QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(ui.errors.size(), 1);
}

// Combo editor with items set at run time, picking from the list and typing a value not in it.
void TestDataGrid::comboEditor() {
    grid->setEditable(true);
    grid->setColumnEditor(QStringLiteral("grupa"), Editor::Combo);
    // Filled at run time: emptied, then one item per purpose.
    grid->setComboItems(QStringLiteral("grupa"), {});
    // The second call replaces the empty list, so the combo shows exactly three items.
    grid->setComboItems(QStringLiteral("grupa"), {QStringLiteral("Anvelope"),
                                                  QStringLiteral("Jante"), QStringLiteral("Ulei")});
    const int row = rowOf("UL-5W30");
    // UL-5W30 is id 5, whose grupa is Ulei, so the combo opens on that item.
    auto* combo = qobject_cast<QComboBox*>(openEditor(row, "grupa", "comboEditor"));
    QVERIFY(combo);
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->currentText(), QStringLiteral("Ulei"));
    // Index 1 is Jante; Return commits it to the cell.
    combo->setCurrentIndex(1);
    QTest::keyClick(combo, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(shown(row, "grupa"), QStringLiteral("Jante"));
    // Typed text that is not in the list is taken as it is.
    combo = qobject_cast<QComboBox*>(openEditor(row, "grupa", "comboEditor"));
    // The combo is editable: its line edit takes a value not in the list, which is then posted.
    QVERIFY(combo);
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo, QStringLiteral("Accesorii"));
    QCOMPARE(combo->currentText(), QStringLiteral("Accesorii"));
    QTest::keyClick(combo, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(shown(row, "grupa"), QStringLiteral("Accesorii"));
    QVERIFY(grid->post());
    QCOMPARE(dbValue(QStringLiteral("select grupa from lines where id = 5")),
             QStringLiteral("Accesorii"));
}

// Check box with a three-way state, nullable date editor and blob editor, each posted and read
// back.
void TestDataGrid::checkAndDateEditors() {
    grid->setEditable(true);
    // Check box: a click toggles; an empty value shows partly checked.
    const int jnt = rowOf("JNT-010");
    // JNT-010 (id 3) has a null activ, shown as partly checked with no text.
    QCOMPARE(model->data(cell(jnt, "activ"), Qt::CheckStateRole).toInt(),
             int(Qt::PartiallyChecked));
    QCOMPARE(shown(jnt, "activ"), QString());
    view->setCurrentIndex(cell(jnt, "activ"));
    // Space on the current check cell toggles it without an editor; from partly checked it becomes
    // checked.
    QTest::keyClick(view, Qt::Key_Space);
    QCOMPARE(model->data(cell(jnt, "activ"), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(grid->post());
    // psql-style text of a boolean true is "t".
    QCOMPARE(dbValue(QStringLiteral("select activ from lines where id = 3")), QStringLiteral("t"));

    // Date with an empty state: an empty date opens empty, Delete empties a filled one.
    const int empty = rowOf("JNT-011");
    // NullableDateEdit holds an empty state a plain date edit lacks; JNT-011's null date opens
    // empty.
    auto* date =
        qobject_cast<jov::grid::NullableDateEdit*>(openEditor(empty, "data_doc", "dateEditor"));
    QVERIFY(date);
    QVERIFY(date->isEmpty());
    date->setNullableValue(QDate(2025, 5, 6));
    QTest::keyClick(date, Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(grid->post());
    // The date is read back as text in ISO form.
    QCOMPARE(dbValue(QStringLiteral("select data_doc from lines where id = 4")),
             QStringLiteral("2025-05-06"));
    date = qobject_cast<jov::grid::NullableDateEdit*>(openEditor(empty, "data_doc", "dateEditor"));
    QVERIFY(date && !date->isEmpty());
    // Selecting all and pressing Delete puts the editor back into its empty state, which posts as
    // null.
    date->selectAll();
    QTest::keyClick(date, Qt::Key_Delete);
    QVERIFY(date->isEmpty());
    QTest::keyClick(date, Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(grid->post());
    // coalesce makes a null visible as the text "null".
    QCOMPARE(
        dbValue(QStringLiteral("select coalesce(data_doc::text, 'null') from lines where id = 4")),
        QStringLiteral("null"));
    // A binary cell shows that it holds something, and its button runs the handler.
    int loads = 0;
    // The handler stands in for loading a file: it writes three bytes into the doc field.
    grid->setColumnEditor(QStringLiteral("doc"), Editor::Blob, [&] {
        ++loads;
        ds->setValue(QStringLiteral("doc"), QByteArray("PDF"));
    });
    // JNT-010 holds two bytes and shows "(binary)"; JNT-011 holds null and shows nothing.
    QCOMPARE(shown(jnt, "doc"), QStringLiteral("(binary)"));
    QCOMPARE(shown(empty, "doc"), QString());
    QWidget* blob = openEditor(empty, "doc", "blobEditor");
    QVERIFY(blob);
    QTest::mouseClick(blob->findChild<QToolButton*>(QStringLiteral("cellButton")), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(loads, 1);
    QVERIFY(grid->post());
    // encode with 'escape' shows printable bytes as themselves, so the three bytes read back as
    // "PDF".
    QCOMPARE(dbValue(QStringLiteral("select encode(doc, 'escape') from lines where id = 4")),
             QStringLiteral("PDF"));
}

// --- navigator and keys ------------------------------------------------------------------------

void TestDataGrid::deleteAsksFirst_data() {
    // yes is the scripted answer to the question; byKey chooses Ctrl+Delete over the navigator's
    // delete button.
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Yes, button") << true << false;
    QTest::newRow("Cancel, button") << false << false;
    QTest::newRow("Yes, Ctrl+Delete") << true << true;
    QTest::newRow("Cancel, Ctrl+Delete") << false << true;
}

// Deleting asks one question; Yes deletes the row in the database and the grid, Cancel leaves both
// alone.
void TestDataGrid::deleteAsksFirst() {
    QFETCH(bool, yes);
    QFETCH(bool, byKey);
    // Row 1 is anv-002, the row the checks below expect gone or kept.
    ds->setCurrentRow(1);
    // The scripted interaction answers the next question with this value.
    ui.answers = {yes};
    if (byKey)
        QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier);
    else
        QTest::mouseClick(grid->findChild<QToolButton*>(QStringLiteral("navDelete")),
                          Qt::LeftButton);
    QCOMPARE(ui.questions, QStringList{QStringLiteral("Delete record?")});
    QVERIFY(ui.errors.isEmpty());
    const QString left = dbValue(QStringLiteral("select count(*) from lines"));
    // Read through the admin connection, so the count shows what reached the database.
    QCOMPARE(left, yes ? QStringLiteral("4") : QStringLiteral("5"));
    QCOMPARE(grid->recordCount(), yes ? 4 : 5);
    QCOMPARE(articles().contains(QStringLiteral("anv-002")), !yes);
    // The current position stays at 2: after a deletion it is the row that followed anv-002.
    QCOMPARE(grid->infoText(),
             yes ? QStringLiteral("Record 2 of 4") : QStringLiteral("Record 2 of 5"));
}

// Navigator buttons, the row indicator, state-driven buttons, refresh, and a grid over a read-only
// dataset.
void TestDataGrid::navigatorAndIndicator() {
    auto button = [&](const char* name) {
        return grid->findChild<QToolButton*>(QLatin1String(name));
    };
    QCOMPARE(grid->infoText(), QStringLiteral("Record 1 of 5"));
    // On the first record First is disabled; on the last record Next is disabled.
    QVERIFY(!button("navFirst")->isEnabled());
    QTest::mouseClick(button("navLast"), Qt::LeftButton);
    QCOMPARE(grid->infoText(), QStringLiteral("Record 5 of 5"));
    QCOMPARE(ds->currentRow(), 4);
    QVERIFY(!button("navNext")->isEnabled());
    QTest::mouseClick(button("navPrior"), Qt::LeftButton);
    QCOMPARE(ds->currentRow(), 3);
    QTest::mouseClick(button("navFirst"), Qt::LeftButton);
    QCOMPARE(ds->currentRow(), 0);
    QTest::mouseClick(button("navNext"), Qt::LeftButton);
    QCOMPARE(ds->currentRow(), 1);
    QCOMPARE(view->currentIndex().row(), 1);
    // The vertical header marks the current row with an arrow and leaves other rows blank.
    QCOMPARE(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
    QCOMPARE(model->headerData(0, Qt::Vertical).toString(), QString());
    // Moving in the dataset moves the grid.
    ds->setCurrentRow(3);
    QCOMPARE(view->currentIndex().row(), 3);
    QCOMPARE(grid->infoText(), QStringLiteral("Record 4 of 5"));
    // Navigation follows the grid's order, not the dataset's.
    grid->sortBy(QStringLiteral("val"), Qt::DescendingOrder);
    // Sorted by val descending the order is ANV-001, UL-5W30, JNT-010, anv-002, JNT-011; First and
    // Next follow that order.
    QTest::mouseClick(button("navFirst"), Qt::LeftButton);
    QCOMPARE(ds->asString(QStringLiteral("articol")), QStringLiteral("ANV-001"));
    QTest::mouseClick(button("navNext"), Qt::LeftButton);
    QCOMPARE(ds->asString(QStringLiteral("articol")), QStringLiteral("UL-5W30"));
    // Edit, post, cancel: buttons and the indicator follow the state.
    QVERIFY(!button("navPost")->isEnabled());
    // Post is enabled only while editing; Edit enables Post and Cancel and turns the indicator
    // into a pencil.
    QTest::mouseClick(button("navEdit"), Qt::LeftButton);
    QCOMPARE(ds->state(), Dataset::State::Edit);
    QVERIFY(button("navPost")->isEnabled() && button("navCancel")->isEnabled());
    QCOMPARE(model->headerData(view->currentIndex().row(), Qt::Vertical).toString(),
             QStringLiteral("\u270E"));
    QTest::mouseClick(button("navCancel"), Qt::LeftButton);
    QCOMPARE(ds->state(), Dataset::State::Browse);
    // Refresh reads the rows again, keeping the current one.
    testdb::adminExec(db, QStringLiteral("insert into lines (articol, cant) values ('NEW', 1)"));
    // The new row makes six records; the current row is found again as UL-5W30.
    QTest::mouseClick(button("navRefresh"), Qt::LeftButton);
    QCOMPARE(grid->recordCount(), 6);
    QCOMPARE(ds->asString(QStringLiteral("articol")), QStringLiteral("UL-5W30"));
    // A read-only dataset has no editing buttons.
    Dataset readOnly(conn);
    // No update table is set, so the dataset is read-only.
    readOnly.setSql(QStringLiteral("select * from lines"));
    readOnly.open();
    DataGrid plain;
    plain.setDataset(&readOnly);
    // Without addColumn calls the grid makes one column per field in query order, so column 2 is
    // articol.
    QCOMPARE(plain.columnCount(), 9); // every field, named after itself
    QCOMPARE(plain.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("articol"));
    QVERIFY(plain.findChild<QToolButton*>(QStringLiteral("navDelete"))->isHidden());
    QVERIFY(plain.findChild<QToolButton*>(QStringLiteral("navInsert"))->isHidden());
    QVERIFY(!plain.findChild<QToolButton*>(QStringLiteral("navRefresh"))->isHidden());
    // Delete on a read-only grid fails at once, without asking.
    QVERIFY(!plain.deleteRecord());
    QVERIFY(ui.questions.isEmpty());
}

// Append adds a row at the end, Insert before the current row; an untouched new row vanishes, a
// filled one is saved.
void TestDataGrid::insertAppendAndUntouchedRow() {
    grid->setEditable(true);
    auto button = [&](const char* name) {
        return grid->findChild<QToolButton*>(QLatin1String(name));
    };
    QVERIFY(!button("navInsert")->isHidden());
    // Insert is shown and Append hidden by default; the setters below swap them.
    QVERIFY(button("navAppend")->isHidden());
    grid->setAppendVisible(true);
    grid->setInsertVisible(false);
    QVERIFY(!button("navAppend")->isHidden());
    QVERIFY(button("navInsert")->isHidden());

    // Append: a new row at the end, marked as inserted.
    QTest::mouseClick(button("navAppend"), Qt::LeftButton);
    // The new row is the sixth, current, marked "*", and counted in the info text.
    QCOMPARE(ds->state(), Dataset::State::Insert);
    QCOMPARE(model->rowCount(), 6);
    QCOMPARE(view->currentIndex().row(), 5);
    QCOMPARE(model->headerData(5, Qt::Vertical).toString(), QStringLiteral("*"));
    QCOMPARE(grid->infoText(), QStringLiteral("Record 6 of 6"));
    // Left untouched, it goes away.
    QTest::keyClick(view, Qt::Key_Up);
    // Leaving the untouched appended row cancels it: back to Browse and five rows.
    QCOMPARE(ds->state(), Dataset::State::Browse);
    QCOMPARE(model->rowCount(), 5);

    // Insert (key): before the current row; filled and left, it is saved.
    ds->setCurrentRow(2);
    // The Insert key inserts before dataset row 2 (JNT-010), so the new row takes view row 2.
    QTest::keyClick(view, Qt::Key_Insert);
    QCOMPARE(ds->state(), Dataset::State::Insert);
    QCOMPARE(view->currentIndex().row(), 2);
    QVERIFY(model->setData(cell(2, "articol"), QStringLiteral("INS-1")));
    QVERIFY(model->setData(cell(2, "cant"), QStringLiteral("2")));
    // A new row stays shown even when the filter would hide it.
    grid->setFilterText(QStringLiteral("articol"), QStringLiteral("jnt"));
    // The filter "jnt" would hide INS-1, but a row being inserted stays shown.
    QVERIFY(articles().contains(QStringLiteral("INS-1")));
    // Leaving the new row posts it, with no error and one matching row in the database.
    QTest::keyClick(view, Qt::Key_Down);
    QVERIFY(ui.errors.isEmpty());
    QCOMPARE(dbValue(QStringLiteral("select count(*) from lines where articol = 'INS-1'")),
             QStringLiteral("1"));
}

// With Enter moving to the next cell, Return moves right, commits an editor first, and wraps to
// the next row.
void TestDataGrid::enterMovesToNextCell() {
    grid->setEditable(true);
    grid->setEnterMovesToNextCell(true);
    const int row = rowOf("ANV-001");
    view->setCurrentIndex(cell(row, "cant"));
    // Without an editor open, Return moves from cant to val.
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(view->currentIndex(), cell(row, "val"));
    // From an editor: the value is taken and the next cell becomes current.
    auto* editor = qobject_cast<QLineEdit*>(openEditor(row, "val", "textEditor"));
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("99"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(view->currentIndex(), cell(row, "data_doc"));
    // "99" is committed to val and the next cell, data_doc, becomes current.
    QCOMPARE(shown(row, "val"), QStringLiteral("99"));
    // The last column goes on to the first column of the next row (hidden "id" skipped).
    view->setCurrentIndex(cell(row, "doc"));
    // doc is the last column; the next visible cell is grupa of the next row, since id is hidden.
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(view->currentIndex(), cell(row + 1, "grupa"));
    // Wrapping to the next row posted row 1; numeric(14,4) reads back with four decimals.
    QCOMPARE(dbValue(QStringLiteral("select val from lines where id = 1")),
             QStringLiteral("99.0000"));
}

// Keyboard shortcuts of the grid: Ctrl+F, Esc, F5, F2, Ctrl+End and Ctrl+Home.
void TestDataGrid::keys() {
    grid->setEditable(true);
    // Ctrl+F: the filter of the current column; Esc goes back to the rows.
    grid->activateWindow();
    // The window must be active and the view focused for focus changes to be observable through
    // focusWidget.
    view->setFocus();
    view->setCurrentIndex(cell(0, "articol"));
    // Ctrl+F focuses the filter of the current column, here articol.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* filter = grid->filterEditor(QStringLiteral("articol"));
    QCOMPARE(QApplication::focusWidget(), filter);
    QTest::keyClicks(filter, QStringLiteral("ul"));
    QTest::keyClick(filter, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), view);
    // Esc returns focus to the rows but keeps the filter typed: only UL-5W30 contains "ul".
    QCOMPARE(grid->recordCount(), 1);
    grid->clearFilter();
    // F5 reads again.
    testdb::adminExec(db, QStringLiteral("update lines set articol = 'CHANGED' where id = 1"));
    // F5 reads the rows again, showing the change made through the admin connection.
    QTest::keyClick(view, Qt::Key_F5);
    QVERIFY(articles().contains(QStringLiteral("CHANGED")));
    // F2 edits; Esc in the cell drops the cell's text and, nothing else changed, the edit.
    view->setCurrentIndex(cell(1, "articol"));
    // Row 1 is anv-002; F2 opens the text editor on it.
    QTest::keyClick(view, Qt::Key_F2);
    auto* editor = view->viewport()->findChild<QLineEdit*>(QStringLiteral("textEditor"));
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("X"));
    QCOMPARE(ds->state(), Dataset::State::Edit);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(ds->state(), Dataset::State::Browse);
    QCOMPARE(shown(1, "articol"), QStringLiteral("anv-002"));
    // Ctrl+End, Ctrl+Home.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End and Ctrl+Home move the dataset to its last row (4) and its first (0).
    QCOMPARE(ds->currentRow(), 4);
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(ds->currentRow(), 0);
}

// A styled grid whose rows arrive after it is shown (a detail with no lines) once drew its
// filter row over the captions.
void TestDataGrid::filterRowUnderCaptionsWhenEmpty() {
    // The query returns no rows and the dataset is opened only after the grid is shown, the case
    // this test reproduces.
    Dataset empty(conn);
    empty.setSql(QStringLiteral("select * from lines where false"));
    DataGrid g;
    g.addColumn(QStringLiteral("articol"));
    // A footer sum on an empty dataset still gives the grid a footer line.
    g.addColumn(QStringLiteral("val")).footerSum();
    // Padding and bold captions change the header's height; the filter row has to be placed again
    // under them.
    g.setGridStyleSheet(QStringLiteral("QHeaderView::section { padding: 3px; font-weight: bold; }"
                                       "QLineEdit[gridFilter=\"true\"] { border: 1px solid; }"));
    g.setDataset(&empty);
    g.resize(600, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    // Opening after show makes the rows arrive into a grid already laid out.
    empty.open();
    QCoreApplication::processEvents();
    QHeaderView* header = g.view()->horizontalHeader();
    QLineEdit* filter = g.filterEditor(QStringLiteral("articol"));
    QVERIFY(filter->isVisible());
    // The filter editor ends on the header's last pixel row and starts at least one text line
    // below its top, so the captions above it stay visible.
    QCOMPARE(filter->geometry().bottom(), header->height() - 1);
    QVERIFY(filter->geometry().top() >= header->fontMetrics().height());
}

// Captions, hidden columns, display formats, alignment, locale, and the style properties the parts
// carry.
void TestDataGrid::captionsFormatsAndStyle() {
    QCOMPARE(model->headerData(model->columnOf("grupa"), Qt::Horizontal).toString(),
             QStringLiteral("grupaArticol"));
    QCOMPARE(model->headerData(model->columnOf("cant"), Qt::Horizontal).toString(),
             QStringLiteral("cant"));
    QVERIFY(view->isColumnHidden(model->columnOf("id")));
    const int row = rowOf("ANV-001");
    QCOMPARE(shown(row, "data_ins"), QStringLiteral("09.04.2025 10:11:12"));
    // With no format, data_doc shows in the current locale's short date format; the C locale is in
    // force here.
    QCOMPARE(shown(row, "data_doc"),
             QDate(2025, 4, 9).toString(QLocale().dateFormat(QLocale::ShortFormat)));
    QCOMPARE(shown(rowOf("JNT-011"), "data_doc"), QString());
    // Without a format the numeric value shows as "1234.5", trimmed of the stored trailing zeros.
    QCOMPARE(shown(row, "val"), QStringLiteral("1234.5"));
    QCOMPARE(model->data(cell(row, "val"), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
             int(Qt::AlignRight));
    QCOMPARE(model->data(cell(row, "articol"), Qt::TextAlignmentRole).toInt() & Qt::AlignLeft,
             int(Qt::AlignLeft));
    // column() returns the column's definition, so setting a format afterwards changes what the
    // cells show at once.
    grid->column(QStringLiteral("val")).format(QStringLiteral("#,##0.00"));
    QCOMPARE(shown(row, "val"), QStringLiteral("1,234.50"));
    // The same format under ro_RO swaps the separators, and the short date becomes "09.04.2025".
    QLocale::setDefault(QLocale(QStringLiteral("ro_RO")));
    QCOMPARE(shown(row, "val"), QStringLiteral("1.234,50"));
    QCOMPARE(shown(row, "data_doc"), QStringLiteral("09.04.2025"));
    // The shared style reaches the parts through their properties.
    grid->setGridStyleSheet(
        QStringLiteral("QLineEdit[gridFilter=\"true\"] { background: rgb(255, 251, 230); }"
                       "QLabel[gridFooter=\"true\"] { background: rgb(238, 242, 247); }"));
    // The style sheet selects parts by the properties the grid sets on them: gridFilter,
    // gridFooter, gridGroupBox.
    QLineEdit* filter = grid->filterEditor(QStringLiteral("articol"));
    // Polishing applies the style sheet now, so the palette holds the styled background.
    filter->ensurePolished();
    QCOMPARE(filter->palette().color(QPalette::Base), QColor(255, 251, 230));
    QVERIFY(filter->property("gridFilter").toBool());
    QVERIFY(
        grid->findChild<QLabel*>(QStringLiteral("footer_val"))->property("gridFooter").toBool());
    QVERIFY(grid->groupByBox()->property("gridGroupBox").toBool());
    // An unknown field is an error rather than an empty column.
    QVERIFY_THROWS_EXCEPTION(jov::Error, grid->column(QStringLiteral("nope")));
}

// --- export ------------------------------------------------------------------------------------

void TestDataGrid::exportReadBack() {
    // Export of a grouped grid: header row, group rows with their lines and footers, grand footer,
    // cell types, formats, bold and outline levels.
    QTemporaryDir dir;
    grid->groupBy({QStringLiteral("grupa")});
    grid->setGroupFootersAlways(true); // collapsed in the grid, expanded in the workbook
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    jov::grid::exportGrid(grid.get(), path);
    const QJsonObject book = readBack(path);
    const QJsonArray rows = book.value("rows").toArray();
    // 1 header + 3 groups × (group row + footer) + 5 lines + 1 grand footer = 13 rows, though the
    // grid itself shows 6.
    QCOMPARE(rows.size(), 1 + 3 * 2 + 5 + 1);
    auto at = [&](int r, int c) { return rows.at(r).toArray().at(c).toObject(); };
    // Headers use the captions, so val appears as "valoare".
    QStringList headers;
    for (const auto& h : rows.at(0).toArray())
        headers << h.toObject().value("v").toString();
    // The grouped column is in the group rows, not among the columns.
    QCOMPARE(headers,
             (QStringList{"articol", "cant", "valoare", "data_doc", "data_ins", "activ", "doc"}));
    // The header row is bold.
    QVERIFY(at(0, 0).value("b").toBool());
    // First group: its row, two lines, its footer.
    QCOMPARE(at(1, 0).value("v").toString(), QStringLiteral("grupaArticol : Anvelope"));
    // Cells are addressed (row, column) with columns articol, cant, valoare, data_doc, data_ins,
    // activ, doc; rows are 1 Anvelope, 2 ANV-001, 3 anv-002, 4 its footer, 5 Jante.
    QVERIFY(at(1, 0).value("b").toBool());
    QCOMPARE(at(2, 0).value("v").toString(), QStringLiteral("ANV-001"));
    QCOMPARE(at(2, 1).value("t").toString(), QStringLiteral("number"));
    QCOMPARE(at(2, 1).value("v").toDouble(), 2.0);
    QCOMPARE(at(2, 2).value("v").toDouble(), 1234.5);
    // Dates are written as date cells at midnight, with a format converted from the locale's short
    // format by excelDateFormat.
    QCOMPARE(at(2, 3).value("t").toString(), QStringLiteral("date"));
    QCOMPARE(at(2, 3).value("v").toString(), QStringLiteral("2025-04-09T00:00:00"));
    QCOMPARE(at(2, 3).value("f").toString(),
             jov::grid::excelDateFormat(QLocale().dateFormat(QLocale::ShortFormat)));
    QCOMPARE(at(2, 4).value("v").toString(), QStringLiteral("2025-04-09T10:11:12"));
    // The column's "dd.MM.yyyy hh:mm:ss" becomes "dd.mm.yyyy hh:mm:ss" in the workbook.
    QCOMPARE(at(2, 4).value("f").toString(), QStringLiteral("dd.mm.yyyy hh:mm:ss"));
    QCOMPARE(at(2, 5).value("t").toString(), QStringLiteral("bool"));
    QCOMPARE(at(2, 5).value("v").toBool(), true);
    QCOMPARE(at(3, 0).value("v").toString(), QStringLiteral("anv-002"));
    QCOMPARE(at(4, 1).value("v").toDouble(), 3.0);
    // Group footer cells keep the group-footer formats and values, 3 and 1235, and are bold.
    QCOMPARE(at(4, 1).value("f").toString(), QStringLiteral("#,##0.##"));
    QCOMPARE(at(4, 2).value("v").toDouble(), 1235.0);
    QCOMPARE(at(4, 2).value("f").toString(), QStringLiteral("#,##.00"));
    QVERIFY(at(4, 2).value("b").toBool());
    // Second group: empty cells stay empty, a binary cell says what it holds.
    QCOMPARE(at(5, 0).value("v").toString(), QStringLiteral("grupaArticol : Jante"));
    // Row 6 is JNT-010: its bytes export as the shown text, its null activ as an empty cell; row 7
    // is JNT-011 with no date; row 8 is the Jante footer, 0.5.
    QCOMPARE(at(6, 6).value("v").toString(), QStringLiteral("(binary)"));
    QCOMPARE(at(6, 5).value("t").toString(), QStringLiteral("empty"));
    QCOMPARE(at(7, 3).value("t").toString(), QStringLiteral("empty"));
    QCOMPARE(at(8, 2).value("v").toDouble(), 0.5);
    // The footer sums last.
    const int last = rows.size() - 1;
    QCOMPARE(at(last, 1).value("v").toDouble(), 11.5);
    QCOMPARE(at(last, 1).value("f").toString(), QStringLiteral("#,##0.##"));
    QCOMPARE(at(last, 2).value("v").toDouble(), 1245.5);
    QCOMPARE(at(last, 2).value("f").toString(), QStringLiteral("#,##0.00"));
    // Lines sit one outline level inside their group.
    const QJsonObject levels = book.value("levels").toObject();
    // Counting sheet rows from 1 with the header as row 1, rows 3 and 4 are the two Anvelope
    // lines; the group row (2) and its footer (5) stay at the outer level.
    QCOMPARE(levels.value("3").toInt(), 1);
    QCOMPARE(levels.value("4").toInt(), 1);
    QVERIFY(!levels.contains("2"));
    QVERIFY(!levels.contains("5"));
    // The grid itself stays collapsed.
    QCOMPARE(model->rowCount(), 6);
}

// Export follows the grid's filter and sort; a closed dataset exports headers and a zero footer.
void TestDataGrid::exportFiltered() {
    QTemporaryDir dir;
    // "n" keeps every line except UL-5W30.
    grid->setFilterText(QStringLiteral("articol"), QStringLiteral("n"));
    grid->sortBy(QStringLiteral("val"));
    const QString path = dir.filePath(QStringLiteral("f.xlsx"));
    jov::grid::exportGrid(grid.get(), path);
    const QJsonArray rows = readBack(path).value("rows").toArray();
    QStringList order;
    // Without grouping, column 0 is grupa, so articol is column 1; the loop skips the header and
    // the footer.
    for (int r = 1; r < rows.size() - 1; ++r)
        order << rows.at(r).toArray().at(1).toObject().value("v").toString();
    QCOMPARE(order, (QStringList{"JNT-011", "anv-002", "JNT-010", "ANV-001"}));
    // valoare is column 3; its footer sums the four kept rows: 1234.5 + 0.5 + 0.75 - 0.25 =
    // 1235.5.
    QCOMPARE(rows.last().toArray().at(3).toObject().value("v").toDouble(), 1235.5);
    // Before any rows: the headers alone, and a footer of zeros.
    ds->close();
    // With no rows the export still writes the header row and a footer row whose sum is 0.
    jov::grid::exportGrid(grid.get(), path);
    const QJsonArray empty = readBack(path).value("rows").toArray();
    QCOMPARE(empty.size(), 2);
    QCOMPARE(empty.at(0).toArray().at(1).toObject().value("v").toString(),
             QStringLiteral("articol"));
    QCOMPARE(empty.at(1).toArray().at(3).toObject().value("v").toDouble(), 0.0);
}

// LibreOffice converts the workbook to CSV with number formats applied, which checks that another
// reader accepts the file and its formats.
void TestDataGrid::exportConvertsWithLibreOffice() {
    QTemporaryDir dir;
    grid->groupBy({QStringLiteral("grupa")});
    const QString path = dir.filePath(QStringLiteral("lo.xlsx"));
    jov::grid::exportGrid(grid.get(), path);
    QProcess lo;
    lo.setProcessChannelMode(QProcess::MergedChannels);
    // The UserInstallation option gives soffice its own profile inside the temporary directory.
    lo.start(
        QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
         QStringLiteral("--headless"), QStringLiteral("--convert-to"),
         // Comma, quote, UTF-8, cells as shown (their number formats applied).
         QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true"),
         QStringLiteral("--outdir"), dir.path(), path});
    // The conversion can take long on first start, hence a three-minute limit.
    QVERIFY(lo.waitForFinished(180000));
    const QString out = QString::fromUtf8(lo.readAll());
    QCOMPARE(lo.exitCode(), 0);
    QVERIFY2(!out.contains(QStringLiteral("Error"), Qt::CaseInsensitive), qPrintable(out));
    QFile csv(dir.filePath(QStringLiteral("lo.csv")));
    QVERIFY2(csv.open(QIODevice::ReadOnly), qPrintable(out));
    const QStringList lines =
        QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Same 13 rows as in exportReadBack, one CSV line each.
    QCOMPARE(lines.size(), 1 + 3 * 2 + 5 + 1);
    QCOMPARE(lines.at(0), QStringLiteral("articol,cant,valoare,data_doc,data_ins,activ,doc"));
    // The group row has text only in the first column; the other six cells are empty.
    QCOMPARE(lines.at(1), QStringLiteral("grupaArticol : Anvelope,,,,,,"));
    QCOMPARE(lines.at(2), QStringLiteral("ANV-001,2,1234.5,9 Apr 2025,09.04.2025 10:11:12,TRUE,"));
    // Anvelope footer: "1,235.00" holds a comma, so CSV quotes it.
    QCOMPARE(lines.at(4), QStringLiteral(",3,\"1,235.00\",,,,"));
    QCOMPARE(lines.at(6),
             QStringLiteral("JNT-010,4,0.75,1 Mar 2025,01.03.2025 00:00:01,,(binary)"));
    // Jante footer: the "#,##.00" format is applied by LibreOffice too, giving ".50".
    QCOMPARE(lines.at(8), QStringLiteral(",5,.50,,,,"));
    QCOMPARE(lines.last(), QStringLiteral(",11.5,\"1,245.50\",,,,"));
}

// Save dialog flow: cancelling, replacing extension and file, the status text and the "ok"
// message, and adding a missing extension.
void TestDataGrid::exportFlow() {
    QTemporaryDir dir;
    // The save dialog starts in the app data folder, so pointing it at the temporary directory
    // fixes the expected path.
    platform.appDataFolder = dir.path();
    QStatusBar status;
    status.showMessage(QStringLiteral("before"));
    // Cancelled: nothing happens.
    QVERIFY(!jov::grid::exportToWorkbook(grid.get(), grid.get(), &status,
                                         QStringLiteral("RestDePlata.xlsx")));
    // No save choice is scripted, so the dialog is cancelled: the call returns false, one dialog
    // was shown with the xlsx filter and the suggested name, and the status stays "before".
    QCOMPARE(ui.saveDialogs.size(), 1);
    QCOMPARE(ui.saveDialogs.first().filter, QStringLiteral("*.xlsx"));
    QCOMPARE(ui.saveDialogs.first().path, QDir::toNativeSeparators(dir.path()) + QDir::separator() +
                                              QStringLiteral("RestDePlata.xlsx"));
    QCOMPARE(status.currentMessage(), QStringLiteral("before"));
    QVERIFY(ui.messages.isEmpty());

    // Another extension is replaced; an existing file is replaced; the status shows the name
    // as chosen; "ok" follows.
    const QString chosen = dir.filePath(QStringLiteral("export.csv"));
    const QString written = dir.filePath(QStringLiteral("export.xlsx"));
    QFile old(written);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    // The scripted dialog returns a .csv name; the export writes export.xlsx instead, over the
    // file written above.
    ui.saveChoices = {chosen};
    QVERIFY(jov::grid::exportToWorkbook(grid.get(), grid.get(), &status, QStringLiteral("x.xlsx")));
    QCOMPARE(status.currentMessage(), chosen);
    QCOMPARE(ui.messages, QStringList{QStringLiteral("ok")});
    // Nothing is written under the chosen .csv name.
    QVERIFY(!QFile::exists(chosen));
    // Ungrouped the workbook has header, five lines and footer: 7 rows.
    QCOMPARE(readBack(written).value("rows").toArray().size(), 1 + 5 + 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("export.xlsx")}); // no temporary file left behind

    // No extension: ".xlsx" added.
    ui.saveChoices = {dir.filePath(QStringLiteral("Analiza_Vanzari_P1"))};
    // A name with no extension gets ".xlsx" added.
    QVERIFY(jov::grid::exportToWorkbook(grid.get(), grid.get(), &status, QStringLiteral("x.xlsx")));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Analiza_Vanzari_P1.xlsx"))));
}

// A failed export reports one error naming the file, leaves the status empty, shows no "ok", and
// leaves behind neither a file nor a replaced folder.
void TestDataGrid::exportFailureKeepsOldFile() {
    QTemporaryDir dir;
    QStatusBar status;
    // A folder that does not exist: the error box, an empty status bar, no "ok".
    ui.saveChoices = {dir.filePath(QStringLiteral("missing/out.xlsx"))};
    // runHandler runs the call as a user action would run and returns false when it threw, after
    // showing the error through the interaction.
    QVERIFY(!jov::ui::runHandler([&] {
        jov::grid::exportToWorkbook(grid.get(), grid.get(), &status, QStringLiteral("x.xlsx"));
    }));
    QCOMPARE(ui.errors.size(), 1);
    QVERIFY(ui.errors.first().contains(QStringLiteral("out.xlsx")));
    QCOMPARE(status.currentMessage(), QString());
    QVERIFY(ui.messages.isEmpty());
    // A name taken by a folder: the folder stays, nothing half-written appears.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.xlsx")));
    // exportGrid throws when the target name is a folder.
    QVERIFY_THROWS_EXCEPTION(
        jov::Error, jov::grid::exportGrid(grid.get(), dir.filePath(QStringLiteral("taken.xlsx"))));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("taken.xlsx"))).isDir());
    // No file at all is left in the directory, not even a temporary one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// QTEST_MAIN makes a QApplication, needed for the widgets, and runs every private slot; the moc
// include supplies the slots' meta-object.
QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"

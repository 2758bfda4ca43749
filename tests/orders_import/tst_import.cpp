// The order line import window against the test server: real workbooks, the real temporary
// table on the session's connection, the user's number format of a Romanian desktop.

#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "common/grid/datagrid.h"
#include "common/ui/querywait.h"
#include "common/xlsx/reader.h"
#include "common/xlsx/writer.h"
#include "orders/frmimportcmdcpoz.h"
#include "session/dmcon.h"
#include "tests/support/griddriver.h"
#include "tests/support/screenfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <functional>

using jov::db::Dataset;
using testgrid::clickRow;
using testgrid::typeCell;

namespace {

// The articles of the test barcodes; one barcode belongs to two articles, the first stored one
// sorting after the other.
const char* const kFixture = R"SQL(
update articol set cod_bare = null where cod_bare like '594%';
insert into articol (articol, den_articol, cod_bare) values
    ('TST-A', 'a', '5941234567890'), ('TST-B', 'b', '5940000000017'),
    ('TST-C9', 'c9', '5940000000024'), ('TST-C1', 'c1', '5940000000024'),
    ('TST-D', 'd', '5940000000031'), ('TST-E', 'e', '5940000000048'),
    ('TST-F', 'f', '5940000000055'), ('TST-G', 'g', '5940000000062'),
    ('TST-H', 'h', '5940000000079'), ('TST-I', 'i', '5940000000086'),
    ('TST-J', 'j', '5940000000093'), ('TST-K', 'k', '5940000000109'),
    ('TST-L', 'l', 'TST"\,{x}');
)SQL";

QString workbook(const QString& name) {
    return QStringLiteral(JOV_WORKBOOKS_DIR "/") + name;
}

// The message with which the workbook reader refuses `path` (empty when it reads it).
QString readerError(const QString& path) {
    try {
        jov::xlsx::readWorkbook(path);
        return {};
    } catch (const jov::Error& e) {
        return e.message();
    }
}

// A row of the import as the orders screen reads it.
struct Line {
    QString q;       // "<null>" for null
    QString articol; // "<null>" for null
    QString cant;    // the number as text, "<null>" for null
    QString err;     // "<null>" for null
    bool operator==(const Line& o) const {
        return q == o.q && articol == o.articol && cant == o.cant && err == o.err;
    }
};
using Lines = QMap<QString, Line>; // by cod_bare

const QString kNull = QStringLiteral("<null>");

QString text(const QVariant& v) {
    if (v.isNull())
        return kNull;
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 17);
    return v.toString();
}

Lines linesOf(Dataset* ds) {
    Lines out;
    if (!ds->isOpen())
        return out;
    const int cod = ds->fieldIndex(QStringLiteral("cod_bare"));
    const int q = ds->fieldIndex(QStringLiteral("q"));
    const int art = ds->fieldIndex(QStringLiteral("articol"));
    const int cant = ds->fieldIndex(QStringLiteral("cant"));
    const int err = ds->fieldIndex(QStringLiteral("err"));
    for (int r = 0; r < ds->rowCount(); ++r)
        out.insert(ds->value(r, cod).toString(),
                   {text(ds->value(r, q)), text(ds->value(r, art)), text(ds->value(r, cant)),
                    text(ds->value(r, err))});
    return out;
}

// The temporary table as the server holds it (it lives in the session of conJov).
Lines tableLines() {
    Lines out;
    const jov::db::PgResult r = dmCon->conJov->exec(QStringLiteral(
        "select cod_bare, q, articol, cant::text, err from temp_import_b2b_cmdc_poz"));
    for (int i = 0; i < r.rows(); ++i) {
        auto cell = [&](int c) {
            return r.isNullValue(i, c) ? kNull : QString::fromUtf8(r.value(i, c));
        };
        out.insert(cell(0), {cell(1), cell(2),
                             r.isNullValue(i, 3)
                                 ? kNull
                                 : QString::number(QByteArray(r.value(i, 3)).toDouble(), 'g', 17),
                             cell(4)});
    }
    return out;
}

bool tempTableExists() {
    const jov::db::PgResult r = dmCon->conJov->exec(
        QStringLiteral("select to_regclass('pg_temp.temp_import_b2b_cmdc_poz') is not null"));
    return QByteArray(r.value(0, 0)) == "t";
}

const QString kBad = QStringLiteral(", cantiate eronata: ");
QString notFloat(const QString& q) {
    return QStringLiteral("'%1' is not a valid floating point value").arg(q);
}

// What mixed.xlsx (and its .ods and .csv twins) gives with the fixture articles.
Lines mixedExpected() {
    return {
        {"5941234567890", {"3", "TST-A", "3", kNull}},
        {"5940000000017", {"2,5", "TST-B", "2.5", kNull}},
        {"5940000000024", {"2,5", "TST-C9", "2.5", kNull}}, // the first of its two articles
        {"5949999999999", {"1", kNull, "1", "cod bare inexistent"}},
        {"5940000000031", {"abc", "TST-D", kNull, kBad + notFloat("abc")}},
        {"5949999999998", {"abc", kNull, kNull, "cod bare inexistent" + kBad + notFloat("abc")}},
        {"5940000000048", {"0", "TST-E", "0", kNull}},
        {"5940000000055", {"-4", "TST-F", "-4", kNull}},
        {" 5940000000017", {"1", kNull, "1", "cod bare inexistent"}}, // blanks count
        {"5940000000062", {kNull, "TST-G", kNull, kBad + notFloat("")}},
        {"5940000000079", {"1.000", "TST-H", kNull, kBad + notFloat("1.000")}},
        {"5940000000086", {"1234567,125", "TST-I", "1234567.125", kNull}},
        {"5940000000093", {" 7 ", "TST-J", "7", kNull}},
        {"5940000000109", {"0,1", "TST-K", "0.10000000000000001", kNull}},
        {"TST\"\\,{x}", {"2", "TST-L", "2", kNull}},
        {"NULL", {"1", kNull, "1", "cod bare inexistent"}},
    };
}

// A CSV text of the largest sheet the reader takes: a header of `columns` cells and rows of
// barcode, quantity (and a third cell), so that reading it lasts well past the moment the wait
// window shows.
void writeFullSheetCsv(const QString& path, int columns) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray out = columns == 2 ? "cod_bare;cantitate\n" : "cod_bare;cantitate;pret\n";
    out.reserve(jov::xlsx::kMaxRows * 24);
    for (int r = 1; r < jov::xlsx::kMaxRows; ++r) {
        out += QByteArray::number(5950000000000LL + r) + ';' + QByteArray::number(1 + r % 40);
        if (columns == 3)
            out += ";1";
        out += '\n';
    }
    QCOMPARE(f.write(out), out.size());
}

// The wait window of the read now running, once shown; null before.
QDialog* shownWaitWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmAsteptare") && w->isVisible())
            return qobject_cast<QDialog*>(w);
    return nullptr;
}

QString describe(const Lines& lines) {
    QStringList out;
    for (auto it = lines.begin(); it != lines.end(); ++it)
        out << QStringLiteral("[%1] q=%2 articol=%3 cant=%4 err=%5")
                   .arg(it.key(), it->q, it->articol, it->cant, it->err);
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TestImport : public QObject, public testdb::ScreenFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyKindOfRow_data();
    void everyKindOfRow();
    void articleFoundByAnIndex();
    void secondImportReplacesTheFirst();
    void headerOnlyLoadsNothing();
    void columnCountRefused_data();
    void columnCountRefused();
    void failedLoadKeepsThePreviousImport_data();
    void failedLoadKeepsThePreviousImport();
    void failedLoadAfterShowLeavesNothingToTake();
    void ourExportImports();
    void readStopped_data();
    void readStopped();
    void windowGoneWhileReading_data();
    void windowGoneWhileReading();
    void longReadGoesOnAsBefore();
    void showStartsAgain();
    void editedRowIsSaved();
    void modelWorkbookLink();
    void quantity_data();
    void quantity();

    // pasted lines
    void pastedLines_data();
    void pastedLines();
    void pastedLinesRefusedByLine();
    void pastedKeyViolationNamesLines_data();
    void pastedKeyViolationNamesLines();
    void pasteThatIsNoLinesChangesNothing_data();
    void pasteThatIsNoLinesChangesNothing();
    void ctrlVPastes();

private:
    void paste(const QString& text);
    void import(const QString& file);
    void expectError(const QString& message);
    // Runs `act` on the wait window as soon as it is shown, from the event loop of the wait.
    void onWaitWindow(const std::function<void(QDialog*)>& act);
    // The import of second.xlsx, which the tests of a stopped read expect to find unchanged.
    void importSecond();
    void expectSecondKept();

    QTemporaryDir files_;
    QString fullSheet_;     // two columns, 1,048,576 rows
    QString fullSheetWide_; // three columns, as many rows
    QTimer waitWatch_;
    Lines second_;

    TfrmImportCmdcPoz* form_ = nullptr;
};

void TestImport::initTestCase() {
    QCOMPARE(QLocale::system().name(), QStringLiteral("ro_RO"));
    useScriptedServices();
    QVERIFY(files_.isValid());
    fullSheet_ = files_.filePath(QStringLiteral("full_sheet.csv"));
    writeFullSheetCsv(fullSheet_, 2);
    fullSheetWide_ = files_.filePath(QStringLiteral("full_sheet_wide.csv"));
    writeFullSheetCsv(fullSheetWide_, 3);
    waitWatch_.setInterval(10);
}

void TestImport::init() {
    if (QTest::currentTestFunction() == QLatin1String("quantity"))
        return; // no window, no database
    freshCompany({kFixture});
    jov::session::Settings s = testdb::sessionSettings(db);
    s.webHost = QStringLiteral("demo.example:8080");
    logIn(s, {});
    form_ = make(frmImportCmdcPoz);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_));
    ui = {};
    platform.calls.clear();
}

void TestImport::cleanup() {
    waitWatch_.stop();
    waitWatch_.disconnect();
    form_ = nullptr;
    logOut();
}

void TestImport::import(const QString& file) {
    ui.openChoices << file;
    form_->btnImpFisier->click();
}

// The text goes to the clipboard and "Lipeste" takes it, as the user would.
void TestImport::paste(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    form_->btnLipeste->click();
}

void TestImport::expectError(const QString& message) {
    QCOMPARE(ui.errors, QStringList{message});
    ui.errors.clear();
}

void TestImport::onWaitWindow(const std::function<void(QDialog*)>& act) {
    waitWatch_.disconnect();
    connect(&waitWatch_, &QTimer::timeout, this, [this, act] {
        if (QDialog* w = shownWaitWindow()) {
            waitWatch_.stop();
            act(w);
        }
    });
    waitWatch_.start();
}

void TestImport::importSecond() {
    import(workbook(QStringLiteral("second.xlsx")));
    QVERIFY(ui.errors.isEmpty());
    second_ = linesOf(form_->dsTempImportB2B);
    QCOMPARE(second_.size(), 3);
    QVERIFY(!form_->vExistaErr);
}

void TestImport::expectSecondKept() {
    QCOMPARE(form_->workbook().path, workbook(QStringLiteral("second.xlsx")));
    QCOMPARE(form_->dxSpreadSheet1->model()->rowCount(), 4);
    QCOMPARE(linesOf(form_->dsTempImportB2B), second_);
    QCOMPARE(tableLines(), second_);
    QVERIFY(!form_->vExistaErr);
}

void TestImport::everyKindOfRow_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << "mixed.xlsx";
    QTest::newRow("ods") << "mixed.ods";
    QTest::newRow("csv") << "mixed.csv";
}

void TestImport::everyKindOfRow() {
    QFETCH(QString, file);
    import(workbook(file));
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    const Lines lines = linesOf(form_->dsTempImportB2B);
    QVERIFY2(lines == mixedExpected(), qPrintable(describe(lines)));
    QCOMPARE(tableLines(), lines);
    QVERIFY(form_->vExistaErr);
    // the blank sheet row loads nothing; the grid shows every loaded row
    QCOMPARE(form_->cxGrid1->recordCount(), 16);
    // the spreadsheet shows the workbook with the selection on the last row read
    QCOMPARE(form_->dxSpreadSheet1->model()->rowCount(), 18);
    QCOMPARE(form_->dxSpreadSheet1->currentIndex().row(), 17);
    QCOMPARE(form_->dxSpreadSheet1->model()->index(1, 0).data().toString(),
             QStringLiteral("5941234567890"));
}

// A barcode of two articles gives the first the server stores, also when an index finds it.
void TestImport::articleFoundByAnIndex() {
    testdb::adminExec(db,
                      QStringLiteral("create index tst_articol_cod_bare on articol (cod_bare)"));
    dmCon->conJov->execute(QStringLiteral("set enable_seqscan = off"));
    import(workbook(QStringLiteral("mixed.xlsx")));
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    const Lines lines = linesOf(form_->dsTempImportB2B);
    QVERIFY2(lines == mixedExpected(), qPrintable(describe(lines)));
    QCOMPARE(tableLines(), lines);
    QVERIFY(form_->vExistaErr);
}

// Zero and negative quantities are not errors; the second file's rows replace the first's.
void TestImport::secondImportReplacesTheFirst() {
    import(workbook(QStringLiteral("mixed.xlsx")));
    QVERIFY(form_->vExistaErr);
    import(workbook(QStringLiteral("second.xlsx")));
    QVERIFY(ui.errors.isEmpty());
    const Lines expected{{"5940000000048", {"0", "TST-E", "0", kNull}},
                         {"5940000000055", {"-4", "TST-F", "-4", kNull}},
                         {"5940000000086", {"1,5", "TST-I", "1.5", kNull}}};
    QCOMPARE(linesOf(form_->dsTempImportB2B), expected);
    QCOMPARE(tableLines(), expected);
    QVERIFY(!form_->vExistaErr);
    QCOMPARE(form_->dxSpreadSheet1->model()->rowCount(), 4);
}

void TestImport::headerOnlyLoadsNothing() {
    import(workbook(QStringLiteral("header_only.xlsx")));
    QVERIFY(ui.errors.isEmpty());
    QVERIFY(tempTableExists());
    QVERIFY(form_->dsTempImportB2B->isOpen());
    QCOMPARE(form_->dsTempImportB2B->rowCount(), 0);
    QVERIFY(!form_->vExistaErr);
    QCOMPARE(form_->dxSpreadSheet1->currentIndex().row(), 0);
}

void TestImport::columnCountRefused_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("three cells") << "header_3.xlsx"
                                 << "Excel trebuie sa aiba 2 coloane. Coloane gasite = 3";
    QTest::newRow("one cell") << "header_1.xlsx"
                              << "Excel trebuie sa aiba 2 coloane. Coloane gasite = 1";
    QTest::newRow("an empty cell between") << "header_gap.xlsx"
                                           << "Excel trebuie sa aiba 2 coloane. Coloane gasite = 3";
}

// The workbook is shown; the earlier import stays as it was, table and flag included.
void TestImport::columnCountRefused() {
    QFETCH(QString, file);
    QFETCH(QString, message);
    import(workbook(QStringLiteral("second.xlsx")));
    const Lines before = linesOf(form_->dsTempImportB2B);
    QCOMPARE(before.size(), 3);

    import(workbook(file));
    expectError(message);
    QCOMPARE(form_->dxSpreadSheet1->model()->rowCount(), 2);
    QCOMPARE(form_->workbook().path, workbook(file));
    QCOMPARE(linesOf(form_->dsTempImportB2B), before);
    QCOMPARE(tableLines(), before);
    QVERIFY(!form_->vExistaErr);
}

void TestImport::failedLoadKeepsThePreviousImport_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("tableKept"); // false: made again, and empty
    QTest::newRow("barcode twice")
        << workbook("duplicate.xlsx")
        << "duplicate key value violates unique constraint \"temp_import_b2b_cmdc_poz_pkey\""
        << false;
    QTest::newRow("empty barcode")
        << workbook("empty_barcode.xlsx")
        << "null value in column \"cod_bare\" of relation \"temp_import_b2b_cmdc_poz\" violates "
           "not-null constraint"
        << false;
    QTest::newRow("not a workbook")
        << workbook("not_a_workbook.xlsx")
        << "Fisierul \"not_a_workbook.xlsx\" nu este un registru de calcul (.xlsx, .ods sau .csv)."
        << true;
    QTest::newRow("no file chosen") << QString() << "Nu s-a ales nici un fisier..." << true;
    // damaged and hostile files: the reader's message, the window as it was
    for (const char* name : {"truncated_part.xlsx", "entity_at_end.xlsx",
                             "shared_string_missing.xlsx", "part_claims_4gb.xlsx", "zip_cut.xlsx",
                             "row_past_limit.xlsx", "repeat_1e9.ods", "nul_byte.csv",
#ifndef Q_OS_WIN // on Windows such bytes are the system's code page (tst_platform_windows)
                             "invalid_utf8.csv",
#endif
                             "unterminated_quote.csv"}) {
        const QString file = workbook(QStringLiteral("hostile/") + QLatin1String(name));
        const QString message = readerError(file);
        QVERIFY2(message.startsWith(QStringLiteral("Fisierul \"%1\" ").arg(QLatin1String(name))),
                 qPrintable(message));
        QTest::newRow(name) << file << message << true;
    }
}

// Nothing is half loaded: the rows and the flag of the earlier import stay.
void TestImport::failedLoadKeepsThePreviousImport() {
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(bool, tableKept);
    import(workbook(QStringLiteral("second.xlsx")));
    const Lines before = linesOf(form_->dsTempImportB2B);
    QCOMPARE(before.size(), 3);
    QVERIFY(!form_->vExistaErr);

    if (file.isEmpty())
        form_->btnImpFisier->click(); // the dialog cancelled
    else
        import(file);
    expectError(message);
    QVERIFY(!form_->vExistaErr);
    QCOMPARE(linesOf(form_->dsTempImportB2B), before);
    QCOMPARE(tableLines(), tableKept ? before : Lines());
    if (tableKept) // the spreadsheet still shows the earlier workbook
        QCOMPARE(form_->dxSpreadSheet1->model()->rowCount(), 4);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

void TestImport::failedLoadAfterShowLeavesNothingToTake() {
    import(workbook(QStringLiteral("duplicate.xlsx")));
    QCOMPARE(ui.errors.size(), 1);
    QVERIFY(form_->vExistaErr);
    QVERIFY(!form_->dsTempImportB2B->isOpen());
}

// A workbook written by our own export (inline strings, constant-memory mode) imports.
void TestImport::ourExportImports() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    {
        jov::xlsx::WorkbookWriter w(path);
        w.writeString(0, 0, QStringLiteral("cod_bare"));
        w.writeString(0, 1, QStringLiteral("cantitate"));
        w.writeString(1, 0, QStringLiteral("5940000000048"));
        w.writeNumber(1, 1, 1);
        w.writeString(2, 0, QStringLiteral("5940000000055"));
        w.writeNumber(2, 1, 2.5);
        w.writeNumber(3, 0, 5940000000086.0);
        w.writeString(3, 1, QStringLiteral("3"));
        w.close();
    }
    import(path);
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    const Lines expected{{"5940000000048", {"1", "TST-E", "1", kNull}},
                         {"5940000000055", {"2,5", "TST-F", "2.5", kNull}},
                         {"5940000000086", {"3", "TST-I", "3", kNull}}};
    QCOMPARE(linesOf(form_->dsTempImportB2B), expected);
    QVERIFY(!form_->vExistaErr);
}

void TestImport::readStopped_data() {
    QTest::addColumn<bool>("byButton"); // else by Esc
    QTest::newRow("Opreste") << true;
    QTest::newRow("Esc") << false;
}

// A read stopped by the user leaves the window as it was and says it was stopped.
void TestImport::readStopped() {
    QFETCH(bool, byButton);
    importSecond();

    QString text, progress;
    bool clicked = false;
    if (byButton) {
        onWaitWindow([&](QDialog* w) {
            text = w->findChild<QLabel*>(QStringLiteral("lblMesaj"))->text();
            progress = w->findChild<QLabel*>(QStringLiteral("lblProgres"))->text();
            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnOpreste")),
                              Qt::LeftButton);
            clicked = true;
        });
    } else {
        // Esc reaches the wait whichever window has it, before the wait window shows as well.
        QTimer::singleShot(0, this, [this] { QTest::keyClick(form_, Qt::Key_Escape); });
    }
    import(fullSheet_);

    expectError(jov::xlsx::ReadStopped().message());
    if (byButton) {
        QVERIFY(clicked);
        QCOMPARE(text, QStringLiteral("Se citeste fisierul..."));
        QVERIFY2(progress.startsWith(QStringLiteral("Randuri citite: ")), qPrintable(progress));
    }
    QVERIFY(form_->isVisible()); // Esc stopped the read, it did not close the window
    expectSecondKept();
    QVERIFY(!jov::ui::QueryWait::current());
    QVERIFY(!shownWaitWindow());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);

    // and the window imports again
    import(workbook(QStringLiteral("mixed.xlsx")));
    QVERIFY(ui.errors.isEmpty());
    QCOMPARE(linesOf(form_->dsTempImportB2B), mixedExpected());
}

void TestImport::windowGoneWhileReading_data() {
    QTest::addColumn<bool>("destroyed"); // else hidden
    QTest::newRow("hidden") << false;
    QTest::newRow("destroyed") << true;
}

// Hiding (the program closing it) or destroying the window while it reads stops the read;
// nothing else changes.
void TestImport::windowGoneWhileReading() {
    QFETCH(bool, destroyed);
    importSecond();

    QTimer::singleShot(0, this, [this, destroyed] {
        if (destroyed) {
            delete form_;
            form_ = nullptr;
        } else {
            form_->hide();
        }
    });
    import(fullSheet_);

    expectError(jov::xlsx::ReadStopped().message());
    QVERIFY(!jov::ui::QueryWait::current());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    if (destroyed) {
        QVERIFY(!form_);
        QCOMPARE(tableLines(), second_);
    } else {
        QVERIFY(!form_->isVisible());
        expectSecondKept();
    }
}

// A read long enough to show the wait window goes on as before once it ends: here to the
// column count, with the workbook shown and the earlier import untouched. The close box of the
// window is held meanwhile, as any input to it.
void TestImport::longReadGoesOnAsBefore() {
    importSecond();
    QString text;
    bool visibleAfterClose = false;
    onWaitWindow([&](QDialog* w) {
        text = w->findChild<QLabel*>(QStringLiteral("lblMesaj"))->text();
        form_->close();
        visibleAfterClose = form_->isVisible();
    });
    import(fullSheetWide_);

    expectError(QStringLiteral("Excel trebuie sa aiba 2 coloane. Coloane gasite = 3"));
    QCOMPARE(text, QStringLiteral("Se citeste fisierul..."));
    QVERIFY(visibleAfterClose);
    QVERIFY(form_->isVisible());
    QVERIFY(!shownWaitWindow());
    QCOMPARE(form_->workbook().path, fullSheetWide_);
    QCOMPARE(form_->dxSpreadSheet1->model()->rowCount(), jov::xlsx::kMaxRows);
    QCOMPARE(linesOf(form_->dsTempImportB2B), second_);
    QCOMPARE(tableLines(), second_);
    QVERIFY(!form_->vExistaErr);
}

// Every show starts again: flag up, empty spreadsheet, no table, no rows.
void TestImport::showStartsAgain() {
    import(workbook(QStringLiteral("second.xlsx")));
    QVERIFY(!form_->vExistaErr);
    form_->hide();
    QVERIFY(!form_->vExistaErr); // closing does not change it
    form_->show();
    QVERIFY(form_->vExistaErr);
    QCOMPARE(form_->dxSpreadSheet1->model()->rowCount(), 0);
    QVERIFY(!form_->dsTempImportB2B->isOpen());
    QCOMPARE(form_->cxGrid1->recordCount(), 0);
    QVERIFY(!tempTableExists());
    QVERIFY(ui.errors.isEmpty());
}

// A change made in the grid is saved to the temporary table (and not validated again).
void TestImport::editedRowIsSaved() {
    import(workbook(QStringLiteral("second.xlsx")));
    Dataset* ds = form_->dsTempImportB2B;
    clickRow(form_->cxGrid1,
             ds->locate(QStringLiteral("cod_bare"), QStringLiteral("5940000000055")),
             QStringLiteral("cant"));
    typeCell(form_->cxGrid1, QStringLiteral("cant"), QStringLiteral("7,5"));
    QVERIFY(form_->cxGrid1->post());
    QCOMPARE(tableLines().value(QStringLiteral("5940000000055")).cant, QStringLiteral("7.5"));
    QVERIFY(!form_->vExistaErr);
}

void TestImport::modelWorkbookLink() {
    QCOMPARE(form_->Label1->text(), QStringLiteral("Descarca model fisier"));
    QTest::mouseClick(form_->Label1, Qt::LeftButton);
    QCOMPARE(platform.calls.size(), 1);
    QCOMPARE(platform.calls[0].verb, QStringLiteral("open"));
    QCOMPARE(platform.calls[0].target,
             QStringLiteral("http://demo.example:8080/help_jov/Model_import_B2B_cmdc_poz.xlsx"));
    QVERIFY(ui.errors.isEmpty());
}

void TestImport::quantity_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("q");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("decimal comma") << "ro_RO"
                                   << "2,5" << true << 2.5;
    QTest::newRow("decimal point where a comma is due") << "ro_RO"
                                                        << "2.5" << false << 0.0;
    QTest::newRow("group separator") << "ro_RO"
                                     << "1.000" << false << 0.0;
    QTest::newRow("blanks around") << "ro_RO"
                                   << " 7 " << true << 7.0;
    QTest::newRow("exponent") << "ro_RO"
                              << "1e3" << true << 1000.0;
    QTest::newRow("negative") << "ro_RO"
                              << "-0,5" << true << -0.5;
    QTest::newRow("empty") << "ro_RO"
                           << "" << false << 0.0;
    QTest::newRow("text") << "ro_RO"
                          << "abc" << false << 0.0;
    QTest::newRow("infinity") << "ro_RO"
                              << "inf" << false << 0.0;
    QTest::newRow("not a number") << "ro_RO"
                                  << "nan" << false << 0.0;
    QTest::newRow("point in C") << "C"
                                << "2.5" << true << 2.5;
    QTest::newRow("comma in C") << "C"
                                << "2,5" << false << 0.0;
}

void TestImport::quantity() {
    QFETCH(QString, locale);
    QFETCH(QString, q);
    QFETCH(bool, ok);
    QFETCH(double, value);
    QString message;
    const auto result = TfrmImportCmdcPoz::toQuantity(q, QLocale(locale), &message);
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(*result, value);
    else
        QCOMPARE(message, notFloat(q));
}

// --- pasted lines --------------------------------------------------------------------------

namespace {

const Lines kPastedClean{{"5940000000048", {"2,5", "TST-E", "2.5", kNull}},
                         {"5940000000055", {"-4", "TST-F", "-4", kNull}},
                         {"5940000000086", {"1", "TST-I", "1", kNull}}};

QString vertical(QTableView* view, int row) {
    return view->model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString();
}

} // namespace

void TestImport::pastedLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shownLines"); // the sheet's row headers, header row first
    QTest::newRow("spreadsheet range: tabs, header, CR LF, a blank line")
        << "Cod bare\tCantitate\r\n5940000000048\t2,5\r\n5940000000055\t-4\r\n\r\n"
           "5940000000086\t1\r\n"
        << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("semicolons, quoted cells, no header")
        << "\"5940000000048\";\"2,5\"\n5940000000055 ; -4\n5940000000086;1"
        << QStringList{"", "1", "2", "3"};
    QTest::newRow("commas, a decimal comma after the first")
        << "5940000000048,2,5\n5940000000055, -4\n5940000000086,1\n\n\n"
        << QStringList{"", "1", "2", "3"};
    QTest::newRow("blanks, header after blank lines")
        << "\n\ncod_bare cant\n  5940000000048   2,5\n5940000000055 -4\n5940000000086 1"
        << QStringList{"3", "4", "5", "6"};
    QTest::newRow("header by commas, a trailing tab")
        << "cod, cantitate\n5940000000048, 2,5\n5940000000055\t-4\t\n5940000000086 1"
        << QStringList{"1", "2", "3", "4"};
}

// Pasted lines fill the temporary table as the same rows of a workbook do; the sheet shows
// the lines of the text.
void TestImport::pastedLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, shownLines);
    paste(text);
    QVERIFY2(ui.shown.isEmpty(), qPrintable(ui.shown.join('\n')));
    QCOMPARE(linesOf(form_->dsTempImportB2B), kPastedClean);
    QCOMPARE(tableLines(), kPastedClean);
    QVERIFY(!form_->vExistaErr);
    QTableView* sheet = form_->dxSpreadSheet1;
    QStringList shown;
    for (int r = 0; r < sheet->model()->rowCount(); ++r)
        shown << vertical(sheet, r);
    QCOMPARE(shown, shownLines);
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

// A bad barcode and a bad quantity: the rows carry the import's own error texts, and the
// message names the lines of the text they came from.
void TestImport::pastedLinesRefusedByLine() {
    paste(QStringLiteral("cod_bare\tcant\n5940000000048\t1\n\n5949999999999\t2\n"
                         "5940000000055\tabc\n5940000000086\t3,5\n"));
    QCOMPARE(ui.errors, QStringList());
    QCOMPARE(ui.messages,
             QStringList{"Linii refuzate din textul lipit: 2\nlinia 4: cod bare inexistent\n"
                         "linia 5: cantiate eronata: " +
                         notFloat("abc")});
    QVERIFY(form_->vExistaErr);
    const Lines expected{{"5940000000048", {"1", "TST-E", "1", kNull}},
                         {"5949999999999", {"2", kNull, "2", "cod bare inexistent"}},
                         {"5940000000055", {"abc", "TST-F", kNull, kBad + notFloat("abc")}},
                         {"5940000000086", {"3,5", "TST-I", "3.5", kNull}}};
    QCOMPARE(linesOf(form_->dsTempImportB2B), expected);
    QCOMPARE(tableLines(), expected);
}

void TestImport::pastedKeyViolationNamesLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("barcode twice")
        << "5940000000048\t1\n5940000000055\t1\n5940000000048\t2"
        << "duplicate key value violates unique constraint \"temp_import_b2b_cmdc_poz_pkey\"\n"
           "Codul de bare 5940000000048 este pe liniile 1 si 3";
    QTest::newRow("no barcode") << "cod;cant\n5940000000048;1\n;4"
                                << "null value in column \"cod_bare\" of relation "
                                   "\"temp_import_b2b_cmdc_poz\" violates not-null constraint\n"
                                   "Fara cod de bare: linia 3";
}

// The key refuses the whole load, as for a workbook; the message says which lines.
void TestImport::pastedKeyViolationNamesLines() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    importSecond();
    paste(text);
    expectError(message);
    QVERIFY(!form_->vExistaErr);
    QCOMPARE(linesOf(form_->dsTempImportB2B), second_);
    QCOMPARE(tableLines(), Lines());
}

void TestImport::pasteThatIsNoLinesChangesNothing_data() {
    QTest::addColumn<QString>("kind"); // "image", "none", else the text
    QTest::addColumn<QString>("message");
    const QString noLines = QStringLiteral(
        "Clipboard-ul nu contine linii de text: copiati liniile cu codul de bare si cantitatea "
        "(de exemplu dintr-o foaie de calcul sau dintr-un e-mail)");
    QTest::newRow("an image") << "image" << noLines;
    QTest::newRow("an empty clipboard") << "none" << noLines;
    QTest::newRow("empty text") << "" << noLines;
    QTest::newRow("blanks") << " \n\t\r\n  " << noLines;
    QTest::newRow("a header alone") << "cod_bare\tcantitate\n" << noLines;
    QTest::newRow("one huge line")
        << QString(200000, QLatin1Char('7'))
        << "Linia 1 a textului din clipboard are peste 1000 de caractere: nu este o linie cu cod "
           "de bare si cantitate";
    QString big;
    while (big.size() <= 10 * 1000 * 1000)
        big += QStringLiteral("5940000000048\t1\n");
    QTest::newRow("10 MB of text")
        << big
        << QStringLiteral("Textul din clipboard are %1 caractere, peste cele 2097152 pe care le "
                          "poate avea o lista lipita: importati liniile dintr-un fisier")
               .arg(big.size());
    QTest::newRow("three columns")
        << "5940000000048\t1\n5940000000055\t1\tx\n5940000000086\t1\t2\n"
        << "Liniile 2 si 3 au mai mult de doua coloane: fiecare linie are doar codul de bare si "
           "cantitatea";
    QTest::newRow("prose") << "Buna ziua,\nva rog sa trimiteti 3 bucati\n"
                           << "Linia 2 are mai mult de doua coloane: fiecare linie are doar "
                              "codul de bare si cantitatea";
    QTest::newRow("a NUL") << QStringLiteral("5940000000048\t1\n59400000%1\t1").arg(QChar(0))
                           << "Linia 2 a textului din clipboard contine caracterul NUL: nu este "
                              "o linie cu cod de bare si cantitate";
}

// Text that is no order lines gets a clear message; the window keeps the import it had.
void TestImport::pasteThatIsNoLinesChangesNothing() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    importSecond();
    if (kind == QLatin1String("image")) {
        auto* data = new QMimeData;
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        data->setImageData(image);
        QGuiApplication::clipboard()->setMimeData(data);
        form_->btnLipeste->click();
    } else if (kind == QLatin1String("none")) {
        QGuiApplication::clipboard()->clear();
        form_->btnLipeste->click();
    } else {
        paste(kind);
    }
    expectError(message);
    QVERIFY(ui.messages.isEmpty());
    expectSecondKept();
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

// Ctrl+V in the window pastes; in an editor of the grid it pastes into the editor.
void TestImport::ctrlVPastes() {
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_));
    QGuiApplication::clipboard()->setText(
        QStringLiteral("5940000000048\t2,5\n5940000000055\t-4\n5940000000086\t1\n"));
    form_->dxSpreadSheet1->setFocus();
    QTest::keyClick(form_->dxSpreadSheet1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(ui.shown, QStringList());
    QCOMPARE(linesOf(form_->dsTempImportB2B), kPastedClean);

    QLineEdit* filter = form_->cxGrid1->filterEditor(QStringLiteral("cod_bare"));
    QVERIFY(filter);
    filter->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("59400"));
    QTest::keyClick(filter, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(filter->text(), QStringLiteral("59400"));
    QCOMPARE(ui.shown, QStringList());
    QCOMPARE(linesOf(form_->dsTempImportB2B), kPastedClean);
}

int main(int argc, char** argv) {
    // The user's regional format: a Romanian desktop writes 2,5.
    qputenv("LC_ALL", "ro_RO.UTF-8");
    QApplication app(argc, argv);
    TestImport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_import.moc"

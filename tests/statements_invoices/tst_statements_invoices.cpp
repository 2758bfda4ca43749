// The invoices with their payments, the single invoice and the client balance against the test
// server, printing through the demo report service on 127.0.0.1 into a real folder; the PDFs
// are read with pdftotext and the export with openpyxl. The dealer PTEST has, in April 2025:
//   FactCI T3   09.04.2025  1,000.00 lei, paid 300.00 (OP P1, 10.04), 250.50 (Chit P2, 15.04)
//               and 200.00 (OP P3, 20.04); two lines, written in reverse order
//   FactCI T0   12.04.2025      0.50 lei, nothing paid, no lines
// and documents the list must leave out: an invoice not printed (TNP), a cancelled one (TAN),
// one of May (TMAI), one of another dealer (TALT) and the payments themselves. The dealer
// O'NEIL MOTO has one invoice, for the balance.

#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/grid/gridview.h"
#include "common/platform/recordingplatform.h"
#include "common/ui/scriptedinteraction.h"
#include "reports/frmprocedures.h"
#include "session/dmcon.h"
#include "statements/frmbalavclient.h"
#include "statements/frmfactfurnizor.h"
#include "statements/frmunafactci.h"
#include "statements/statementperiod.h"
#include "tests/reports/fakereportserver.h"
#include "tests/reports/reportserviceprocess.h"
#include "tests/support/griddriver.h"
#include "tests/support/readfile.h"
#include "tests/support/screenfixture.h"
#include "tests/support/testdb.h"
#include "tests/support/workbookreadback.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <memory>

using jov::db::Dataset;
using jov::grid::DataGrid;
using jov::grid::NullableDateEdit;
using jov::platform::RecordingPlatform;
using jov::ui::ScriptedInteraction;
using testgrid::clickRow;
using testgrid::shortTexts;

namespace {

// Drives the supplier invoices screen, the single-invoice windows and the client balance screen by
// clicks, then checks what reaches the grid, the scripted interaction (errors, messages, save
// dialogs), the recording platform (files opened) and the database. initTestCase builds the
// company and starts the report service once. init gives each test a fresh temporary folder, fresh
// recorders, fresh screens and the real report host. cleanup closes the screens and checks that no
// single-invoice form, open template query or override cursor is left behind. Most tests go
// through search, which sets both date boxes to whole days and presses the search button, and
// rowOf, which finds a payment's row in the list.
const QString kPartner = QStringLiteral("PTEST");
const QString kQuoted = QStringLiteral("O'NEIL MOTO");
// The error that both the view button (cxButton3) and the print button (cxButton4) must raise when
// no row is current.
const QString kNoInvoice = QStringLiteral("Nu este selectata nici o factura");

const char* const kFixture = R"SQL(
insert into partener (partener, den_partener, este_dealer) values
    ('PTEST', 'Dealer de test', true), ('PALT', 'Alt dealer', true),
    ('O''NEIL MOTO', 'Dealer cu apostrof', true);
insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon, data_listare, data_anulare) values
    ('2025-04-09', 'FactCI', 'T3',   'PTEST', 'LEI', 1, 1000,  '2025-04-09 10:00', null),
    ('2025-04-12', 'FactCI', 'T0',   'PTEST', 'LEI', 1, 0.5,   '2025-04-12 10:00', null),
    ('2025-04-14', 'FactCI', 'TNP',  'PTEST', 'LEI', 1, 70,    null, null),
    ('2025-04-15', 'FactCI', 'TAN',  'PTEST', 'LEI', 1, 80,    '2025-04-15 10:00', '2025-04-16 09:00'),
    ('2025-05-02', 'FactCI', 'TMAI', 'PTEST', 'LEI', 1, 90,    '2025-05-02 10:00', null),
    ('2025-04-09', 'FactCI', 'TALT', 'PALT',  'LEI', 1, 60,    '2025-04-09 10:00', null),
    ('2025-04-11', 'FactCI', 'TQ1',  'O''NEIL MOTO', 'LEI', 1, 123.45, '2025-04-11 10:00', null),
    ('2025-04-10', 'OP',     'P1',   'PTEST', 'LEI', 1, 300,   '2025-04-10 12:00', null),
    ('2025-04-15', 'Chit',   'P2',   'PTEST', 'LEI', 1, 250.5, '2025-04-15 12:00', null),
    ('2025-04-20', 'OP',     'P3',   'PTEST', 'LEI', 1, 200,   '2025-04-20 12:00', null);
insert into doc_fin_repartizare (data_doc_fin, tip_doc_fin, nr_doc_fin, data_doc, tip_doc, nr_doc,
                                 val_repartizata, data_repartizare) values
    ('2025-04-20', 'OP',   'P3', '2025-04-09', 'FactCI', 'T3', 200,   '2025-04-20'),
    ('2025-04-10', 'OP',   'P1', '2025-04-09', 'FactCI', 'T3', 300,   '2025-04-10'),
    ('2025-04-15', 'Chit', 'P2', '2025-04-09', 'FactCI', 'T3', 250.5, '2025-04-15');
insert into doc_poz (data_doc, tip_doc, nr_doc, scv, articol, detaliu_articol, cant, um, pret, proc_tva, tip_tratare_tva)
select '2025-04-09', 'FactCI', 'T3', s, a.articol, 'linia ' || s, s, 'BUC', 100 * s, 19, 'TVA'
from (values (2), (1)) as v(s), (select min(articol) as articol from articol) as a;
)SQL";

// Runs pdftotext with -layout and "-" as output, so the text comes back on stdout, and waits at
// most 60 seconds.
QString pdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // On a timeout or a nonzero exit, the marker string makes every later contains() check fail,
    // and QVERIFY2 prints the marker.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The leaf elements of a SOAP request by name.
QMap<QString, QString> leaves(const QByteArray& body) {
    // Each start element inserts its local name with an empty value, so elements without text
    // (titluRaport) still appear. A later element of the same name resets the value, so the last
    // one wins.
    QMap<QString, QString> out;
    QXmlStreamReader xml(body);
    // Holds the name of the element whose text is being gathered. It is cleared at any end
    // element, so whitespace between siblings is not appended to the element that just closed.
    QString leaf;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            leaf = xml.name().toString();
            out.insert(leaf, QString());
        } else if (xml.isCharacters() && !leaf.isEmpty()) {
            out[leaf] += xml.text().toString();
        } else if (xml.isEndElement()) {
            leaf.clear();
        }
    }
    return out;
}

// Only visible windows count, so a window closed by the user drops out of the counts in
// viewInvoiceFromAnyRow.
QList<TfrmUnaFactCI*> invoiceWindows() {
    QList<TfrmUnaFactCI*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TfrmUnaFactCI*>(w); f && f->isVisible())
            out << f;
    return out;
}

} // namespace

// QtTest runs initTestCase once, then init, the test and cleanup for every test and every data
// row, and cleanupTestCase last.
class TestStatementsInvoices : public QObject, public testdb::ScreenFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void previousMonth_data();
    void previousMonth();
    void firstShowProposesLastMonth();
    void invoicesWithPayments();
    void searchRefusals_data();
    void searchRefusals();
    void noCurrentInvoice_data();
    void noCurrentInvoice();
    void viewInvoiceFromAnyRow();
    void printInvoiceTwice();
    void printInvoiceFailures();
    void exportGrouped();
    void exportBeforeSearch();
    void balance_data();
    void balance();
    void balanceRefusals();
    void balanceDateRowOfAnyShape_data();
    void balanceDateRowOfAnyShape();
    void requestsAsSent();

private:
    void search(const QDate& from, const QDate& to);
    int rowOf(const QString& nrDocFin) const;

    // Read from the emitent row of operator JOV and handed to the session as its JOV password.
    QString operatorPassword_;
    // The report service process, started once in initTestCase and terminated in cleanupTestCase.
    QProcess service_;
    // The host and port from startReportService. init puts it back into glJasIP before each test,
    // because some tests redirect that value to a closed port or a fake server.
    QString serviceHost_;
    // A new directory for each test. Resetting it in cleanup deletes it with every file printed or
    // exported.
    std::unique_ptr<QTemporaryDir> folder_;
};

void TestStatementsInvoices::initTestCase() {
    // The footer expectations such as "1.000,50" and "750,50" rely on the Romanian grouping and
    // decimal separators set here.
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    // Builds the company database with the fixture rows applied.
    freshCompany({kFixture});
    operatorPassword_ = testdb::adminQueryValue(
        db, QStringLiteral("select operator_parola from emitent where emitent = 'JOV'"));
    // Without this password no print could reach the service, so the whole run stops here.
    QVERIFY(!operatorPassword_.isEmpty());

    serviceHost_ = startReportService(service_, QStringLiteral(JOV_REPORT_SERVICE_BINARY));
    QVERIFY(!serviceHost_.isEmpty());

    // The company name given here is the one the invoices heading must show.
    logIn({{}, {}, QStringLiteral("Firma Test SRL")});
    dmCon->glUserJOV = QStringLiteral("JOV");
    dmCon->glUserJOVPass = operatorPassword_;
    dmCon->glDataBase = db;
    useScriptedServices();
}

void TestStatementsInvoices::init() {
    // A fresh folder lets the file-count checks see only the files of the running test.
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    platform = RecordingPlatform();
    // Temp, view and app-data folders all point at the test folder: the printed PDFs land there,
    // and the export dialog proposes RestDePlata.xlsx there.
    platform.temp = platform.view = platform.appDataFolder = folder_->path();
    ui = ScriptedInteraction();
    dmCon->glPartener = kPartner;
    // Undoes any redirection a previous test made to a closed port or a fake server.
    dmCon->glJasIP = serviceHost_;
    // The screens are remade because cleanup closed and removed them.
    make(frmProcedures);
    make(frmFactFurnizor);
    make(frmBalAvClient);
}

void TestStatementsInvoices::cleanup() {
    closeScreens(); // the single-invoice windows go with the invoices screen
    // Closing the screens must leave the global single-invoice pointer null.
    QVERIFY(!frmUnaFactCI);
    // Each print must close the template query, and each wait cursor must be restored, even after
    // a failure.
    QVERIFY(!dmCon->dsRaportTipizate->isOpen());
    QVERIFY(!QApplication::overrideCursor());
    folder_.reset();
}

void TestStatementsInvoices::cleanupTestCase() {
    jov::ui::Interaction::setInstance(nullptr);
    jov::platform::Platform::setInstance(nullptr);
    logOut();
    // Asks the service to stop and waits until it has exited, so the process does not outlive the
    // test run.
    service_.terminate();
    service_.waitForFinished();
}

void TestStatementsInvoices::search(const QDate& from, const QDate& to) {
    // Start at midnight and end at the last millisecond of the day, so the whole end day is
    // included, as the screen's own defaults do.
    frmFactFurnizor->cxDateEdit1->setDateTime(QDateTime(from, QTime(0, 0)));
    frmFactFurnizor->cxDateEdit2->setDateTime(QDateTime(to, QTime(23, 59, 59, 999)));
    QTest::mouseClick(frmFactFurnizor->cxButton1, Qt::LeftButton);
}

int TestStatementsInvoices::rowOf(const QString& nrDocFin) const {
    // Returns the index of the first row whose payment number matches. Payment numbers are unique
    // in the fixture, so each one names a single row for clickRow.
    return frmFactFurnizor->dsFactFurn->locate(QStringLiteral("nr_doc_fin"), nrDocFin);
}

// --- the period proposed at first show -----------------------------------------------------------

void TestStatementsInvoices::previousMonth_data() {
    // Each row gives a "today" and the first and last day of the month before it. For example, 15
    // March 2025 gives 1 to 28 February, since 2025 is not a leap year.
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::newRow("mid-March") << QDate(2025, 3, 15) << QDate(2025, 2, 1) << QDate(2025, 2, 28);
    QTest::newRow("January: December of the year before")
        << QDate(2025, 1, 10) << QDate(2024, 12, 1) << QDate(2024, 12, 31);
    QTest::newRow("leap-year March: the 29th")
        << QDate(2024, 3, 31) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    QTest::newRow("first of the month")
        << QDate(2025, 5, 1) << QDate(2025, 4, 1) << QDate(2025, 4, 30);
}

// defaultToPreviousMonth fills both boxes and returns true only when the start box is empty. Once
// a start date is there it returns false and touches neither box.
void TestStatementsInvoices::previousMonth() {
    QFETCH(QDate, today);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    NullableDateEdit* start = frmFactFurnizor->cxDateEdit1;
    NullableDateEdit* end = frmFactFurnizor->cxDateEdit2;
    // init made a fresh screen, so both boxes start empty.
    QVERIFY(start->isEmpty() && end->isEmpty());
    QVERIFY(jov::statements::defaultToPreviousMonth(start, end, today));
    QCOMPARE(start->dateTime(), QDateTime(first, QTime(0, 0)));
    QCOMPARE(end->dateTime(), QDateTime(last, QTime(23, 59, 59, 999)));
    // A start date already there keeps both boxes as the user left them.
    start->setDateTime(QDateTime(QDate(2020, 6, 3), QTime(0, 0)));
    QVERIFY(!jov::statements::defaultToPreviousMonth(start, end, today));
    QCOMPARE(start->date(), QDate(2020, 6, 3));
    // The end box still holds the value written by the first call, which shows that the second
    // call did not clear it either.
    QCOMPARE(end->date(), last);
}

// The expected period is computed by the same previousMonth function from the real current date,
// because the date changes from run to run.
void TestStatementsInvoices::firstShowProposesLastMonth() {
    frmFactFurnizor->show();
    QCOMPARE(frmFactFurnizor->cxLabel1->text(),
             QStringLiteral("Facturi furnizor de la Firma Test SRL in perioada"));
    const jov::statements::Period p = jov::statements::previousMonth(QDate::currentDate());
    QCOMPARE(frmFactFurnizor->cxDateEdit1->dateTime(), p.start);
    QCOMPARE(frmFactFurnizor->cxDateEdit2->dateTime(), p.end);
    QVERIFY(!frmFactFurnizor->dsFactFurn->isOpen()); // nothing is read at show

    // Closing and showing again keeps what the user chose; the heading follows the session.
    search(QDate(2025, 4, 1), QDate(2025, 4, 30));
    frmFactFurnizor->close();
    dmCon->glCompany = QStringLiteral("Alta Firma");
    frmFactFurnizor->show();
    QCOMPARE(frmFactFurnizor->cxLabel1->text(),
             QStringLiteral("Facturi furnizor de la Alta Firma in perioada"));
    QCOMPARE(frmFactFurnizor->cxDateEdit1->date(), QDate(2025, 4, 1));
    QCOMPARE(frmFactFurnizor->dsFactFurn->rowCount(), 4);
    // Puts the session's company name back for the tests that follow.
    dmCon->glCompany = QStringLiteral("Firma Test SRL");
    frmFactFurnizor->close();
}

// --- the list
// --------------------------------------------------------------------------------------

void TestStatementsInvoices::invoicesWithPayments() {
    Dataset* ds = frmFactFurnizor->dsFactFurn;
    search(QDate(2025, 4, 1), QDate(2025, 4, 30));
    // On failure, prints every error message the scripted interaction collected.
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));

    // T3 with its payments in the order of their allotment, then T0 alone.
    QCOMPARE(shortTexts(ds, "nr_doc"), (QStringList{"T3", "T3", "T3", "T0"}));
    // The invoice columns (the _p suffix) are filled only on the first row of each invoice; the
    // later payment rows of T3 show "-".
    QCOMPARE(shortTexts(ds, "nr_doc_p"), (QStringList{"T3", "-", "-", "T0"}));
    QCOMPARE(shortTexts(ds, "tip_doc_p"), (QStringList{"FactCI", "-", "-", "FactCI"}));
    QCOMPARE(shortTexts(ds, "moneda_p"), (QStringList{"LEI", "-", "-", "LEI"}));
    QCOMPARE(shortTexts(ds, "val_mon_p"), (QStringList{"1000", "-", "-", "0.5"}));
    QCOMPARE(shortTexts(ds, "data_doc_p"), (QStringList{"2025-04-09", "-", "-", "2025-04-12"}));
    QCOMPARE(shortTexts(ds, "nr_doc_fin"), (QStringList{"P1", "P2", "P3", "-"}));
    QCOMPARE(shortTexts(ds, "val_incasata"), (QStringList{"300", "250.5", "200", "-"}));
    // A running balance inside each invoice: 1000 - 300 = 700, 700 - 250.5 = 449.5, 449.5 - 200 =
    // 249.5. T0 has no payment and keeps its 0.5.
    QCOMPARE(shortTexts(ds, "sold"), (QStringList{"700", "449.5", "249.5", "0.5"}));
    // Numbering restarts at 1 for each invoice.
    QCOMPARE(shortTexts(ds, "nr_crt"), (QStringList{"1", "2", "3", "1"}));
    // The second column named partener is there under its suffixed name on every row.
    QCOMPARE(shortTexts(ds, "partener_1"), (QStringList{"PTEST", "PTEST", "PTEST", "PTEST"}));
    // Like the _p columns, this partener column is filled only on an invoice's first row.
    QCOMPARE(shortTexts(ds, "partener"), (QStringList{"PTEST", "-", "-", "PTEST"}));

    // The invoice counts once in the footer, every payment counts.
    QCOMPARE(frmFactFurnizor->cxGrid1->footerText("val_mon_p"), QStringLiteral("1.000,50"));
    QCOMPARE(frmFactFurnizor->cxGrid1->footerText("val_incasata"), QStringLiteral("750,50"));

    // A period ending on the invoice's own day takes it (the end box is the day's end).
    search(QDate(2025, 4, 1), QDate(2025, 4, 9));
    // Only T3, dated 09.04, falls in the period. T0, dated 12.04, is left out.
    QCOMPARE(shortTexts(ds, "nr_doc"), (QStringList{"T3", "T3", "T3"}));
    // A start after the end is accepted and finds nothing.
    search(QDate(2025, 4, 30), QDate(2025, 4, 1));
    // Unlike the state before any search, the dataset is open, with zero rows and no error.
    QVERIFY(ui.errors.isEmpty());
    QVERIFY(ds->isOpen());
    QCOMPARE(ds->rowCount(), 0);
}

// Each row empties one of the two boxes after a good search.
void TestStatementsInvoices::searchRefusals_data() {
    QTest::addColumn<bool>("emptyStart");
    QTest::addColumn<bool>("emptyEnd");
    QTest::newRow("start empty") << true << false;
    QTest::newRow("end empty") << false << true;
}

void TestStatementsInvoices::searchRefusals() {
    QFETCH(bool, emptyStart);
    QFETCH(bool, emptyEnd);
    // A good search first, so the row count afterwards shows whether the refused search cleared
    // the list.
    search(QDate(2025, 4, 1), QDate(2025, 4, 30));
    QCOMPARE(frmFactFurnizor->dsFactFurn->rowCount(), 4);
    if (emptyStart)
        frmFactFurnizor->cxDateEdit1->setNullableValue(QVariant());
    if (emptyEnd)
        frmFactFurnizor->cxDateEdit2->setNullableValue(QVariant());
    QTest::mouseClick(frmFactFurnizor->cxButton1, Qt::LeftButton);
    // Exactly one message, whichever box is empty.
    QCOMPARE(ui.errors, QStringList{"Completati data inceput si data sfarsit!"});
    QCOMPARE(frmFactFurnizor->dsFactFurn->rowCount(), 4); // the list is untouched
}

void TestStatementsInvoices::noCurrentInvoice_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("state"); // 0 before any search, 1 empty result, 2 filtered out
    // Each button is tried in all three states, giving six rows.
    for (const char* b : {"cxButton3", "cxButton4"}) {
        QTest::addRow("%s before any search", b) << QString::fromLatin1(b) << 0;
        QTest::addRow("%s after an empty search", b) << QString::fromLatin1(b) << 1;
        QTest::addRow("%s with every row filtered out", b) << QString::fromLatin1(b) << 2;
    }
}

void TestStatementsInvoices::noCurrentInvoice() {
    QFETCH(QString, button);
    QFETCH(int, state);
    if (state == 1)
        search(QDate(2030, 1, 1), QDate(2030, 1, 31));
    if (state == 2) {
        search(QDate(2025, 4, 1), QDate(2025, 4, 30));
        // A filter text that no invoice number matches hides every row from the grid, while the
        // dataset still holds four rows.
        frmFactFurnizor->cxGrid1->setFilterText("nr_doc_p", "nu exista");
    }
    QTest::mouseClick(frmFactFurnizor->findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(ui.errors, QStringList{kNoInvoice});
    // No window may open and no file may be handed to the platform.
    QVERIFY(invoiceWindows().isEmpty());
    QVERIFY(platform.calls.isEmpty());
}

// --- one invoice
// -----------------------------------------------------------------------------------

void TestStatementsInvoices::viewInvoiceFromAnyRow() {
    search(QDate(2025, 4, 1), QDate(2025, 4, 30));
    // From the third payment row of T3: the invoice, not the payment.
    clickRow(frmFactFurnizor->cxGrid1, rowOf("P3"));
    QTest::mouseClick(frmFactFurnizor->cxButton3, Qt::LeftButton);
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    // frmUnaFactCI always points at the most recently opened window.
    TfrmUnaFactCI* first = frmUnaFactCI;
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->windowTitle(), QStringLiteral("frmUnaFactCI"));
    QCOMPARE(first->cxLabel1->text(), QStringLiteral("Factura FactCI, nr. T3, din 09.04.2025"));
    // The lines come back sorted by scv although they were written 2, 1, with prices of 100 * scv.
    QCOMPARE(shortTexts(first->dsDocPoz, "scv"), (QStringList{"1", "2"}));
    QCOMPARE(shortTexts(first->dsDocPoz, "detaliu_articol"), (QStringList{"linia 1", "linia 2"}));
    QCOMPARE(shortTexts(first->dsDocPoz, "pret"), (QStringList{"100", "200"}));

    // Again on the same invoice, then on T0 (no lines): each press opens another window.
    QTest::mouseClick(frmFactFurnizor->cxButton3, Qt::LeftButton);
    // A second press on the same row makes a new window and moves the global pointer to it.
    TfrmUnaFactCI* second = frmUnaFactCI;
    // T0 has no payment number, so its row is found by the invoice number.
    clickRow(frmFactFurnizor->cxGrid1, frmFactFurnizor->dsFactFurn->locate("nr_doc", "T0"));
    QTest::mouseClick(frmFactFurnizor->cxButton3, Qt::LeftButton);
    TfrmUnaFactCI* third = frmUnaFactCI;
    QVERIFY(second != first && third != second);
    QCOMPARE(invoiceWindows().size(), 3);
    QVERIFY(first->isVisible());
    // pNrDoc holds the invoice number each window was opened for.
    QCOMPARE(second->pNrDoc, QStringLiteral("T3"));
    QCOMPARE(third->cxLabel1->text(), QStringLiteral("Factura FactCI, nr. T0, din 12.04.2025"));
    QCOMPARE(third->dsDocPoz->rowCount(), 0);
    QCOMPARE(first->dsDocPoz->rowCount(), 2); // each keeps its own invoice

    // Closing one hides it; the others stay, also when the invoices screen is closed.
    second->close();
    QCOMPARE(invoiceWindows().size(), 2);
    // Showing and then closing the invoices screen must not take the open invoice windows with it.
    frmFactFurnizor->show();
    frmFactFurnizor->close();
    QCOMPARE(invoiceWindows().size(), 2);
}

void TestStatementsInvoices::printInvoiceTwice() {
    search(QDate(2025, 4, 1), QDate(2025, 4, 30));
    // A payment row (P2) is current, yet the print is of its invoice, T3.
    clickRow(frmFactFurnizor->cxGrid1, rowOf("P2"));
    QTest::mouseClick(frmFactFurnizor->cxButton4, Qt::LeftButton);
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(platform.calls.size(), 1);
    const QString path = platform.calls[0].target;
    // The name joins type, number and the document date as yy.MM.dd: 2025-04-09 gives 25.04.09.
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("FactCI_T3_25.04.09.pdf"));
    QCOMPARE(platform.calls[0].verb, QStringLiteral("Open"));
    QVERIFY(testdb::readFile(path).startsWith("%PDF-"));
    const QString text = pdfText(path);
    QVERIFY2(text.contains(QStringLiteral("T3")) && text.contains(QStringLiteral("PTEST")),
             qPrintable(text));
    // The template query is closed again once the print is done.
    QVERIFY(!dmCon->dsRaportTipizate->isOpen());

    // The same invoice from its own window: the same name, the first file replaced.
    QFile::resize(path, 10);
    clickRow(frmFactFurnizor->cxGrid1, rowOf("P1"));
    QTest::mouseClick(frmFactFurnizor->cxButton3, Qt::LeftButton);
    // Prints through the single-invoice window's own button.
    QTest::mouseClick(frmUnaFactCI->cxButton1, Qt::LeftButton);
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(platform.calls.size(), 2);
    QCOMPARE(platform.calls[1].target, path);
    QVERIFY(testdb::readFile(path).startsWith("%PDF-"));
    QVERIFY(QFileInfo(path).size() > 1000);
    // Only one file is in the folder, so the second print replaced the first instead of writing a
    // new name.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files),
             QStringList{"FactCI_T3_25.04.09.pdf"});
}

void TestStatementsInvoices::printInvoiceFailures() {
    search(QDate(2025, 4, 1), QDate(2025, 4, 30));
    clickRow(frmFactFurnizor->cxGrid1, rowOf("P1"));
    // The invoice window is opened first, so its print button can be tried as well.
    QTest::mouseClick(frmFactFurnizor->cxButton3, Qt::LeftButton);

    // No invoice template: refused from both screens, nothing printed.
    testdb::adminExec(db, QStringLiteral("update raport_tipizate set tipizat = 'FactCIX' "
                                         "where tipizat = 'FactCIM'"));
    QTest::mouseClick(frmFactFurnizor->cxButton4, Qt::LeftButton);
    QTest::mouseClick(frmUnaFactCI->cxButton1, Qt::LeftButton);
    testdb::adminExec(db, QStringLiteral("update raport_tipizate set tipizat = 'FactCIM' "
                                         "where tipizat = 'FactCIX'"));
    const QString noTemplate = QStringLiteral("trebuie sa existe raportul tipizat FactCIM");
    // One refusal from each screen.
    QCOMPARE(ui.errors, (QStringList{noTemplate, noTemplate}));
    QVERIFY(!dmCon->dsRaportTipizate->isOpen());

    // The report service away: its failure, and the template query closed all the same.
    ui.errors.clear();
    {
        QTcpServer closed;
        // A free local port is taken and released when the block ends, so nothing in this process
        // listens on it any longer when the print tries to connect.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        dmCon->glJasIP = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    }
    QTest::mouseClick(frmFactFurnizor->cxButton4, Qt::LeftButton);
    // Exactly one error, whatever its wording.
    QCOMPARE(ui.errors.size(), 1);
    QVERIFY(!dmCon->dsRaportTipizate->isOpen());
    QVERIFY(platform.calls.isEmpty());
    // A failed print leaves no partial PDF in the folder.
    QVERIFY(QDir(folder_->path()).entryList(QDir::Files).isEmpty());
}

// --- export
// ----------------------------------------------------------------------------------------

void TestStatementsInvoices::exportGrouped() {
    search(QDate(2025, 4, 1), QDate(2025, 4, 30));
    // Groups the list by payment type: OP, Chit, and the empty type of T0.
    frmFactFurnizor->cxGrid1->groupBy({QStringLiteral("tip_doc_fin")});
    // The chosen path has no extension. The workbook is read back with ".xlsx" added, while the
    // status bar shows the path as chosen.
    const QString chosen = folder_->path() + QStringLiteral("/facturi");
    ui.saveChoices << chosen;
    QTest::mouseClick(frmFactFurnizor->cxButton2, Qt::LeftButton);
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(ui.saveDialogs.size(), 1);
    QCOMPARE(ui.saveDialogs[0].filter, QStringLiteral("*.xlsx"));
    // The dialog proposes RestDePlata.xlsx in the view folder, written with native separators.
    QCOMPARE(ui.saveDialogs[0].path, QDir::toNativeSeparators(folder_->path()) + QDir::separator() +
                                         QStringLiteral("RestDePlata.xlsx"));
    QCOMPARE(frmFactFurnizor->StatusBar1->currentMessage(), chosen);
    QCOMPARE(ui.messages, QStringList{"ok"});

    // Each row is read back as an array of cells with "v" (value), "f" (number format) and "t"
    // (type), as used below.
    const QJsonObject book = testdb::readWorkbook(chosen + QStringLiteral(".xlsx"));
    const QJsonArray rows = book.value("rows").toArray();
    QVERIFY(!rows.isEmpty());
    const QJsonArray header = rows[0].toArray();
    QStringList titles;
    for (const auto& c : header)
        titles << c.toObject().value("v").toString();
    // The grouped column leaves the header while the rows are grouped by it.
    QCOMPARE(titles,
             (QStringList{"data_doc", "tip_doc", "nr_doc", "moneda", "val_mon", "data_repartizare",
                          "data_doc_fin", "nr_doc_fin", "val_incasata", "sold"}));
    // Column positions are looked up by title, so the checks do not depend on column order.
    const int valMon = titles.indexOf("val_mon"), incasat = titles.indexOf("val_incasata");

    // Group footers: the invoice values in "#,##.00", the payments in "#,##0.00".
    double groupMon = 0, groupIncasat = 0;
    int footers = 0, data = 0;
    // Starts after the header and stops before the last row, which is the grand footer.
    for (int i = 1; i + 1 < rows.size(); ++i) {
        const QJsonArray r = rows[i].toArray();
        const QJsonObject mon = r[valMon].toObject(), inc = r[incasat].toObject();
        // Group footers are told apart by the format of their val_mon cell, and data rows by a
        // numeric sold cell.
        if (mon.value("f").toString() == QLatin1String("#,##.00")) {
            ++footers;
            QCOMPARE(inc.value("f").toString(), QStringLiteral("#,##0.00"));
            groupMon += mon.value("v").toDouble();
            groupIncasat += inc.value("v").toDouble();
        } else if (r[titles.indexOf("sold")].toObject().value("t").toString() == "number") {
            ++data;
        }
    }
    QCOMPARE(footers, 3); // the OP and Chit payments, and the invoice without payments
    QCOMPARE(data, 4);
    // The group sums add up to the grand totals, 1000 + 0.5 and 300 + 200 + 250.5, so no invoice
    // value is counted twice across groups.
    QCOMPARE(groupMon, 1000.5);
    QCOMPARE(groupIncasat, 750.5);
    // The last row is the grand footer, which uses the "#,##0.00" format for the invoice values
    // too.
    const QJsonArray footer = rows.last().toArray();
    QCOMPARE(footer[valMon].toObject().value("v").toDouble(), 1000.5);
    QCOMPARE(footer[valMon].toObject().value("f").toString(), QStringLiteral("#,##0.00"));
    QCOMPARE(footer[incasat].toObject().value("v").toDouble(), 750.5);
}

void TestStatementsInvoices::exportBeforeSearch() {
    // This path already ends in .xlsx and is read back exactly as given.
    const QString chosen = folder_->path() + QStringLiteral("/gol.xlsx");
    ui.saveChoices << chosen;
    QTest::mouseClick(frmFactFurnizor->cxButton2, Qt::LeftButton);
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    QCOMPARE(ui.messages, QStringList{"ok"});
    const QJsonArray rows = testdb::readWorkbook(chosen).value("rows").toArray();
    QVERIFY(!rows.isEmpty());
    // Even with nothing loaded, the header row is written.
    QCOMPARE(rows[0].toArray()[0].toObject().value("v").toString(), QStringLiteral("data_doc"));
    for (int i = 1; i < rows.size(); ++i) // no data rows: at most the footer's zero sums
        for (const auto& c : rows[i].toArray())
            QVERIFY(c.toObject().value("t") == "empty" || c.toObject().value("v").toDouble() == 0);

    // A cancelled dialog writes nothing and leaves the status bar as it was.
    QTest::mouseClick(frmFactFurnizor->cxButton2, Qt::LeftButton);
    QCOMPARE(ui.saveDialogs.size(), 2);
    QCOMPARE(ui.messages.size(), 1);
    // The status bar still shows the first export's path.
    QCOMPARE(frmFactFurnizor->StatusBar1->currentMessage(), chosen);
}

// --- the client balance
// ----------------------------------------------------------------------------

void TestStatementsInvoices::balance_data() {
    QTest::addColumn<QString>("partner");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // The where clause the balance screen must build for the partner.
    QTest::addColumn<QString>("where");
    QTest::newRow("plain code") << kPartner << QDate(2025, 4, 1) << QDate(2025, 4, 30)
                                << "where partener = 'PTEST'";
    // The apostrophe in the partner code is doubled inside the quoted literal.
    QTest::newRow("a quote in the code, doubled")
        << kQuoted << QDate(2025, 4, 1) << QDate(2025, 4, 30) << "where partener = 'O''NEIL MOTO'";
    QTest::newRow("start after end, sent as it is")
        << kPartner << QDate(2025, 4, 30) << QDate(2025, 4, 1) << "where partener = 'PTEST'";
}

void TestStatementsInvoices::balance() {
    QFETCH(QString, partner);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, where);
    dmCon->glPartener = partner;
    frmBalAvClient->show();
    // Unlike the invoices screen, the balance screen proposes no dates when shown.
    QVERIFY(frmBalAvClient->cxDateEdit1->isEmpty() && frmBalAvClient->cxDateEdit2->isEmpty());
    frmBalAvClient->cxDateEdit1->setDateTime(QDateTime(from, QTime(0, 0)));
    frmBalAvClient->cxDateEdit2->setDateTime(QDateTime(to, QTime(0, 0)));

    // Prints twice. The second print keeps the same file name and replaces the first, so one file
    // stays in the folder.
    for (int print = 1; print <= 2; ++print) {
        QTest::mouseClick(frmBalAvClient->cxButton1, Qt::LeftButton);
        QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
        QCOMPARE(frmBalAvClient->vWhere, where);
        QCOMPARE(platform.calls.size(), print);
        const QString path = platform.calls.last().target;
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("rCLBalCuAvDet_ContPart.pdf"));
        QCOMPARE(platform.calls.last().verb, QStringLiteral("Open"));
        const QString text = pdfText(path);
        QVERIFY2(text.contains(partner), qPrintable(text));
        // The PDF shows the start date as dd.MM.yyyy.
        QVERIFY2(text.contains(from.toString("dd.MM.yyyy")), qPrintable(text));
        if (partner == kQuoted)
            QVERIFY2(text.contains(QStringLiteral("123,45")), qPrintable(text));
        QCOMPARE(QDir(folder_->path()).entryList(QDir::Files).size(), 1); // replaced
    }
    QVERIFY(!QApplication::overrideCursor());

    // The dates stay in this session's date settings; the other columns as they were.
    const jov::db::PgResult r = dmCon->conJov->exec(
        QStringLiteral("select data_incep_bal, data_sf_bal, moneda_raportare from data_list"));
    QCOMPARE(r.rows(), 1);
    QCOMPARE(QString::fromUtf8(r.value(0, 0)), from.toString(Qt::ISODate));
    QCOMPARE(QString::fromUtf8(r.value(0, 1)), to.toString(Qt::ISODate));
    QCOMPARE(QString::fromUtf8(r.value(0, 2)), QStringLiteral("LEI"));
    // The date-settings dataset is closed again after printing.
    QVERIFY(!frmBalAvClient->dsDataList->isOpen());
    frmBalAvClient->close();
}

void TestStatementsInvoices::balanceRefusals() {
    // An empty date box: refused before anything is written or printed.
    const auto dates = [] {
        return QString::fromUtf8(
            dmCon->conJov
                ->exec(QStringLiteral("select data_incep_bal || ' ' || data_sf_bal from data_list"))
                .value(0, 0));
    };
    const QString before = dates();
    // Only the start box is filled; the end box stays empty from init.
    frmBalAvClient->cxDateEdit1->setDateTime(QDateTime(QDate(2025, 4, 1), QTime(0, 0)));
    QTest::mouseClick(frmBalAvClient->cxButton1, Qt::LeftButton);
    QCOMPARE(ui.errors, QStringList{"Completati data!"});
    // Refused before the date settings were written.
    QCOMPARE(dates(), before);

    // The report service away: its message, the cursor back to normal, the dates written.
    ui.errors.clear();
    frmBalAvClient->cxDateEdit2->setDateTime(QDateTime(QDate(2025, 4, 30), QTime(0, 0)));
    {
        QTcpServer closed;
        // The same closed-port trick as for the invoice print.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        dmCon->glJasIP = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    }
    QTest::mouseClick(frmBalAvClient->cxButton1, Qt::LeftButton);
    QCOMPARE(ui.errors.size(), 1);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(platform.calls.isEmpty());
    // The end date was written although the print failed, so the dates are saved before the
    // service is called.
    QCOMPARE(
        QString::fromUtf8(
            dmCon->conJov->exec(QStringLiteral("select data_sf_bal from data_list")).value(0, 0)),
        QStringLiteral("2025-04-30"));
}

// The balance writes its dates into the first row data_list returns, whatever keys the
// company database gives the table; an empty one gets a new row, which the required start date
// refuses before anything is printed.
void TestStatementsInvoices::balanceDateRowOfAnyShape_data() {
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("after"); // the rows: moneda_raportare, data_incep_bal, data_sf_bal

    // data_sf_bal comes first and data_incep is not null, so the screen cannot rely on column
    // order. That not-null column is what makes a new row in an empty table fail.
    const QString cols =
        QStringLiteral("data_sf_bal date, moneda_raportare varchar(3), data_incep_bal date, "
                       "data_incep date not null, data_sf date, data_incep_f date, data_sf_f date, "
                       "curs_raportare double precision");
    // A 2020 row whose moneda_raportare holds the given mark, so the rows can be told apart
    // afterwards.
    const auto row = [](const char* mark) {
        return QStringLiteral("'2020-01-31', '%1', '2020-01-01', '2020-01-01', '2020-01-31', "
                              "'2020-01-01', '2020-01-31', 1")
            .arg(QLatin1String(mark));
    };
    // The leading space matches concat_ws(' ', ...) placing the mark before the dates, as in "A
    // 2025-04-01 2025-04-30".
    const QString old = QStringLiteral(" 2020-01-01 2020-01-31");
    const QString now = QStringLiteral(" 2025-04-01 2025-04-30");
    // With no key, the first row inserted, A, takes the new dates, and B keeps the 2020 ones.
    QTest::newRow("no key, two rows")
        << cols << "insert into data_list values (" + row("A") + "), (" + row("B") + ")"
        << QString() << "A" + now + ",B" + old;
    // The key order (k1 before k2) would put B first, yet it is A, the first row the table
    // returns, that must change.
    QTest::newRow("keyed by another column")
        << cols + ", cheie text primary key"
        << "insert into data_list values (" + row("A") + ", 'k2'), (" + row("B") + ", 'k1')"
        << QString() << "A" + now + ",B" + old;
    // An empty table gets a new row without data_incep, which is refused. Nothing is printed, and
    // the aggregate has no rows to join.
    QTest::newRow("empty") << cols << QString() << "Field 'data_incep' must have a value"
                           << QString();
}

void TestStatementsInvoices::balanceDateRowOfAnyShape() {
    QFETCH(QString, columns);
    QFETCH(QString, rows);
    QFETCH(QString, error);
    QFETCH(QString, after);
    // The screen's session on a database of its own; the report still comes from the shared one.
    const QString ownDb = testdb::freshCompanyDb();
    testdb::remakeDataList(ownDb, columns, rows);
    // Restores the session's connection parameters when the test ends, also when a failed check
    // returns early.
    const auto back =
        qScopeGuard([was = dmCon->conJov->params()] { dmCon->conJov->setParams(was); });
    jov::db::ConnectionParams own = dmCon->conJov->params();
    own.database = ownDb;
    // Points only the screen's session connection at the new database.
    dmCon->conJov->setParams(own);

    frmBalAvClient->cxDateEdit1->setDateTime(QDateTime(QDate(2025, 4, 1), QTime(0, 0)));
    frmBalAvClient->cxDateEdit2->setDateTime(QDateTime(QDate(2025, 4, 30), QTime(0, 0)));
    QTest::mouseClick(frmBalAvClient->cxButton1, Qt::LeftButton);
    // Either no error or just the expected one.
    QCOMPARE(ui.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(platform.calls.size(), error.isEmpty() ? 1 : 0);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!frmBalAvClient->dsDataList->isOpen());
    // Sorting by mark and end date keeps the joined text in a fixed order.
    QCOMPARE(
        testdb::adminQueryValue(
            ownDb, QStringLiteral("select string_agg(concat_ws(' ', moneda_raportare, "
                                  "data_incep_bal, data_sf_bal), ',' order by moneda_raportare, "
                                  "data_sf_bal) from data_list")),
        after);
}

void TestStatementsInvoices::requestsAsSent() {
    // What the two prints ask of the report service, field by field.
    FakeReportServer server;
    dmCon->glJasIP = server.hostAndPort();
    // Canned bytes, answered by the operation each request names.
    server.answerBytes("%PDF-1.4 factura", "printDoc");
    server.answerBytes("%PDF-1.4 balanta", "printRaportDataList");

    search(QDate(2025, 4, 1), QDate(2025, 4, 30));
    clickRow(frmFactFurnizor->cxGrid1, rowOf("P3"));
    QTest::mouseClick(frmFactFurnizor->cxButton4, Qt::LeftButton);
    // The balance is asked for the quoted partner, with the start after the end.
    dmCon->glPartener = kQuoted;
    frmBalAvClient->cxDateEdit1->setDateTime(QDateTime(QDate(2025, 4, 30), QTime(0, 0)));
    frmBalAvClient->cxDateEdit2->setDateTime(QDateTime(QDate(2025, 4, 1), QTime(0, 0)));
    QTest::mouseClick(frmBalAvClient->cxButton1, Qt::LeftButton);
    QVERIFY2(ui.errors.isEmpty(), qPrintable(ui.errors.join('\n')));
    // The invoice request comes first, then the balance request.
    QCOMPARE(server.requests.size(), 2);

    // The expected report name is read from the FactCIM template row itself.
    const QString templateName = testdb::adminQueryValue(
        db, QStringLiteral("select r_java_service from raport_tipizate where tipizat = 'FactCIM'"));
    const QMap<QString, QString> invoice = leaves(server.requests[0].body);
    QCOMPARE(invoice.value("reportName"), templateName);
    // The document date goes out as an ISO instant at 12:00 UTC.
    QCOMPARE(invoice.value("dataDoc"), QStringLiteral("2025-04-09T12:00:00.000Z"));
    QCOMPARE(invoice.value("tipDoc"), QStringLiteral("FactCI"));
    QCOMPARE(invoice.value("nrDoc"), QStringLiteral("T3"));
    // The invoice print is sent with marcheazaListare set to false.
    QCOMPARE(invoice.value("marcheazaListare"), QStringLiteral("false"));

    const QMap<QString, QString> balance = leaves(server.requests[1].body);
    QCOMPARE(balance.value("reportName"), QStringLiteral("rCLBalCuAvDet_ContPart"));
    // Start after end: sent as chosen, the same pair three times.
    for (const char* start : {"dataIncep", "dataIncepFin", "dataIncepBal"})
        QCOMPARE(balance.value(start), QStringLiteral("2025-04-30T12:00:00.000Z"));
    for (const char* end : {"dataSf", "dataSfFin", "dataSfBal"})
        QCOMPARE(balance.value(end), QStringLiteral("2025-04-01T12:00:00.000Z"));
    // The reporting currency is sent as "Lei", while data_list holds "LEI".
    QCOMPARE(balance.value("monedaRaportare"), QStringLiteral("Lei"));
    QCOMPARE(balance.value("cursRaportare"), QStringLiteral("1"));
    // The element is sent even though it is empty; leaves keeps it with an empty value.
    QVERIFY(balance.contains("titluRaport"));
    QCOMPARE(balance.value("titluRaport"), QString());
    QCOMPARE(balance.value("whereClause"), QStringLiteral("where partener = 'O''NEIL MOTO'"));
    QCOMPARE(platform.calls.size(), 2);
    // The saved file holds exactly the fake server's answer.
    QCOMPARE(testdb::readFile(platform.calls[1].target), QByteArray("%PDF-1.4 balanta"));
}

// QTEST_MAIN creates the application object the widgets need and runs every slot.
QTEST_MAIN(TestStatementsInvoices)
#include "tst_statements_invoices.moc"

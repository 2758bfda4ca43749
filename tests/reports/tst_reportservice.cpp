// The demo report service as a separate process on a free port, against a fresh reference
// database: real invoices and balances printed through the print procedures and read back with
// pdftotext, its refusals as SOAP faults, and its read-only web root.
#include "common/platform/recordingplatform.h"
#include "reports/frmprocedures.h"
#include "session/dmcon.h"
#include "tests/reports/reportserviceprocess.h"
#include "tests/reports/xmltools.h"
#include "tests/support/readfile.h"
#include "tests/support/testdb.h"
#include "tests/support/testsession.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using jov::platform::RecordingPlatform;
using namespace jov::reports;

namespace {

// Runs pdftotext with -layout and writes to standard output ("-"), waiting with no limit; on
// failure it returns a marker holding stderr, so the contains() checks fail and print the reason.
QString pdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>")
            .arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A status of 0 means no connection or no status line.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// A GET written by hand, so that the path reaches the server exactly as given.
HttpAnswer rawRequest(quint16 port, const QByteArray& method, const QByteArray& target) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    // A failed connection gives status 0 and no body.
    if (!s.waitForConnected(10000))
        return {};
    s.write(method + ' ' + target +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n");
    QByteArray all;
    // Reads until the server closes or the whole body named by Content-Length has arrived; without
    // that header it reads until the connection closes or 10 seconds pass with no data.
    while (s.state() == QAbstractSocket::ConnectedState || s.bytesAvailable()) {
        if (!s.bytesAvailable() && !s.waitForReadyRead(10000))
            break;
        all += s.readAll();
        const int head = all.indexOf("\r\n\r\n");
        if (head > 0) {
            const QByteArray lower = all.left(head).toLower();
            const int cl = lower.indexOf("content-length:");
            if (cl >= 0) {
                const int len =
                    lower.mid(cl + 15, lower.indexOf('\r', cl) - cl - 15).trimmed().toInt();
                if (all.size() >= head + 4 + len)
                    break;
            }
        }
    }
    HttpAnswer a;
    // In "HTTP/1.1 404 Not Found" bytes 9 to 11 are "404"; when nothing was received the slice is
    // empty and the status is 0.
    a.status = all.mid(9, 3).toInt();
    const int head = all.indexOf("\r\n\r\n");
    a.body = head < 0 ? QByteArray() : all.mid(head + 4);
    return a;
}

} // namespace

// One service process and one database serve the whole case and are set up in initTestCase; each
// test gets a fresh temporary directory and TfrmProcedures from init and gives them up in cleanup.
class TestReportService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void printInvoice();
    void responsesFollowTheContract();
    void balance();
    void refusedWhereClause_data();
    void refusedWhereClause();
    void faults_data();
    void faults();
    void version();
    void webRoot_data();
    void webRoot();

private:
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(kJovWebReportPath);
    }
    // The password comes from the database's emitent row, so by default the service accepts these
    // credentials.
    accessClass access(const QString& report) const {
        accessClass a;
        a.user = QStringLiteral("JOV");
        a.password = operatorPassword_;
        a.dataBase = database_;
        a.fileType = QStringLiteral("pdf");
        a.reportName = report;
        return a;
    }

    QString database_;
    QString operatorPassword_;
    // The report name stored for FactCIM in raport_tipizate, used as the default report of
    // printDoc calls.
    QString invoiceTemplate_;
    QProcess service_;
    quint16 port_ = 0;
    QTemporaryDir webRoot_;
    QTemporaryDir outside_;
    RecordingPlatform platform_;
    // Recreated for each test, so each test's printed files start in an empty directory.
    std::unique_ptr<QTemporaryDir> temp_;
};

// Order matters: the password and template are read from the fresh database, the web root is
// filled before the service starts because its path goes on the command line, and dmCon and the
// platform are set up last for the print procedures.
void TestReportService::initTestCase() {
    database_ = testdb::freshCompanyDb();
    operatorPassword_ = testdb::adminQueryValue(
        database_, QStringLiteral("select operator_parola from emitent where emitent = 'JOV'"));
    // A failed QVERIFY here returns from initTestCase, which fails the whole case.
    QVERIFY(!operatorPassword_.isEmpty());
    invoiceTemplate_ = testdb::adminQueryValue(
        database_,
        QStringLiteral("select r_java_service from raport_tipizate where tipizat = 'FactCIM'"));
    QVERIFY(!invoiceTemplate_.isEmpty());

    // The web root: the help pages as shipped, a folder, and a link that points out of it.
    const QString source = qEnvironmentVariable("JOV_SOURCE_DIR") + QStringLiteral("/demo/web");
    QVERIFY(QDir().mkpath(webRoot_.path() + QStringLiteral("/help_jov/sub")));
    for (const char* page : {"DocumentatieB2B_Precomenzi.htm", "DocumentatieB2B_Alocare.htm"}) {
        const QString name = QStringLiteral("/help_jov/") + QLatin1String(page);
        QVERIFY2(QFile::copy(source + name, webRoot_.path() + name), page);
    }
    // The secret sits in a directory outside the web root and a link inside points to it;
    // webRoot() checks that its text is never served.
    QFile secret(outside_.path() + QStringLiteral("/secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("not to be served");
    secret.close();
    QVERIFY(QFile::link(secret.fileName(), webRoot_.path() + QStringLiteral("/help_jov/link.txt")));

    const QString host = startReportService(service_, QStringLiteral(JOV_REPORT_SERVICE_BINARY),
                                            {QStringLiteral("--web-root"), webRoot_.path()});
    port_ = quint16(host.section(QLatin1Char(':'), 1).toUInt());
    QVERIFY(port_ > 0);

    dmCon = new TdmCon(testdb::sessionSettings(database_));
    dmCon->glUserJOV = QStringLiteral("JOV");
    dmCon->glUserJOVPass = operatorPassword_;
    dmCon->glDataBase = database_;
    // The print procedures reach the service through this host and port.
    dmCon->glJasIP = QStringLiteral("127.0.0.1:%1").arg(port_);
    // The print procedures' request to open a file is recorded in platform_.calls, which the tests
    // inspect.
    jov::platform::Platform::setInstance(&platform_);
}

void TestReportService::init() {
    temp_ = std::make_unique<QTemporaryDir>();
    // Reset so calls from earlier tests do not count; temp and view both point at the test's
    // directory, where printed files land.
    platform_ = RecordingPlatform();
    platform_.temp = temp_->path();
    platform_.view = temp_->path();
    frmProcedures = new TfrmProcedures;
}

void TestReportService::cleanup() {
    // Deleted before the directory it printed into is removed.
    delete frmProcedures;
    temp_.reset();
}

void TestReportService::cleanupTestCase() {
    // Cleared before the test object and platform_ go away, so the global never points at a
    // destroyed member.
    jov::platform::Platform::setInstance(nullptr);
    delete dmCon;
    dmCon = nullptr;
    service_.terminate();
    service_.waitForFinished();
}

// The query picks the latest FactCI with a positive value and the smallest article of its lines,
// joined by '|' into one value split into four parts below.
void TestReportService::printInvoice() {
    // An invoice with lines, as the invoice screens print it.
    const QString key = testdb::adminQueryValue(
        database_, QStringLiteral("select d.data_doc || '|' || d.nr_doc || '|' || d.partener || "
                                  "'|' || min(p.articol) "
                                  "from doc d join doc_poz p using (data_doc, tip_doc, nr_doc) "
                                  "where d.tip_doc = 'FactCI' and d.val_mon > 0 "
                                  "group by d.data_doc, d.nr_doc, d.partener "
                                  "order by d.data_doc desc, d.nr_doc limit 1"));
    const QStringList parts = key.split(QLatin1Char('|'));
    QCOMPARE(parts.size(), 4);
    const QDate date = QDate::fromString(parts[0], Qt::ISODate);
    const QString number = parts[1];
    const QString fileName =
        QStringLiteral("FactCI_%1_%2").arg(number, date.toString(QStringLiteral("yy.MM.dd")));

    frmProcedures->printDocNume(date, QStringLiteral("FactCI"), number, false, invoiceTemplate_,
                                fileName, QStringLiteral("Open"), 1);

    // Native separators, since the target of the recorded call is compared exactly.
    const QString path = QDir::toNativeSeparators(temp_->path() + '/' + fileName + ".pdf");
    QVERIFY(testdb::readFile(path).startsWith("%PDF-"));
    QCOMPARE(platform_.calls.size(), 1);
    QCOMPARE(platform_.calls[0].target, path);
    const QString text = pdfText(path);
    QVERIFY2(text.contains(number), qPrintable(text));
    QVERIFY2(text.contains(parts[2]), "the partner");
    QVERIFY2(text.contains(parts[3]), "an article of its lines");
    QVERIFY2(text.contains(date.toString(QStringLiteral("dd.MM.yyyy"))), "the date");
}

// Requests are built with soap:: and posted directly, bypassing the proxy, so that the raw
// answers, including the fault from the unknown report, are what get checked against the schema.
void TestReportService::responsesFollowTheContract() {
    // Answers and faults of the service, read by the schema of the contract.
    QNetworkAccessManager net;
    auto post = [&](const QByteArray& body) {
        QNetworkRequest r{QUrl(url())};
        r.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=utf-8");
        r.setRawHeader("SOAPAction", "");
        QNetworkReply* reply = net.post(r, body);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // deleteLater only deletes once control returns to an event loop, so reading the reply on
        // the next line still works.
        reply->deleteLater();
        return reply->readAll();
    };
    const QString docKey = testdb::adminQueryValue(
        database_, QStringLiteral("select data_doc || '|' || nr_doc from doc "
                                  "where tip_doc = 'FactCI' order by data_doc limit 1"));
    parametersClass p;
    // For "2025-04-09|1001" section 0 is the date and section 1 the number.
    p.dataDoc = utcDateAt(QDate::fromString(docKey.section('|', 0, 0), Qt::ISODate), 12);
    p.tipDoc = QStringLiteral("FactCI");
    p.nrDoc = docKey.section('|', 1);
    p.marcheazaListare = false;
    for (const QByteArray& request : {soap::printDoc(access(invoiceTemplate_), p), soap::version(),
                                      soap::printDoc(access(QStringLiteral("rNimic")), p)}) {
        const QByteArray answer = post(request);
        QVERIFY(!answer.isEmpty());
        QCOMPARE(xmltools::schemaErrors(answer), QString());
    }
}

// T-0 falls before the period and makes the opening balance, T-9 falls after it and must be left
// out, T-2 is allotted in full to T-1, and T-3 stays unallotted.
void TestReportService::balance() {
    // A partner whose code holds a quote, with an invoice and two payments: one allotted to
    // the invoice, one left as an advance.
    testdb::adminExec(database_, QStringLiteral(R"SQL(
insert into partener (partener, den_partener) values ('D''Arc Moto', 'D''Arc Moto SRL');
insert into doc (data_doc, tip_doc, nr_doc, partener, moneda, curs, val_mon) values
  ('2024-12-20', 'FactCI', 'T-0', 'D''Arc Moto', 'LEI', 1, 250),
  ('2025-02-03', 'FactCI', 'T-1', 'D''Arc Moto', 'LEI', 1, 1190),
  ('2025-02-10', 'OP', 'T-2', 'D''Arc Moto', 'LEI', 1, 400),
  ('2025-02-11', 'OP', 'T-3', 'D''Arc Moto', 'LEI', 1, 75.5),
  ('2025-04-01', 'FactCI', 'T-9', 'D''Arc Moto', 'LEI', 1, 999);
insert into doc_fin_repartizare (data_doc_fin, tip_doc_fin, nr_doc_fin, data_doc, tip_doc, nr_doc,
                                 val_repartizata, data_repartizare)
  values ('2025-02-10', 'OP', 'T-2', '2025-02-03', 'FactCI', 'T-1', 400, '2025-02-10');
)SQL"));
    // The accepted form of the clause: lower-case keyword, single spaces and the quote in the
    // partner code doubled; refusedWhereClause varies each of these.
    const QString where = QStringLiteral("where partener = 'D''Arc Moto'");
    const QDate from(2025, 1, 1), to(2025, 3, 31);
    // All three period pairs cover the same quarter.
    frmProcedures->printRaportDataList(from, to, from, to, from, to, QStringLiteral("Lei"), 1.0,
                                       QString(), where, QStringLiteral("rCLBalCuAvDet_ContPart"),
                                       QStringLiteral("rCLBalCuAvDet_ContPart"),
                                       QStringLiteral("Open"), 1);
    const QString text = pdfText(temp_->path() + QStringLiteral("/rCLBalCuAvDet_ContPart.pdf"));
    QVERIFY2(text.contains(QStringLiteral("Balanta client cu avansuri")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("D'Arc Moto")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("01.01.2025 - 31.03.2025")), qPrintable(text));
    // The opening balance is T-0's 250, the only document dated before the period.
    QVERIFY2(text.contains(QStringLiteral("Sold initial: 250,00")), qPrintable(text));
    for (const char* number : {"T-1", "T-2", "T-3"})
        QVERIFY2(text.contains(QLatin1String(number)), number);
    QVERIFY2(!text.contains(QStringLiteral("T-9")), "a document after the period");
    // 250 + 1190 - 400 - 75.50; the unallotted payment is the advance.
    QVERIFY2(text.contains(QStringLiteral("964,50")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Total avansuri: 75,50")), qPrintable(text));
    // A single open request for the one printed file.
    QCOMPARE(platform_.calls.size(), 1);
}

// Each row departs from the form balance() prints with, either in its text or its spacing, or by
// being empty.
void TestReportService::refusedWhereClause_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("a second condition") << "where partener = 'D''Arc Moto' or 1=1";
    QTest::newRow("the literal ended early") << "where partener = 'X' or partener <> 'Y'";
    QTest::newRow("a lone quote") << "where partener = 'D'Arc Moto'";
    QTest::newRow("a comment after it") << "where partener = 'X' -- '";
    QTest::newRow("another column") << "where tip_doc = 'FactCI'";
    QTest::newRow("other spacing") << "where partener='X'";
    QTest::newRow("upper case keyword") << "WHERE partener = 'X'";
    QTest::newRow("a list") << "where partener in ('X')";
    QTest::newRow("empty") << "";
}

// Only the balance dates and the clause are set; the fault must echo the clause and carry the same
// text as its detail message.
void TestReportService::refusedWhereClause() {
    QFETCH(QString, where);
    JovWebReportService proxy;
    proxy.setURL(url());
    paramDataList p;
    p.dataIncepBal = utcDateAt(QDate(2025, 1, 1), 12);
    p.dataSfBal = utcDateAt(QDate(2025, 3, 31), 12);
    p.whereClause = where;
    try {
        proxy.printRaportDataList(access(QStringLiteral("rCLBalCuAvDet_ContPart")), p);
        QFAIL("printed");
    } catch (const JovWebReportFault& f) {
        QCOMPARE(f.message(), QStringLiteral("Conditie de selectie neacceptata: ") + where);
        QCOMPARE(f.detail().message_.value_or(QString()), f.message());
    }
}

// An empty column keeps access()'s value; a non-empty user replaces both the user and the
// password.
void TestReportService::faults_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");

    // Wrong password, unknown user, operator without a password and unknown database all get the
    // same message.
    const QString refused = QStringLiteral("Utilizator sau parola incorecte");
    QTest::newRow("wrong password") << "JOV"
                                    << "nu-e-bine"
                                    << ""
                                    << ""
                                    << "" << refused;
    QTest::newRow("empty password") << "JOV"
                                    << ""
                                    << ""
                                    << ""
                                    << "" << refused;
    QTest::newRow("operator without a password") << "ANDREI.M"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "" << refused;
    QTest::newRow("unknown user") << "NIMENI"
                                  << "x"
                                  << ""
                                  << ""
                                  << "" << refused;
    QTest::newRow("unknown database") << ""
                                      << ""
                                      << "jov_nu_exista"
                                      << ""
                                      << "" << refused;
    QTest::newRow("unknown report") << ""
                                    << ""
                                    << ""
                                    << "rNimic"
                                    << ""
                                    << "Raport necunoscut: rNimic";
    QTest::newRow("the balance through printDoc") << ""
                                                  << ""
                                                  << ""
                                                  << "rCLBalCuAvDet_ContPart"
                                                  << ""
                                                  << "Raport necunoscut: rCLBalCuAvDet_ContPart";
    QTest::newRow("a discontinued template") << ""
                                             << ""
                                             << ""
                                             << "rFactCIMA"
                                             << ""
                                             << "Raport necunoscut: rFactCIMA";
    // The date in the message comes from the dataDoc that faults() sets, 2025-04-09.
    QTest::newRow("no such invoice") << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "NU-EXISTA"
                                     << "Documentul FactCI nr. NU-EXISTA din 09.04.2025 nu exista";
}

void TestReportService::faults() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QString, report);
    QFETCH(QString, number);
    QFETCH(QString, message);
    // An empty report column means the invoice template.
    accessClass a = access(report.isEmpty() ? invoiceTemplate_ : report);
    if (!user.isEmpty()) {
        a.user = user;
        a.password = password;
    }
    if (!database.isEmpty())
        a.dataBase = database;
    parametersClass p;
    p.dataDoc = utcDateAt(QDate(2025, 4, 9), 12);
    p.tipDoc = QStringLiteral("FactCI");
    // Number 1 stands in for every row except the one about a missing invoice.
    p.nrDoc = number.isEmpty() ? QStringLiteral("1") : number;
    JovWebReportService proxy;
    proxy.setURL(url());
    try {
        proxy.printDoc(a, p);
        QFAIL("printed");
    } catch (const JovWebReportFault& f) {
        QCOMPARE(f.message(), message);
        // The detail's message must match the faultstring, and an absent detail compares as empty
        // and fails.
        QCOMPARE(f.detail().message_.value_or(QString()), message);
    }
}

void TestReportService::version() {
    JovWebReportService proxy;
    proxy.setURL(url());
    // The exact version text the service reports.
    QCOMPARE(proxy.version(), QStringLiteral("jov_report_service 1.0"));
}

// With no file in a row, the only body check is that the secret's text does not appear.
void TestReportService::webRoot_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("file"); // the body is this file of the web root

    QTest::newRow("pre-orders help")
        << QByteArray("GET") << QByteArray("/help_jov/DocumentatieB2B_Precomenzi.htm") << 200
        << "help_jov/DocumentatieB2B_Precomenzi.htm";
    QTest::newRow("allocations help")
        << QByteArray("GET") << QByteArray("/help_jov/DocumentatieB2B_Alocare.htm") << 200
        << "help_jov/DocumentatieB2B_Alocare.htm";
    QTest::newRow("missing") << QByteArray("GET") << QByteArray("/help_jov/nu.htm") << 404
                             << QString();
    QTest::newRow("a folder") << QByteArray("GET") << QByteArray("/help_jov/sub") << 404
                              << QString();
    // Paths leading out of the root, whether plain, percent-encoded or with backslashes, get 403.
    QTest::newRow("up and out") << QByteArray("GET") << QByteArray("/help_jov/../../etc/passwd")
                                << 403 << QString();
    QTest::newRow("up and out, encoded")
        << QByteArray("GET") << QByteArray("/help_jov/%2e%2e/%2e%2e/etc/passwd") << 403
        << QString();
    QTest::newRow("backslash") << QByteArray("GET") << QByteArray("/help_jov/..%5c..%5cx") << 403
                               << QString();
    // A link to a file outside the root is answered as missing (404) rather than forbidden.
    QTest::newRow("a link pointing out")
        << QByteArray("GET") << QByteArray("/help_jov/link.txt") << 404 << QString();
    QTest::newRow("read-only") << QByteArray("PUT")
                               << QByteArray("/help_jov/DocumentatieB2B_Alocare.htm") << 405
                               << QString();
    // The service path only takes POST, so GET gets 405.
    QTest::newRow("the service is posted to")
        << QByteArray("GET") << QByteArray(kJovWebReportPath) << 405 << QString();
}

void TestReportService::webRoot() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QString, file);
    const HttpAnswer a = rawRequest(port_, method, target);
    // A failed connection gives status 0, so this comparison also catches a service that is not
    // running.
    QCOMPARE(a.status, status);
    if (!file.isEmpty())
        QCOMPARE(a.body, testdb::readFile(webRoot_.path() + '/' + file));
    else
        QVERIFY(!a.body.contains("not to be served"));
}

QTEST_MAIN(TestReportService)
#include "tst_reportservice.moc"

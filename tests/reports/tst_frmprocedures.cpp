// The print procedures against a report service on 127.0.0.1 inside the test, a recording shell
// and a real temp folder: what each member sends, writes and opens, and how it fails.
#include "common/platform/recordingplatform.h"
#include "common/ui/scriptedinteraction.h"
#include "reports/frmprocedures.h"
#include "session/dmcon.h"
#include "tests/reports/fakereportserver.h"
#include "tests/support/readfile.h"
#include "tests/support/testdb.h"
#include "tests/support/testsession.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>
#include <functional>

using jov::platform::RecordingPlatform;

using Member = std::function<QString(TfrmProcedures&)>;
// Registering the type lets Member be used as a QTest data column. Each value calls one print
// member and returns its message.
Q_DECLARE_METATYPE(Member)

namespace {

// The same day is expected either at midnight or at noon UTC, depending on the member. Requests
// are compared with these exact texts.
const QDate kDay(2025, 4, 9);
const QString kNoon = QStringLiteral("2025-04-09T12:00:00.000Z");
const QString kMidnight = QStringLiteral("2025-04-09T00:00:00.000Z");

struct Sent {
    QString operation;
    QMap<QString, QString> fields; // leaf elements by name (parameters and record fields)
};

// Flattens a SOAP request. operation is the name of the last element read in the jovWebReport
// namespace, and fields maps every element name to its text. Names are not qualified, and each
// start tag resets its entry, so a later element with the same name replaces an earlier one.
Sent parse(const QByteArray& body) {
    Sent s;
    QXmlStreamReader xml(body);
    QString leaf;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.namespaceUri() == QLatin1String(jov::reports::kJovWebReportNamespace))
                s.operation = xml.name().toString();
            leaf = xml.name().toString();
            // Inserting empty text records elements without content, such as titluRaport, as
            // present with an empty value.
            s.fields.insert(leaf, QString());
        } else if (xml.isCharacters() && !leaf.isEmpty()) {
            s.fields[leaf] += xml.text().toString();
        } else if (xml.isEndElement()) {
            // Clearing on an end tag keeps whitespace between elements from being added to the
            // element that just closed.
            leaf.clear();
        }
    }
    return s;
}

} // namespace

class TestFrmProcedures : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void member_data();
    void member();
    void copies_data();
    void copies();
    void shellCodes_data();
    void shellCodes();
    void zeroBytes();
    void fault();
    void neverAnswers();
    void stopped_data();
    void stopped();
    void timeoutStaysOnHttprio1();
    void emptyHost();
    void fileNameRefused_data();
    void fileNameRefused();
    void fileNotWritable();
    void umpleComboBoxTipizate();
    void closeDialog();

private:
    // Native separators are used because shell targets and error messages are compared in that
    // form.
    QString inTemp(const QString& name) const {
        return QDir::toNativeSeparators(temp_->path() + QLatin1Char('/') + name);
    }

    QString database_;
    RecordingPlatform platform_;
    std::unique_ptr<QTemporaryDir> temp_;
    std::unique_ptr<FakeReportServer> server_;
};

void TestFrmProcedures::initTestCase() {
    // One fresh company database and one global dmCon serve every test. The credentials set here
    // are the values expected in each request's access fields.
    database_ = testdb::freshCompanyDb();
    dmCon = new TdmCon(testdb::sessionSettings(database_));
    dmCon->glUserJOV = QStringLiteral("JOV");
    dmCon->glUserJOVPass = QStringLiteral("parola");
    dmCon->glDataBase = QStringLiteral("jov_demo");
    // Shell calls go to platform_, which records them in calls instead of running anything.
    jov::platform::Platform::setInstance(&platform_);
}

void TestFrmProcedures::init() {
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
    // Resetting the platform clears the calls and scripted codes of the previous test. The temp
    // and view folders both point into the fresh temporary folder.
    platform_ = RecordingPlatform();
    platform_.temp = temp_->path();
    platform_.view = temp_->path();
    server_ = std::make_unique<FakeReportServer>();
    // The address must be set before the form is built, so that this test's form talks to this
    // test's fake server.
    dmCon->glJasIP = server_->hostAndPort();
    frmProcedures = new TfrmProcedures;
}

void TestFrmProcedures::cleanup() {
    // The form goes first, while the server and folder it used still exist.
    delete frmProcedures;
    server_.reset();
    temp_.reset();
}

void TestFrmProcedures::cleanupTestCase() {
    // The platform is detached before dmCon is deleted, so no global is left pointing at a
    // test-owned object.
    jov::platform::Platform::setInstance(nullptr);
    delete dmCon;
    dmCon = nullptr;
}

// fields lists the ';'-separated name=value pairs that must appear in the request, and absent
// lists the names that must not. file is the name of the output file in the temp folder, verb and
// parameters are what the single shell call carries, and reports says whether the result is the
// message for code 31.
void TestFrmProcedures::member_data() {
    QTest::addColumn<Member>("call");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("fields"); // name=value pairs expected in the request, ';'
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<bool>("reports"); // returns the shell table's message

    // These access fields are shared by every row. reportName=r matches the "r" passed in each
    // call.
    const QString access =
        QStringLiteral("user=JOV;password=parola;dataBase=jov_demo;fileType=pdf;reportName=r");
    // printDoc sends the date at midnight, writes the fixed name rpt.pdf, opens it with verb
    // "open" and returns the shell message.
    QTest::newRow("printDoc: midnight, rpt.pdf, open once")
        << Member([](TfrmProcedures& f) {
               return f.printDoc(kDay, QStringLiteral("FactCI"), QStringLiteral("17"), true,
                                 QStringLiteral("r"));
           })
        << "printDoc"
        << access + ";dataDoc=" + kMidnight + ";tipDoc=FactCI;nrDoc=17;marcheazaListare=true"
        << QStringList() << "rpt.pdf"
        << "open" << QString() << true;
    // printDocNume sends noon, names the file from its argument plus ".pdf", passes the verb
    // through unchanged and returns an empty string.
    QTest::newRow("printDocNume: noon, named file, verb as given, no report")
        << Member([](TfrmProcedures& f) {
               return f.printDocNume(kDay, QStringLiteral("FactCI"), QStringLiteral("17"), false,
                                     QStringLiteral("r"), QStringLiteral("FactCI_17_25.04.09"),
                                     QStringLiteral("Open"), 1);
           })
        << "printDoc"
        << access + ";dataDoc=" + kNoon + ";tipDoc=FactCI;nrDoc=17;marcheazaListare=false"
        << QStringList() << "FactCI_17_25.04.09.pdf"
        << "Open" << QString() << false;
    // Only the access fields and the date are checked for this row. The shell call must carry the
    // exact parameter text "27 &l1S".
    QTest::newRow("printDocNumeDuplex: midnight, the duplex parameter text")
        << Member([](TfrmProcedures& f) {
               return f.printDocNumeDuplex(kDay, QStringLiteral("FactCI"), QStringLiteral("17"),
                                           false, QStringLiteral("r"), QStringLiteral("dup"),
                                           QStringLiteral("print"), 1);
           })
        << "printDoc" << access + ";dataDoc=" + kMidnight << QStringList() << "dup.pdf"
        << "print"
        << "27 &l1S" << false;
    // Only the date and the number are sent; tipDoc and marcheazaListare must not appear at all.
    QTest::newRow("printFoaieParcurs: date and number only")
        << Member([](TfrmProcedures& f) {
               return f.printFoaieParcurs(kDay, QStringLiteral("FP1"), QStringLiteral("r"));
           })
        << "printFoaieParcurs" << access + ";dataDoc=" + kMidnight + ";nrDoc=FP1"
        << QStringList{"tipDoc", "marcheazaListare"} << "rpt.pdf"
        << "open" << QString() << true;
    QTest::newRow("printRaportUnParam: number only")
        << Member([](TfrmProcedures& f) {
               return f.printRaportUnParam(QStringLiteral("N9"), QStringLiteral("r"),
                                           QStringLiteral("unparam"), QStringLiteral("Open"), 1);
           })
        << "printRaportUnParam" << access + ";nrDoc=N9"
        << QStringList{"dataDoc", "tipDoc", "marcheazaListare"} << "unparam.pdf"
        << "Open" << QString() << true;
    QTest::newRow("printRaportDoiParam: two texts") << Member([](TfrmProcedures& f) {
        return f.printRaportDoiParam(QStringLiteral("Titlu"), QStringLiteral("where x"),
                                     QStringLiteral("r"), QStringLiteral("doiparam"),
                                     QStringLiteral("Open"), 1);
    }) << "printRaportDoiParam" << access + ";pTitluRaport=Titlu;pWhere=where x"
                                                    << QStringList() << "doiparam.pdf"
                                                    << "Open" << QString() << true;
    // The six dates are kDay plus 0 to 5 days, each sent at noon. A rate of 1.0 is sent as "1", a
    // null title as an empty element, and the doubled quotes in the where clause unchanged.
    QTest::newRow("printRaportDataList: six dates at noon, every field sent")
        << Member([](TfrmProcedures& f) {
               return f.printRaportDataList(
                   kDay, kDay.addDays(1), kDay.addDays(2), kDay.addDays(3), kDay.addDays(4),
                   kDay.addDays(5), QStringLiteral("Lei"), 1.0, QString(),
                   QStringLiteral("where partener = 'O''Neil'"), QStringLiteral("r"),
                   QStringLiteral("rCLBalCuAvDet_ContPart"), QStringLiteral("Open"), 1);
           })
        << "printRaportDataList"
        << access + ";dataIncep=2025-04-09T12:00:00.000Z;dataSf=2025-04-10T12:00:00.000Z"
                    ";dataIncepFin=2025-04-11T12:00:00.000Z;dataSfFin=2025-04-12T12:00:00.000Z"
                    ";dataIncepBal=2025-04-13T12:00:00.000Z;dataSfBal=2025-04-14T12:00:00.000Z"
                    ";monedaRaportare=Lei;cursRaportare=1;titluRaport=;whereClause=where partener "
                    "= 'O''Neil'"
        << QStringList() << "rCLBalCuAvDet_ContPart.pdf"
        << "Open" << QString() << true;
    // The where argument is given, yet it must not be sent under either name.
    QTest::newRow("printConfInstPlata: midnight, no where clause sent")
        << Member([](TfrmProcedures& f) {
               return f.printConfInstPlata(kDay, QStringLiteral("L1"), QStringLiteral("P1"),
                                           QStringLiteral("where y"), QStringLiteral("r"),
                                           QStringLiteral("conf"), QStringLiteral("Open"), 1);
           })
        << "printConfInstPlata" << access + ";dataList=" + kMidnight + ";numeLista=L1;partener=P1"
        << QStringList{"whereClause", "pWhere"} << "conf.pdf"
        << "Open" << QString() << true;
}

void TestFrmProcedures::member() {
    QFETCH(Member, call);
    QFETCH(QString, operation);
    QFETCH(QString, fields);
    QFETCH(QStringList, absent);
    QFETCH(QString, file);
    QFETCH(QString, verb);
    QFETCH(QString, parameters);
    QFETCH(bool, reports);

    // Each operation gets its own body, so the file check proves the bytes came from this very
    // answer.
    const QByteArray pdf = "%PDF-1.4 " + operation.toUtf8();
    server_->answerBytes(pdf, operation.toUtf8());
    // Every shell call reports code 31, so members that report must return shellResultMessage(31).
    platform_.defaultCode = 31;
    const QString result = call(*frmProcedures);

    QCOMPARE(server_->requests.size(), 1);
    QCOMPARE(server_->requests[0].target, QByteArray(jov::reports::kJovWebReportPath));
    const Sent sent = parse(server_->requests[0].body);
    QCOMPARE(sent.operation, operation);
    // For example, "whereClause=where partener = 'O''Neil'" splits into name whereClause and
    // everything after the first '=', so values may themselves contain '='.
    for (const QString& pair : fields.split(QLatin1Char(';'))) {
        const QString name = pair.section(QLatin1Char('='), 0, 0);
        QVERIFY2(sent.fields.contains(name), qPrintable(name));
        QCOMPARE(sent.fields.value(name), pair.section(QLatin1Char('='), 1, -1));
    }
    for (const QString& name : absent)
        QVERIFY2(!sent.fields.contains(name), qPrintable(name));

    QCOMPARE(testdb::readFile(inTemp(file)), pdf);
    // Exactly one shell call is expected, owned by the form, for the file just written.
    QCOMPARE(platform_.calls.size(), 1);
    QCOMPARE(platform_.calls[0].owner, frmProcedures);
    QCOMPARE(platform_.calls[0].verb, verb);
    QCOMPARE(platform_.calls[0].target, inTemp(file));
    QCOMPARE(platform_.calls[0].parameters, parameters);
    QCOMPARE(result, reports ? TfrmProcedures::shellResultMessage(31) : QString());
}

void TestFrmProcedures::copies_data() {
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("invoice"); // printDocNume, else printRaportDataList
    // Both a document member and a report member are run with -1, 0, 1 and 2 copies.
    for (bool invoice : {true, false}) {
        const char* m = invoice ? "printDocNume" : "printRaportDataList";
        QTest::addRow("%s, -1", m) << -1 << invoice;
        QTest::addRow("%s, 0", m) << 0 << invoice;
        QTest::addRow("%s, 1", m) << 1 << invoice;
        QTest::addRow("%s, 2", m) << 2 << invoice;
    }
}

void TestFrmProcedures::copies() {
    QFETCH(int, copies);
    QFETCH(bool, invoice);
    // With the default operation printDoc in the answer.
    server_->answerBytes("%PDF copies");
    const QString result =
        invoice
            ? frmProcedures->printDocNume(kDay, QStringLiteral("FactCI"), QStringLiteral("1"),
                                          false, QStringLiteral("r"), QStringLiteral("c"),
                                          QStringLiteral("print"), copies)
            : frmProcedures->printRaportDataList(kDay, kDay, kDay, kDay, kDay, kDay,
                                                 QStringLiteral("Lei"), 1.0, QString(), QString(),
                                                 QStringLiteral("r"), QStringLiteral("c"),
                                                 QStringLiteral("print"), copies);
    QCOMPARE(result, QString());
    QCOMPARE(testdb::readFile(inTemp(QStringLiteral("c.pdf"))), QByteArray("%PDF copies"));
    // The file is written in every case, but the shell runs max(0, copies) times. So -1 and 0 give
    // no call, and 2 gives two "print" calls on the same file.
    QCOMPARE(platform_.calls.size(), qMax(0, copies));
    for (const auto& c : platform_.calls) {
        QCOMPARE(c.verb, QStringLiteral("print"));
        QCOMPARE(c.target, inTemp(QStringLiteral("c.pdf")));
    }
}

void TestFrmProcedures::shellCodes_data() {
    // codes gives one shell result per copy in order, and message is the expected return value.
    // Codes not in the table give an empty message.
    QTest::addColumn<QList<int>>("codes"); // one per copy
    QTest::addColumn<QString>("message");

    const QList<QPair<int, QString>> table = {
        {0, "Insuficienta memorie sau insuficiente resurse pentru executarea operatiei"},
        {2, "Fisierul solicitat nu a fost transmis sau nu a fost salvat pe hard sau"},
        {3, "Calea specificata pentru a gasi fisierul nu exista"},
        {5, "Accesul la fisier nu este permis"},
        {8, "Memorie insuficienta pentru completarea operatiei solicitate"},
        {11, "Executabilul asociat tipului de raport solicitat nu exista"},
        {26, "Fisierul nu este partajabil intre aplicatii sau utilizatori"},
        {27, "Asocierea intre fisier si utilitarul ce il deschide este eronata sau incompleta"},
        {28, "Tranzactia DDE esuata pentru ca timpul in care trebuia sa se desfasoare a expirat"},
        {29, "Tranzactia DDE a esuat."},
        {30, "Tranzactia DDE nu poate fi completata sau este in curs de desfasurare o alta "
             "tranzactie"},
        {31, "Nu exista nici o aplicatie asociata acestui tip de fisier\rAceasta eroare poate "
             "aparea si daca incercati sa tipariti un fisier ce nu este tiparibil"},
        {32, "DLL-ul asociat utilitarului nu exista"},
    };
    for (const auto& [code, text] : table)
        QTest::addRow("code %d", code) << QList<int>{code} << text;
    for (int code : {1, 4, 33, 42})
        QTest::addRow("code %d: not in the table", code) << QList<int>{code} << QString();
    // In the first row, 42, which is not in the table, does not clear the message from 31
    // (table[11]). In the second, 5, 42, 2 ends with the message for 2 (table[1]).
    QTest::newRow("a later success keeps the failure") << QList<int>{31, 42} << table[11].second;
    QTest::newRow("the last failure counts") << QList<int>{5, 42, 2} << table[1].second;
}

void TestFrmProcedures::shellCodes() {
    QFETCH(QList<int>, codes);
    QFETCH(QString, message);
    server_->answerBytes("%PDF");
    // The copy count equals the number of scripted codes, so each copy uses up one code.
    platform_.codes = codes;
    const QString result = frmProcedures->printRaportUnParam(
        QStringLiteral("1"), QStringLiteral("r"), QStringLiteral("u"), QStringLiteral("Open"),
        int(codes.size()));
    QCOMPARE(platform_.calls.size(), codes.size());
    QCOMPARE(result, message);
}

void TestFrmProcedures::zeroBytes() {
    // A nil "return": an empty file, handed to the shell as usual.
    server_->defaultAnswer.body = FakeReportServer::returnBody(
        "printDoc",
        "<return xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/>");
    // The older file shows that the empty result replaces it, rather than leaving its bytes in
    // place.
    QFile old(inTemp(QStringLiteral("z.pdf")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older print of the same name");
    old.close();
    frmProcedures->printDocNume(kDay, QStringLiteral("FactCI"), QStringLiteral("1"), false,
                                QStringLiteral("r"), QStringLiteral("z"), QStringLiteral("Open"),
                                1);
    QVERIFY(QFile::exists(inTemp(QStringLiteral("z.pdf"))));
    QCOMPARE(testdb::readFile(inTemp(QStringLiteral("z.pdf"))), QByteArray());
    QCOMPARE(platform_.calls.size(), 1);
}

void TestFrmProcedures::fault() {
    // The fields are status, content type, body and never; trickleMs keeps its default of 0. The
    // member must raise the fault text as a jov::Error, with no file written and no shell call.
    server_->defaultAnswer = {500, "text/xml; charset=utf-8",
                              FakeReportServer::faultBody(QStringLiteral("Raport inexistent: r"),
                                                          QStringLiteral("Raport inexistent: r")),
                              false};
    try {
        frmProcedures->printDocNume(kDay, QStringLiteral("FactCI"), QStringLiteral("1"), false,
                                    QStringLiteral("r"), QStringLiteral("f"),
                                    QStringLiteral("Open"), 1);
        QFAIL("no error");
    } catch (const jov::Error& e) {
        QCOMPARE(e.message(), QStringLiteral("Raport inexistent: r"));
    }
    QVERIFY(!QFile::exists(inTemp(QStringLiteral("f.pdf"))));
    QVERIFY(platform_.calls.isEmpty());
}

void TestFrmProcedures::neverAnswers() {
    server_->defaultAnswer.never = true;
    // printDoc goes through HTTPRIO1, so a 200 ms receive timeout against a silent server makes
    // the call fail within the test instead of waiting.
    frmProcedures->HTTPRIO1->setReceiveTimeout(200);
    try {
        frmProcedures->printDoc(kDay, QStringLiteral("FactCI"), QStringLiteral("1"), false,
                                QStringLiteral("r"));
        QFAIL("no error");
    } catch (const jov::Error& e) {
        QVERIFY2(e.message().contains(QLatin1String("timed out")), qPrintable(e.message()));
    }
    QVERIFY(!QFile::exists(inTemp(QStringLiteral("rpt.pdf"))));
    QVERIFY(platform_.calls.isEmpty());
}

void TestFrmProcedures::stopped_data() {
    QTest::addColumn<Member>("call");
    QTest::addColumn<bool>("escape"); // Esc instead of "Opreste"
    // The invoice member goes through printDocNume; the balance member is a report with the long
    // timeout.
    const Member invoice([](TfrmProcedures& f) {
        return f.printDocNume(kDay, QStringLiteral("FactCI"), QStringLiteral("1"), false,
                              QStringLiteral("r"), QStringLiteral("oprit"), QStringLiteral("Open"),
                              1);
    });
    const Member balance([](TfrmProcedures& f) {
        return f.printRaportDataList(kDay, kDay, kDay, kDay, kDay, kDay, QStringLiteral("Lei"), 1.0,
                                     QString(), QString(), QStringLiteral("r"),
                                     QStringLiteral("oprit"), QStringLiteral("Open"), 1);
    });
    QTest::newRow("invoice, Opreste") << invoice << false;
    QTest::newRow("invoice, Esc") << invoice << true;
    QTest::newRow("client balance (ten minutes), Opreste") << balance << false;
}

// A service that takes the request and never answers: the wait window's "Opreste" (or Esc)
// gives the request up, the member ends with the stop message in the error box, and nothing
// is written or opened. Should the stop not abandon the request, the service answers after a
// while and the print completes, which fails below instead of hanging.
void TestFrmProcedures::stopped() {
    QFETCH(Member, call);
    QFETCH(bool, escape);
    server_->defaultAnswer.never = true;
    // The scripted interaction collects error boxes in ui.errors instead of showing them, and the
    // scope guard detaches it even when a check fails early.
    jov::ui::ScriptedInteraction ui;
    jov::ui::Interaction::setInstance(&ui);
    const auto restore = qScopeGuard([] { jov::ui::Interaction::setInstance(nullptr); });

    bool stopOffered = false;
    QTimer finder;
    finder.setInterval(50);
    // Polls every 50 ms until the wait window named frmAsteptare is visible. It then stops
    // polling, notes whether the "Opreste" button is shown, and either presses Esc or clicks the
    // button.
    connect(&finder, &QTimer::timeout, this, [&] {
        QWidget* wait = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmAsteptare") && w->isVisible())
                wait = w;
        if (!wait)
            return;
        finder.stop();
        auto* button = wait->findChild<QPushButton*>(QStringLiteral("btnOpreste"));
        stopOffered = button && button->isVisible() && button->text() == QLatin1String("Opreste");
        if (escape)
            QTest::keyClick(wait, Qt::Key_Escape);
        else if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    });
    finder.start();
    server_->onRequest = [this](const FakeReportServer::Request&) {
        // The late answer is scheduled 10 s after the request arrives. Tying it to the server
        // cancels it if the server is destroyed in cleanup first.
        QTimer::singleShot(10000, server_.get(), [this] {
            server_->answerWaiting(
                {200, "text/xml", FakeReportServer::bytesBody("printDoc", "%PDF late"), false});
        });
    };

    QString result;
    // runHandler reports whether the call completed. A stopped print must not complete, and its
    // message must reach ui.errors.
    const bool completed = jov::ui::runHandler([&] { result = call(*frmProcedures); });

    QVERIFY(stopOffered);
    QVERIFY(!completed);
    QCOMPARE(ui.errors, QStringList{QStringLiteral("Tiparirea a fost oprita.")});
    // The temporary folder must be empty: not even a partial file is left behind.
    QCOMPARE(QDir(temp_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(platform_.calls.isEmpty());
    QCOMPARE(server_->requests.size(), 1);
    // Given up on the wire too: the service sees the connection closed.
    QTRY_COMPARE(server_->waitingConnections(), 0);
}

void TestFrmProcedures::timeoutStaysOnHttprio1() {
    // The response element is named "x" for every call here, and each member still accepts it.
    server_->defaultAnswer.body = FakeReportServer::bytesBody("x", "%PDF");
    // Both proxies start with the same timeout, so the check at the end shows the invoice proxy
    // was never touched.
    const int initial = frmProcedures->HTTPRIO1->receiveTimeout();
    QCOMPARE(frmProcedures->HTTPRIOPrintDoc->receiveTimeout(), initial);
    frmProcedures->printDoc(kDay, QStringLiteral("T"), QStringLiteral("1"), false,
                            QStringLiteral("r"));
    QCOMPARE(frmProcedures->HTTPRIO1->receiveTimeout(), initial); // printDoc sets none

    frmProcedures->printRaportDataList(kDay, kDay, kDay, kDay, kDay, kDay, QStringLiteral("Lei"),
                                       1.0, QString(), QString(), QStringLiteral("r"),
                                       QStringLiteral("b"), QStringLiteral("Open"), 1);
    // The report member raises HTTPRIO1's timeout to kLongReportTimeout, and each later member on
    // HTTPRIO1 leaves it at that value.
    QCOMPARE(frmProcedures->HTTPRIO1->receiveTimeout(), TfrmProcedures::kLongReportTimeout);
    for (const Member& later :
         {Member([](TfrmProcedures& f) {
              return f.printDoc(kDay, QStringLiteral("T"), QStringLiteral("1"), false,
                                QStringLiteral("r"));
          }),
          Member([](TfrmProcedures& f) {
              return f.printFoaieParcurs(kDay, QStringLiteral("1"), QStringLiteral("r"));
          }),
          Member([](TfrmProcedures& f) {
              return f.printRaportUnParam(QStringLiteral("1"), QStringLiteral("r"),
                                          QStringLiteral("u"), QStringLiteral("Open"), 1);
          }),
          Member([](TfrmProcedures& f) {
              return f.printRaportDoiParam(QString(), QString(), QStringLiteral("r"),
                                           QStringLiteral("d"), QStringLiteral("Open"), 1);
          })}) {
        later(*frmProcedures);
        QCOMPARE(frmProcedures->HTTPRIO1->receiveTimeout(), TfrmProcedures::kLongReportTimeout);
    }
    // The invoice channel is another proxy and keeps its own.
    frmProcedures->printDocNume(kDay, QStringLiteral("T"), QStringLiteral("1"), false,
                                QStringLiteral("r"), QStringLiteral("n"), QStringLiteral("Open"),
                                1);
    QCOMPARE(frmProcedures->HTTPRIOPrintDoc->receiveTimeout(), initial);
    // One request each from printDoc, printRaportDataList, the four later members and
    // printDocNume: 7 in all.
    QCOMPARE(server_->requests.size(), 7);
}

void TestFrmProcedures::emptyHost() {
    // With no host, the member must fail with a plain jov::Error. The fault handler comes first so
    // that a JovWebReportFault is caught there and fails the test.
    dmCon->glJasIP.clear();
    try {
        frmProcedures->printDocNume(kDay, QStringLiteral("T"), QStringLiteral("1"), false,
                                    QStringLiteral("r"), QStringLiteral("e"),
                                    QStringLiteral("Open"), 1);
        QFAIL("no error");
    } catch (const jov::reports::JovWebReportFault&) {
        QFAIL("a fault");
    } catch (const jov::Error& e) {
        QVERIFY(!e.message().isEmpty());
    }
    QVERIFY(!QFile::exists(inTemp(QStringLiteral("e.pdf"))));
    QVERIFY(platform_.calls.isEmpty());
}

void TestFrmProcedures::fileNameRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("invoice");
    for (bool invoice : {true, false}) {
        const char* m = invoice ? "printDocNume" : "printRaportDataList";
        // Names with either separator, parent steps, a bare ".." or an absolute path, each tried
        // with both members.
        QTest::addRow("%s, slash in a document number", m) << "FactCI_12/3_25.04.09" << invoice;
        QTest::addRow("%s, backslash", m) << "FactCI_12\\3_25.04.09" << invoice;
        QTest::addRow("%s, up and out", m) << "../../etc/x" << invoice;
        QTest::addRow("%s, dot dot", m) << ".." << invoice;
        QTest::addRow("%s, absolute", m) << "/tmp/x" << invoice;
    }
}

void TestFrmProcedures::fileNameRefused() {
    QFETCH(QString, name);
    QFETCH(bool, invoice);
    server_->answerBytes("%PDF");
    try {
        if (invoice)
            frmProcedures->printDocNume(kDay, QStringLiteral("FactCI"), QStringLiteral("12/3"),
                                        false, QStringLiteral("r"), name, QStringLiteral("Open"),
                                        1);
        else
            frmProcedures->printRaportDataList(
                kDay, kDay, kDay, kDay, kDay, kDay, QStringLiteral("Lei"), 1.0, QString(),
                QString(), QStringLiteral("r"), name, QStringLiteral("Open"), 1);
        QFAIL("no error");
    } catch (const jov::Error& e) {
        // The check comes before any request: no request, no shell call and nothing in the
        // temporary folder.
        QCOMPARE(e.message(), QStringLiteral("Nume de fisier invalid: ") + name);
    }
    QVERIFY(server_->requests.isEmpty()); // refused before the service renders anything
    QVERIFY(platform_.calls.isEmpty());
    QCOMPARE(QDir(temp_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestFrmProcedures::fileNotWritable() {
    // The view folder does not exist, so writing the report fails. The error must start with that
    // path in native separators.
    platform_.view = temp_->path() + QStringLiteral("/no-such-folder");
    server_->answerBytes("%PDF");
    try {
        frmProcedures->printDocNume(kDay, QStringLiteral("FactCI"), QStringLiteral("1"), false,
                                    QStringLiteral("r"), QStringLiteral("w"),
                                    QStringLiteral("Open"), 1);
        QFAIL("no error");
    } catch (const jov::Error& e) {
        QVERIFY2(e.message().startsWith(QDir::toNativeSeparators(platform_.view)),
                 qPrintable(e.message()));
    }
    QVERIFY(platform_.calls.isEmpty());

    // The fixed export folder of printDocNumeSlv is not made by the client.
    if (!QFileInfo::exists(TfrmProcedures::expFacturiFolder())) {
        server_->answerBytes("%PDF");
        QVERIFY_THROWS_EXCEPTION(jov::Error, frmProcedures->printDocNumeSlv(
                                                 kDay, QStringLiteral("FactCI"),
                                                 QStringLiteral("1"), false, QStringLiteral("r"),
                                                 QStringLiteral("s"), QStringLiteral("Open"), 1));
        QCOMPARE(parse(server_->requests.last().body).fields.value(QStringLiteral("dataDoc")),
                 kMidnight);
        QVERIFY(platform_.calls.isEmpty());
        QVERIFY(!QFileInfo::exists(TfrmProcedures::expFacturiFolder()));
    }
}

void TestFrmProcedures::umpleComboBoxTipizate() {
    // Rows zz1 to zz7 give codes that match exactly, by prefix in other letter cases, in currency,
    // discontinued, and not on the service, to exercise each filter.
    testdb::adminExec(
        database_,
        QStringLiteral(
            "insert into raport_tipizate (raport, den_raport, da_nu_valuta, tipizat, "
            "r_java_service, da_nu_r_java_service, cod_tipizat, producator_tipizat, baza_legala,"
            " discontinued) values "
            "('zz1', 'B exact', false, 'ZzFact', 'exact_lei', true, 'c', 'p', 'b', false),"
            "('zz2', 'A exact', false, 'ZzFact', 'exact_lei_a', true, 'c', 'p', 'b', false),"
            "('zz3', 'C exact valuta', true, 'ZzFact', 'exact_val', true, 'c', 'p', 'b', false),"
            "('zz4', 'D discontinued', false, 'ZzFact', 'old', true, 'c', 'p', 'b', true),"
            "('zz5', 'E not on service', false, 'ZzFact', 'local', false, 'c', 'p', 'b', false),"
            "('zz6', 'B longer', false, 'ZzFactM', 'longer_b', true, 'c', 'p', 'b', false),"
            "('zz7', 'A longer', false, 'zzfactX2', null, true, 'c', 'p', 'b', false)"));
    QComboBox box;
    box.addItems({QStringLiteral("before")});

    // An exact, non-currency lookup keeps zz1 and zz2 and drops zz3 (currency), zz4 (discontinued)
    // and zz5 (not on the service). "A exact" sorts before "B exact", giving exact_lei_a then
    // exact_lei, and "before" is replaced.
    QVERIFY(frmProcedures->umpleComboBoxTipizate(&box, QStringLiteral("ZzFact"), true, false));
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    QCOMPARE(items, (QStringList{"exact_lei_a", "exact_lei"}));
    QCOMPARE(box.currentIndex(), 0);

    // Prefix: longer codes of any letter case, not the code itself; a null name is an empty item.
    QVERIFY(frmProcedures->umpleComboBoxTipizate(&box, QStringLiteral("ZzFact"), false, false));
    items.clear();
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    // ZzFactM and zzfactX2 match, but the exact ZzFact rows do not. "A longer" sorts first and its
    // null name becomes "".
    QCOMPARE(items, (QStringList{"", "longer_b"}));

    QVERIFY(frmProcedures->umpleComboBoxTipizate(&box, QStringLiteral("ZzFact"), true, true));
    QCOMPARE(box.count(), 1);
    QCOMPARE(box.itemText(0), QStringLiteral("exact_val"));
    // Both datasets are closed again after filling the box.
    QVERIFY(!frmProcedures->dsRaportTipizate->isOpen());
    QVERIFY(!frmProcedures->dsRaportTipizateLike->isOpen());

    // No rows: the list is emptied and the selection left alone.
    QVERIFY(frmProcedures->umpleComboBoxTipizate(&box, QStringLiteral("Nimic"), true, false));
    QCOMPARE(box.count(), 0);

    // A database failure leaves the items as they were.
    box.addItems({QStringLiteral("kept")});
    // Renaming the table makes the query inside the member fail; the original name is restored
    // right after the call.
    testdb::adminExec(database_, QStringLiteral("alter table raport_tipizate rename to rt_gone"));
    QVERIFY_THROWS_EXCEPTION(jov::Error, frmProcedures->umpleComboBoxTipizate(
                                             &box, QStringLiteral("ZzFact"), true, false));
    testdb::adminExec(database_, QStringLiteral("alter table rt_gone rename to raport_tipizate"));
    QCOMPARE(box.count(), 1);
    QCOMPARE(box.itemText(0), QStringLiteral("kept"));
}

void TestFrmProcedures::closeDialog() {
    QDialog dialog;
    auto* button = new QPushButton(QStringLiteral("Inchide"), &dialog);
    // The object sits two levels below the dialog, so the window has to be found from a
    // descendant.
    auto* inner = new QObject(button); // any component inside the window
    dialog.show();
    frmProcedures->CloseDialog(inner);
    QVERIFY(dialog.isVisible()); // a request posted, not a close done here
    QCoreApplication::processEvents();
    QVERIFY(!dialog.isVisible());
}

// With widgets linked, QTEST_MAIN creates a QApplication, which the wait window, combo box and
// dialog tests need.
QTEST_MAIN(TestFrmProcedures)
#include "tst_frmprocedures.moc"

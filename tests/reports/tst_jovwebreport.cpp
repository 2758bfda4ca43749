// The report service proxy on the wire: each operation's request against a golden file and the
// contract's schema, and every kind of answer (bytes, nil, missing, faults, transport failures).
#include "reports/jovwebreport.h"
#include "tests/reports/fakereportserver.h"
#include "tests/reports/xmltools.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <functional>

using namespace jov::reports;

using Call = std::function<void(JovWebReport&)>;
// Registers the call type with Qt's meta-type system so QTest data columns can hold it; each row
// of request_data then pairs a golden file name with the proxy call that should produce that
// request.
Q_DECLARE_METATYPE(Call)

namespace {

// Credentials used by most rows: the requests compared against golden files carry these values, so
// changing one means changing the golden files of every row that goes through access().
accessClass access(const QString& report) {
    accessClass a; // assigned in the order the print procedures use
    a.user = QStringLiteral("JOV");
    a.password = QStringLiteral("parola secreta");
    a.dataBase = QStringLiteral("jov_demo");
    a.fileType = QStringLiteral("pdf");
    a.reportName = report;
    return a;
}

// The endpoint on the fake server's listener; request() expects the target to be
// /JavaReportService/JovWebReportService?WSDL, so kJovWebReportPath has to keep that value for the
// comparison to pass.
QString url(const FakeReportServer& server) {
    return QStringLiteral("http://") + server.hostAndPort() + QLatin1String(kJovWebReportPath);
}

} // namespace

// Each slot ending in _data fills the table that the slot of the same name then reads row by row
// through QFETCH.
class TestJovWebReport : public QObject {
    Q_OBJECT
private slots:
    void request_data();
    void request();
    void answer_data();
    void answer();
    void versionAnswer();
    void failure_data();
    void failure();
    void fault();
    void faultWithoutString_data();
    void faultWithoutString();
    void hostileAnswer_data();
    void hostileAnswer();
    void waitsModally();
};

// Rows change the order fields are assigned in, leave fields unset, and put markup and non-ASCII
// characters in texts; the row names state what each one checks against its golden file.
void TestJovWebReport::request_data() {
    QTest::addColumn<QString>("golden");
    QTest::addColumn<Call>("call");

    QTest::newRow("printConfInstPlata, fields assigned in reverse order")
        << "printConfInstPlata" << Call([](JovWebReport& s) {
               parametersClassListaDocCuData p;
               p.partener = QStringLiteral("P&Q <SRL>");
               p.numeLista = QStringLiteral("Lista 1");
               p.dataList = utcDateAt(QDate(2025, 4, 9), 0);
               s.printConfInstPlata(access(QStringLiteral("rConfInstPlata")), p);
           });
    QTest::newRow("printDoc, noon, tipDoc assigned before nrDoc")
        << "printDoc" << Call([](JovWebReport& s) {
               parametersClass p;
               p.dataDoc = utcDateAt(QDate(2025, 4, 9), 12);
               p.tipDoc = QStringLiteral("FactCI");
               p.nrDoc = QStringLiteral("1001");
               p.marcheazaListare = false;
               s.printDoc(access(QStringLiteral("FactCIM_java")), p);
           });
    QTest::newRow("printFoaieParcurs, midnight, two fields of four")
        << "printFoaieParcurs" << Call([](JovWebReport& s) {
               parametersClass p;
               p.dataDoc = utcDateAt(QDate(2024, 12, 31), 0);
               p.nrDoc = QStringLiteral("FP 7");
               s.printFoaieParcurs(access(QStringLiteral("rFoaieParcurs")), p);
           });
    QTest::newRow("printRaportUnParam, one field")
        << "printRaportUnParam" << Call([](JovWebReport& s) {
               parametersClass p;
               p.nrDoc = QStringLiteral("42");
               s.printRaportUnParam(access(QStringLiteral("rUnParam")), p);
           });
    // Quotes, '<', '&' and '>' have to be escaped in the body, or both the golden comparison and
    // the schema check fail.
    QTest::newRow("printRaportDoiParam, markup characters in the texts")
        << "printRaportDoiParam" << Call([](JovWebReport& s) {
               s.printRaportDoiParam(
                   access(QStringLiteral("rDoiParam")), QStringLiteral("Titlu"),
                   QStringLiteral("where partener = 'O''Brien' and x < 1 & y > 2"));
           });
    QTest::newRow("printRaportDataList, every field, an empty title")
        << "printRaportDataList" << Call([](JovWebReport& s) {
               paramDataList p;
               const QDate from(2025, 1, 1), to(2025, 3, 31);
               p.dataIncep = utcDateAt(from, 12);
               p.dataSf = utcDateAt(to, 12);
               p.dataIncepFin = utcDateAt(from, 12);
               p.dataSfFin = utcDateAt(to, 12);
               p.dataIncepBal = utcDateAt(from, 12);
               p.dataSfBal = utcDateAt(to, 12);
               p.monedaRaportare = QStringLiteral("Lei");
               p.cursRaportare = 1.0;
               // An explicitly null title, which the row name calls empty.
               p.titluRaport = QString();
               p.whereClause = QStringLiteral("where partener = 'ABC'");
               s.printRaportDataList(access(QStringLiteral("rCLBalCuAvDet_ContPart")), p);
           });
    QTest::newRow("printRaportDataListOLD, no dates, text beyond ASCII")
        << "printRaportDataListOLD" << Call([](JovWebReport& s) {
               paramDataList p;
               p.whereClause = QStringLiteral("where partener = '\u015Ecoala \u0162\u0103rii'");
               p.monedaRaportare = QStringLiteral("EUR");
               p.cursRaportare = 4.9765;
               s.printRaportDataListOLD(access(QStringLiteral("rVechi")), p);
           });
    // The row name states the rule: a password set to a null QString still goes into the request,
    // while the fields left unassigned do not.
    QTest::newRow("printSalRaportFaraParam, an empty password is sent, unassigned are not")
        << "printSalRaportFaraParam" << Call([](JovWebReport& s) {
               accessClass a;
               a.user = QStringLiteral("JOV");
               a.password = QString();
               a.dataBase = QStringLiteral("jov_demo");
               s.printSalRaportFaraParam(a);
           });
    // version takes no access fields, so its request is the smallest envelope.
    QTest::newRow("version") << "version" << Call([](JovWebReport& s) { s.version(); });
}

// The answer is built for the operation named by the golden file, so every call returns normally
// and the recorded request can be inspected afterwards.
void TestJovWebReport::request() {
    QFETCH(QString, golden);
    QFETCH(Call, call);
    FakeReportServer server;
    server.defaultAnswer.body = FakeReportServer::bytesBody(golden.toUtf8(), "%PDF");
    JovWebReportService proxy;
    proxy.setURL(url(server));
    call(proxy);

    // Exactly one request per call, so the proxy makes no second request before or after the POST.
    QCOMPARE(server.requests.size(), 1);
    const FakeReportServer::Request& r = server.requests.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.target, QByteArray("/JavaReportService/JovWebReportService?WSDL"));
    // The header is looked up in lower case; it must be present with an empty value, which
    // contains() checks separately because value() also returns empty when the header is missing.
    QVERIFY(r.headers.contains("soapaction"));
    QCOMPARE(r.headers.value("soapaction"), QByteArray());
    QCOMPARE(r.headers.value("content-type"), QByteArray("text/xml; charset=utf-8"));
    QVERIFY(r.body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Compared as QString so that a mismatch is printed as readable text.
    QCOMPARE(QString::fromUtf8(xmltools::formatted(r.body)),
             QString::fromUtf8(xmltools::golden(golden)));
    // An empty string means the body validates against the contract's schema.
    QCOMPARE(xmltools::schemaErrors(r.body), QString());
}

// returnElement goes inside a printDoc response; bytes is what printDoc must return for it.
void TestJovWebReport::answer_data() {
    QTest::addColumn<QByteArray>("returnElement");
    QTest::addColumn<QByteArray>("bytes");

    // The literal has 19 characters; the length 20 also takes its terminating NUL, and the
    // explicit length keeps the embedded \x00 from cutting the data short.
    const QByteArray pdf("%PDF-1.4\n\x00\x01\xff binary", 20);
    QTest::newRow("bytes") << "<return>" + pdf.toBase64() + "</return>" << pdf;
    QTest::newRow("base64 wrapped in lines")
        << "<return>" + pdf.toBase64().insert(8, "\r\n").insert(4, "\n ") + "</return>" << pdf;
    // A nil, a missing and an empty return all come back as the same empty QByteArray.
    QTest::newRow("nil return")
        << QByteArray("<return xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xsi:nil=\"true\"/>")
        << QByteArray();
    QTest::newRow("missing return") << QByteArray() << QByteArray();
    QTest::newRow("empty return") << QByteArray("<return></return>") << QByteArray();
}

void TestJovWebReport::answer() {
    QFETCH(QByteArray, returnElement);
    QFETCH(QByteArray, bytes);
    FakeReportServer server;
    server.defaultAnswer.body = FakeReportServer::returnBody("printDoc", returnElement);
    // Checks the fixture itself against the schema, so a failure points at the proxy and not at a
    // malformed answer.
    QCOMPARE(xmltools::schemaErrors(server.defaultAnswer.body), QString());
    JovWebReportService proxy;
    proxy.setURL(url(server));
    const QByteArray got = proxy.printDoc(access(QStringLiteral("r")), parametersClass());
    QCOMPARE(got, bytes);
}

// Answers in the queue are served in order. The first call must decode &amp; to '&'; the second
// answer has no return element and must give a null QString.
void TestJovWebReport::versionAnswer() {
    FakeReportServer server;
    server.answers.append(
        {200, "text/xml",
         FakeReportServer::returnBody("version", "<return>demo 1.0 &amp; more</return>")});
    server.answers.append({200, "text/xml", FakeReportServer::returnBody("version", "")});
    JovWebReportService proxy;
    proxy.setURL(url(server));
    QCOMPARE(proxy.version(), QStringLiteral("demo 1.0 & more"));
    QCOMPARE(proxy.version(), QString());
}

// An empty address uses the fake server, "refused" picks a closed port, and anything else is used
// as the URL itself; only the row that never answers sets a time-out (300 ms).
void TestJovWebReport::failure_data() {
    QTest::addColumn<QString>("address"); // empty: the fake server's
    QTest::addColumn<FakeReportServer::Answer>("reply");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("message"); // the error's message contains this

    using A = FakeReportServer::Answer;
    QTest::newRow("HTTP error status")
        << QString() << A{404, "text/html", "<html><body>nu</body></html>", false} << 0
        << "server replied: Not Found";
    // A 500 whose body is not a SOAP fault must be reported as an HTTP error and not read as a
    // fault.
    QTest::newRow("HTTP 500 that is not a SOAP fault")
        << QString() << A{500, "text/xml", "<oops/>", false} << 0
        << "server replied: Internal Server Error";
    // The message has to name the address that was waited on.
    QTest::newRow("never answers") << QString() << A{200, "", "", true} << 300
                                   << "Operation timed out: no answer from http://127.0.0.1:";
    QTest::newRow("not a SOAP answer")
        << QString() << A{200, "text/xml", "<html/>", false} << 0 << "Invalid SOAP response";
    // "@@@" is not valid base64, so decoding the return element fails.
    QTest::newRow("not base64") << QString()
                                << A{200, "text/xml",
                                     FakeReportServer::returnBody("printDoc",
                                                                  "<return>@@@</return>"),
                                     false}
                                << 0 << "not base64Binary";
    // A URL with no host between the scheme and the path.
    QTest::newRow("empty host") << QStringLiteral("http://") + QLatin1String(kJovWebReportPath)
                                << A{} << 0 << "not found";
    QTest::newRow("connection refused")
        << QStringLiteral("refused") << A{} << 0 << "Connection refused";
}

// JovWebReportFault is caught before jov::Error so that a SOAP fault makes a transport row fail,
// even if the fault type derives from jov::Error.
void TestJovWebReport::failure() {
    QFETCH(QString, address);
    QFETCH(FakeReportServer::Answer, reply);
    QFETCH(int, timeout);
    QFETCH(QString, message);
    FakeReportServer server;
    server.defaultAnswer = reply;
    JovWebReportService proxy;
    proxy.setReceiveTimeout(timeout);
    if (address.isEmpty()) {
        proxy.setURL(url(server));
    } else if (address == QLatin1String("refused")) {
        QTcpServer closed; // a port that was free a moment ago and has no listener now
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        // Closing the listener leaves the port with nothing behind it, so the connection is
        // refused.
        closed.close();
        proxy.setURL(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(kJovWebReportPath));
    } else {
        proxy.setURL(address);
    }
    try {
        proxy.printDoc(access(QStringLiteral("r")), parametersClass());
        QFAIL("no error");
    } catch (const JovWebReportFault& f) {
        QFAIL(qPrintable(QStringLiteral("a fault instead of a transport error: ") + f.message()));
    } catch (const jov::Error& e) {
        // Checked separately, so an empty message cannot pass through contains().
        QVERIFY2(!e.message().isEmpty(), "the error has a message");
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

// The first fault comes with status 500 and the second with 200; both must be read as faults,
// whatever the status. The second has no detail, so its detail message must stay unset.
void TestJovWebReport::fault() {
    FakeReportServer server;
    server.answers.append({500, "text/xml; charset=utf-8",
                           FakeReportServer::faultBody(QStringLiteral("Parola gresita"),
                                                       QStringLiteral("detaliu: parola")),
                           false});
    server.answers.append({200, "text/xml",
                           FakeReportServer::faultBody(QStringLiteral("Fara detaliu"), QString()),
                           false});
    QCOMPARE(xmltools::schemaErrors(server.answers[0].body), QString());
    QCOMPARE(xmltools::schemaErrors(server.answers[1].body), QString());
    JovWebReportService proxy;
    proxy.setURL(url(server));
    try {
        proxy.printDoc(access(QStringLiteral("r")), parametersClass());
        QFAIL("no fault");
    } catch (const JovWebReportFault& f) {
        QCOMPARE(f.message(), QStringLiteral("Parola gresita"));
        QCOMPARE(f.faultCode(), QStringLiteral("S:Server"));
        QCOMPARE(f.detail().message_, std::optional<QString>(QStringLiteral("detaliu: parola")));
    }
    try {
        proxy.version();
        QFAIL("no fault");
    } catch (const JovWebReportFault& f) {
        QCOMPARE(f.message(), QStringLiteral("Fara detaliu"));
        QVERIFY(!f.detail().message_);
    }
}

void TestJovWebReport::faultWithoutString_data() {
    QTest::addColumn<QByteArray>("fault"); // inside S:Fault
    QTest::addColumn<QString>("message");
    // When faultstring is absent or blank, the message falls back first to the detail's message,
    // then to a text naming the fault code, and last to a generic text.
    QTest::newRow("detail only")
        << QByteArray("<faultcode>S:Server</faultcode><detail><ns2:Exception "
                      "xmlns:ns2=\"http://jovWebReport/\"><message>Raport inexistent</message>"
                      "</ns2:Exception></detail>")
        << QStringLiteral("Raport inexistent");
    // A faultstring of one space counts as blank, so the code-only fallback applies.
    QTest::newRow("empty faultstring, code only")
        << QByteArray("<faultcode>S:Server</faultcode><faultstring> </faultstring>")
        << QStringLiteral("Serviciul de rapoarte a raspuns cu eroarea S:Server");
    QTest::newRow("nothing at all")
        << QByteArray()
        << QStringLiteral("Serviciul de rapoarte a raspuns cu o eroare fara descriere");
}

void TestJovWebReport::faultWithoutString() {
    QFETCH(QByteArray, fault);
    QFETCH(QString, message);
    // Built by hand with no header element and handed straight to soap::readReturn, with no
    // network involved.
    const QByteArray body =
        "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body><S:Fault>" +
        fault + "</S:Fault></S:Body></S:Envelope>";
    try {
        soap::readReturn(body);
        QFAIL("no fault");
    } catch (const JovWebReportFault& f) {
        QCOMPARE(f.message(), message);
    }
}

// Answers no honest service gives: each ends in a clear error, in bounded time and memory,
// instead of a crash (deep nesting), a call held open byte by byte, or a response read whole.
void TestJovWebReport::hostileAnswer_data() {
    QTest::addColumn<FakeReportServer::Answer>("reply");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<qint64>("maxSize");
    QTest::addColumn<QString>("message");
    using A = FakeReportServer::Answer;
    // A depth of 100,000 builds 300,000 bytes of opening and 400,000 bytes of closing tags; the
    // expected message shows the reader stops at a depth limit before it can exhaust the stack.
    const int deep = 100000;
    const QByteArray nested = QByteArray("<a>").repeated(deep) + QByteArray("</a>").repeated(deep);
    QTest::newRow("return nested 100,000 deep")
        << A{200, "text/xml",
             FakeReportServer::returnBody("printDoc", "<return>" + nested + "</return>"), false}
        << 0 << qint64(0) << "nested deeper than";
    QTest::newRow("faultstring nested 100,000 deep")
        << A{200, "text/xml",
             "<S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body><S:Fault>"
             "<faultstring>" +
                 nested + "</faultstring></S:Fault></S:Body></S:Envelope>",
             false}
        << 0 << qint64(0) << "nested deeper than";
    // The envelope is much longer than 10 bytes, so at 100 ms a byte it arrives well after 600 ms;
    // only a deadline for the whole call can end it, because a time-out that restarts on each byte
    // would never fire.
    QTest::newRow("a byte every 100 ms against a 600 ms time-out")
        << A{200, "text/xml", FakeReportServer::bytesBody("printDoc", "0123456789"), false, 100}
        << 600 << qint64(0) << "Operation timed out";
    // 300,000 bytes encode to 400,000 base64 characters, well over the 100,000 limit, so the read
    // stops with the size error.
    QTest::newRow("larger than the limit")
        << A{200, "text/xml", FakeReportServer::bytesBody("printDoc", QByteArray(300000, 'x')),
             false}
        << 0 << qint64(100000) << "depaseste";
}

// Every hostile row has to end in a jov::Error whose message contains the expected text; a SOAP
// fault also fails the row.
void TestJovWebReport::hostileAnswer() {
    QFETCH(FakeReportServer::Answer, reply);
    QFETCH(int, timeout);
    QFETCH(qint64, maxSize);
    QFETCH(QString, message);
    FakeReportServer server;
    server.defaultAnswer = reply;
    JovWebReportService proxy;
    proxy.setURL(url(server));
    proxy.setReceiveTimeout(timeout);
    proxy.setMaxResponseSize(maxSize);
    try {
        proxy.printDoc(access(QStringLiteral("r")), parametersClass());
        QFAIL("no error");
    } catch (const JovWebReportFault& f) {
        QFAIL(qPrintable(QStringLiteral("a fault: ") + f.message()));
    } catch (const jov::Error& e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

namespace {
// Answers the waiting request from its first paint: the call can only end if the window
// painted while it waited.
class PaintingWindow : public QWidget {
public:
    // The button is a child of the window and counts its clicks, so the test can tell whether a
    // click got through while the call waited.
    PaintingWindow() : button(new QPushButton(QStringLiteral("Tipareste"), this)) {
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
    }
    QPushButton* button;
    std::function<void()> onPaint;
    int paints = 0;
    int clicks = 0;

protected:
    // onPaint is cleared before it runs, so the handler runs only once even when the click or the
    // answer triggers another paint.
    void paintEvent(QPaintEvent*) override {
        ++paints;
        if (onPaint)
            std::exchange(onPaint, nullptr)();
    }
};
} // namespace

// The server holds the request until the window paints, so printDoc can only return if its wait
// keeps processing paint events. The click made during the wait must not reach the button, and
// after the call returns the cursor must be restored and clicks must work again.
void TestJovWebReport::waitsModally() {
    PaintingWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Lets the first paints from showing the window happen before the request, so the count below
    // also covers a paint made during the wait.
    QCoreApplication::processEvents();

    FakeReportServer server;
    server.defaultAnswer.never = true;
    bool busyCursor = false;
    // Runs when the request arrives, while printDoc is still waiting; it records whether a wait
    // cursor is in place, then asks for a repaint that delivers the answer.
    server.onRequest = [&](const FakeReportServer::Request&) {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        busyCursor = cursor && cursor->shape() == Qt::WaitCursor;
        window.onPaint = [&] {
            // No other handler may start while the call waits.
            QTest::mouseClick(window.button, Qt::LeftButton);
            server.answerWaiting(
                {200, "text/xml", FakeReportServer::bytesBody("printDoc", "ok"), false});
        };
        window.update();
    };
    JovWebReportService proxy;
    proxy.setURL(url(server));
    // Long enough that the time-out never ends the call first; the answer has to come from the
    // paint.
    proxy.setReceiveTimeout(60000);
    QCOMPARE(proxy.printDoc(access(QStringLiteral("r")), parametersClass()), QByteArray("ok"));
    QVERIFY(busyCursor);
    // At least one paint before the request and one during the wait.
    QVERIFY(window.paints >= 2);
    QCOMPARE(window.clicks, 0);
    QVERIFY(!QGuiApplication::overrideCursor());
    // The same click after the call is counted, which shows that the earlier click was held back
    // by the wait and not lost through a broken button.
    QTest::mouseClick(window.button, Qt::LeftButton);
    QCOMPARE(window.clicks, 1);
}

QTEST_MAIN(TestJovWebReport)
#include "tst_jovwebreport.moc"

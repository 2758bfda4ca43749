/*
 * Tests PgConnection and Transaction against a live test server reached through testdb. It covers
 * UTF-8 round trips, how bound values land in typed columns, and how server errors keep their
 * message and SQLSTATE and map to exception classes. It also checks TLS modes against a local fake
 * peer and the test cluster's certificates, message tidying, re-pointing and on-demand
 * connections. Finally it checks recovery after the server ends a session, and transactions that
 * keep their writes only on commit. Each test opens its own connection, and several first create a
 * fresh empty database so they can make tables freely.
 */
#include "common/db/pgconnection.h"
#include "common/db/transaction.h"
#include "tests/support/testdb.h"

#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>

using jov::db::ConnectionParams;
using jov::db::DbError;
using jov::db::PgConnection;
using jov::db::PgResult;
using jov::db::RawText;
using jov::db::SslMode;

namespace {

// Changes some of a connection's settings, as the login re-points conJov.
template <typename Change> void repoint(PgConnection& c, Change change) {
    // The whole params are copied, changed and set back, so setParams sees old and new together;
    // repointingClosesOnlyOnChange relies on it closing only when a relevant value differs.
    ConnectionParams p = c.params();
    change(p);
    c.setParams(p);
}

// Ends a server session as an administrator would, and waits until the server has let it go.
void terminateBackend(int pid) {
    // Runs through a separate administrator session on the postgres database, since the session
    // being ended is the test connection's own.
    testdb::adminExec(QStringLiteral("postgres"),
                      QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    // pg_terminate_backend only signals the backend, so this polls until pg_stat_activity no
    // longer lists the pid; the test's next statement then surely meets a dead session.
    QTRY_COMPARE(
        testdb::adminQueryValue(
            QStringLiteral("postgres"),
            QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)),
        QStringLiteral("0"));
}

// A peer on 127.0.0.1 that, like a PostgreSQL server without TLS, answers the SSLRequest
// (and GSSENCRequest) packet with the single byte 'N'. It runs in its own thread because
// libpq blocks the test's thread while it connects.
class NoTlsServer : public QThread {
public:
    // Sets stop_ and joins the thread; run() notices within one 50 ms accept wait, or after a
    // client's 2 s read wait runs out.
    ~NoTlsServer() override {
        stop_ = true;
        wait();
    }
    quint16 start() {
        QThread::start();
        // Blocks until run() has bound its listening socket, so port_ is already set when it is
        // returned.
        ready_.acquire();
        return port_;
    }
    int refusals() const { return refusals_; }

protected:
    void run() override {
        // Created inside run() so the server lives in, and is used from, this thread only.
        QTcpServer server;
        // Port 0 lets the system choose a free port.
        server.listen(QHostAddress::LocalHost, 0);
        port_ = server.serverPort();
        ready_.release();
        while (!stop_) {
            // The short wait keeps the loop checking stop_.
            if (!server.waitForNewConnection(50))
                continue;
            std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
            // A client may send one request after another on the same socket, so each is answered
            // until it stops sending or sends something else.
            for (;;) {
                // Waits for a whole 8-byte packet; 2 s without data gives up on this client.
                while (s->bytesAvailable() < 8)
                    if (!s->waitForReadyRead(2000))
                        break;
                if (s->bytesAvailable() < 8)
                    break;
                const QByteArray p = s->read(8);
                // Reads the big-endian 32-bit word at offset `at` of the packet.
                const auto be = [&](int at) {
                    return quint32(quint8(p[at])) << 24 | quint32(quint8(p[at + 1])) << 16 |
                           quint32(quint8(p[at + 2])) << 8 | quint32(quint8(p[at + 3]));
                };
                // The packet must be a length word of 8 followed by one of the two request codes;
                // anything else ends this client.
                if (be(0) != 8 || (be(4) != 80877103 && be(4) != 80877104))
                    break;
                if (be(4) == 80877103) // counted before libpq can read the answer
                    ++refusals_;
                // The single 'N' declines encryption, and a client that requires it must then give
                // up.
                s->write("N", 1);
                s->waitForBytesWritten(2000);
            }
            s->close();
        }
    }

private:
    QSemaphore ready_;
    // Atomic because run() writes these on its own thread while start(), refusals() and the
    // destructor read or set them from the test's thread.
    std::atomic<quint16> port_{0};
    std::atomic<int> refusals_{0};
    std::atomic<bool> stop_{false};
};

// Returns the first column of the first row as raw text bytes, or an empty array when no row comes
// back.
QByteArray one(PgConnection& c, const QString& sql, const QVariantMap& params = {}) {
    const PgResult r = c.exec(sql, params);
    return r.rows() ? QByteArray(r.value(0, 0)) : QByteArray();
}

} // namespace

// Each private slot is a QtTest case; a slot with a _data partner runs once per row that partner
// adds.
class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void utf8Text();
    void parameterTypes_data();
    void parameterTypes();
    void serverErrorsKeepTheirOwnText_data();
    void serverErrorsKeepTheirOwnText();
    void parameterWithoutValue();
    void tlsRequiredRefusedByServerWithoutTls();
    void tlsRequiredAcceptedByTestServer();
    void tlsVerify_data();
    void tlsVerify();
    void connectionFailureMessage();
    void readableMessage_data();
    void readableMessage();
    void refusedConnectionReadsAsText();
    void repointingClosesOnlyOnChange();
    void onDemandClosesAfterFetch();
    void brokenConnectionReopensAtNextUse();
    void transactionWritesOnlyWhenCommitted_data();
    void transactionWritesOnlyWhenCommitted();
    void transactionEndsWithItsSession();
};

void TestConnection::utf8Text() {
    std::unique_ptr<PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    // The session talks UTF-8, which the next two checks rely on for non-ASCII text.
    QCOMPARE(one(*c, "show client_encoding"), QByteArray("UTF8"));
    const QString text = QString::fromUtf8("Comenzi către Ștefănescu – ÎȘȚĂÂ ü ✓");
    QCOMPARE(QString::fromUtf8(one(*c, "select :t::text", {{"t", text}})), text);
    // length() counts characters on the server; every character here is a single UTF-16 unit, so
    // the count equals text.size().
    QCOMPARE(one(*c, "select length(:t)", {{"t", text}}), QByteArray::number(text.size()));
}

// Values go as text with type 0: the column they land in decides the type.
void TestConnection::parameterTypes_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("bool true") << "boolean" << QVariant(true) << "v::text" << QByteArray("true");
    QTest::newRow("bool false") << "boolean" << QVariant(false) << "v::text" << QByteArray("false");
    QTest::newRow("int") << "integer" << QVariant(-42) << "v::text" << QByteArray("-42");
    // 2^53 + 1 cannot be held exactly by a double, so this row fails if the value passes through
    // floating point on the way.
    QTest::newRow("bigint") << "bigint" << QVariant(qlonglong(9007199254740993LL)) << "v::text"
                            << QByteArray("9007199254740993");
    // 0.1 must come back as written, not with the extra digits of its binary value.
    QTest::newRow("double shortest exact")
        << "double precision" << QVariant(0.1) << "v::text" << QByteArray("0.1");
    // Compared on the server with float8 1/3: equal only if every significant digit was sent.
    QTest::newRow("double all digits")
        << "double precision" << QVariant(1.0 / 3) << "v = 1::float8/3" << QByteArray("t");
    QTest::newRow("double into numeric")
        << "numeric(18,4)" << QVariant(1234.5678) << "v::text" << QByteArray("1234.5678");
    QTest::newRow("date") << "date" << QVariant(QDate(2024, 2, 29)) << "v::text"
                          << QByteArray("2024-02-29");
    // A local date-time is stored without an offset and keeps its milliseconds.
    QTest::newRow("local date-time into timestamp")
        << "timestamp" << QVariant(QDateTime(QDate(2024, 3, 1), QTime(10, 11, 12, 345)))
        << "v::text" << QByteArray("2024-03-01 10:11:12.345");
    // Compared with = rather than as text, so the check does not depend on the session's time
    // zone.
    QTest::newRow("UTC date-time into timestamptz")
        << "timestamptz"
        << QVariant(QDateTime(QDate(2024, 3, 1), QTime(10, 11, 12, 345), QTimeZone::utc()))
        << "v = '2024-03-01 10:11:12.345+00'" << QByteArray("t");
    // RawText is sent exactly as given, so microseconds, which a QDateTime cannot hold, survive.
    QTest::newRow("raw text keeps microseconds")
        << "timestamp" << QVariant::fromValue(RawText{"2024-03-01 10:11:12.123456"}) << "v::text"
        << QByteArray("2024-03-01 10:11:12.123456");
    // Five bytes including a zero byte, 0xff, a quote and a backslash; the column is read back in
    // its hex text form.
    QTest::newRow("bytea with zero bytes") << "bytea" << QVariant(QByteArray("\0\1\xff'\\", 5))
                                           << "v::text" << QByteArray("\\x0001ff275c");
    QTest::newRow("text with quotes and backslashes")
        << "text" << QVariant(QStringLiteral("it's a \\ \"test\"\t;")) << "v"
        << QByteArray("it's a \\ \"test\"\t;");
    // An invalid QVariant becomes SQL null, while the next row shows that an empty string does
    // not.
    QTest::newRow("null") << "text" << QVariant() << "(v is null)::text" << QByteArray("true");
    QTest::newRow("empty text is not null")
        << "text" << QVariant(QString("")) << "(v = '')::text" << QByteArray("true");
}

void TestConnection::parameterTypes() {
    QFETCH(QString, type);
    QFETCH(QVariant, value);
    QFETCH(QString, readBack);
    QFETCH(QByteArray, expected);
    std::unique_ptr<PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    // A temporary table typed by the row's column type, so the server converts the text value into
    // that type.
    c->execute(QStringLiteral("create temp table t (v %1)").arg(type));
    c->execute(QStringLiteral("insert into t (v) values (:v)"), {{"v", value}});
    QCOMPARE(one(*c, QStringLiteral("select %1 from t").arg(readBack)), expected);
}

void TestConnection::serverErrorsKeepTheirOwnText_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<QString>("kind"); // the class a caller catches
    QTest::newRow("trigger's raise exception")
        << "update ord set fin = now() where id = 1"
        << "Comanda deja finalizata" << jov::db::sqlstate::kRaiseException << "DbError";
    QTest::newRow("unique key") << "insert into ord (id) values (1)"
                                << "duplicate key value violates unique constraint \"ord_pkey\""
                                << jov::db::sqlstate::kUniqueViolation << "ConstraintViolation";
    QTest::newRow("check")
        << "insert into ord (id) values (-1)"
        << "new row for relation \"ord\" violates check constraint \"ord_id_check\""
        << jov::db::sqlstate::kCheckViolation << "ConstraintViolation";
    QTest::newRow("syntax") << "selec 1"
                            << "syntax error at or near \"selec\""
                            << jov::db::sqlstate::kSyntaxError << "DbError";
    QTest::newRow("no right") << "select * from secret"
                              << "permission denied for table secret"
                              << jov::db::sqlstate::kInsufficientPrivilege << "AccessDenied";
    // Two statements in one call: the time-out set by the first cancels the second one's sleep
    // after 50 ms.
    QTest::newRow("cancelled by a time-out")
        << "set statement_timeout = 50; select pg_sleep(5)"
        << "canceling statement due to statement timeout" << jov::db::sqlstate::kQueryCanceled
        << "QueryCancelled";
    // raise_it passes its argument through as the error message, so the non-ASCII letter must
    // survive the round trip.
    QTest::newRow("unicode message") << "select raise_it('Nu s-a ales nici un fişier')"
                                     << QString::fromUtf8("Nu s-a ales nici un fişier")
                                     << jov::db::sqlstate::kRaiseException << "DbError";
}

void TestConnection::serverErrorsKeepTheirOwnText() {
    QFETCH(QString, sql);
    QFETCH(QString, message);
    QFETCH(QString, sqlState);
    QFETCH(QString, kind);
    // A fresh database per row, so ord, secret and the functions can be created without clashing.
    const QString db = testdb::freshEmptyDb();
    std::unique_ptr<PgConnection> c(testdb::connect(db));
    c->execute("create table ord (id int primary key check (id > 0), fin timestamp)");
    // A table the test's user may not read: the administrator's, nothing granted.
    testdb::adminExec(db, QStringLiteral("create table secret (x int)"));
    // Row 1 already has fin set, so the trigger refuses the update in the first data row.
    c->execute("insert into ord values (1, '2024-01-01 10:00')");
    c->execute("create function no_twice() returns trigger language plpgsql as $$\n"
               "begin\n"
               "  if old.fin is not null then raise exception 'Comanda deja finalizata'; end if;\n"
               "  return new;\n"
               "end $$");
    c->execute(
        "create trigger ord_fin before update on ord for each row execute function no_twice()");
    c->execute("create function raise_it(m text) returns int language plpgsql as $f$\n"
               "begin raise exception '%', m; end $f$");
    try {
        c->execute(sql);
        QFAIL("no error");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), message);
        QCOMPARE(e.sqlState(), sqlState);
        // Tries the subclasses in turn; a DbError that is none of them is named plain DbError.
        const QString caught = dynamic_cast<const jov::db::ConstraintViolation*>(&e)
                                   ? "ConstraintViolation"
                               : dynamic_cast<const jov::db::AccessDenied*>(&e)   ? "AccessDenied"
                               : dynamic_cast<const jov::db::QueryStopped*>(&e)   ? "QueryStopped"
                               : dynamic_cast<const jov::db::QueryCancelled*>(&e) ? "QueryCancelled"
                               : dynamic_cast<const jov::db::ConnectionLost*>(&e) ? "ConnectionLost"
                                                                                  : "DbError";
        QCOMPARE(caught, kind);
    }
    QVERIFY(c->isConnected()); // a statement error leaves the connection usable
    // None of the failing statements changed anything: ord still holds its one row.
    QCOMPARE(one(*c, "select count(*) from ord"), QByteArray("1"));
}

void TestConnection::parameterWithoutValue() {
    std::unique_ptr<PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    try {
        // b appears in the statement but not in the map, which raises a DbError with the message
        // checked below.
        c->exec("select :a, :b", {{"a", 1}});
        QFAIL("no error");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("Parameter 'b' has no value"));
    }
    // Where the statement shows no type, the parameter carries a cast.
    QCOMPARE(one(*c, "select :a::date is null", {{"a", QVariant()}}), QByteArray("t"));
}

void TestConnection::tlsRequiredRefusedByServerWithoutTls() {
    NoTlsServer server;
    const quint16 port = server.start();
    PgConnection c;
    ConnectionParams p;
    p.host = QStringLiteral("127.0.0.1");
    p.port = port;
    // The fake peer answers only request packets, so these values are never checked by anything.
    p.database = QStringLiteral("jov_mob");
    p.user = QStringLiteral("jov");
    p.password = QStringLiteral("secret");
    p.sslMode = SslMode::Require;
    c.setParams(p);
    // On demand, exec opens the connection itself, so the connect failure surfaces from exec.
    c.setOnDemand(true);
    try {
        c.exec("select 1");
        QFAIL("connected without TLS");
    } catch (const jov::db::ConnectionLost& e) {
        QVERIFY2(e.message().contains("server does not support SSL, but SSL was required"),
                 qPrintable(e.message()));
        // libpq's trailing newline must already be gone from the message.
        QVERIFY(!e.message().endsWith('\n'));
    }
    QVERIFY(!c.isConnected());
    // At least one request counted as a refusal shows the failure came from the peer's 'N', not
    // from failing to reach it.
    QVERIFY(server.refusals() >= 1);
}

void TestConnection::tlsRequiredAcceptedByTestServer() {
    std::unique_ptr<PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    // Only the mode changes; the test cluster offers TLS, so require succeeds here.
    repoint(*c, [](ConnectionParams& p) { p.sslMode = SslMode::Require; });
    c->setOnDemand(true);
    const PgResult r = c->exec("select ssl::text from pg_stat_ssl where pid = pg_backend_pid()");
    // On demand the connection is closed again while the result stays readable.
    QVERIFY(!c->isConnected());
    QCOMPARE(QByteArray(r.value(0, 0)), QByteArray("true"));
}

// The server is checked against a certificate authority: ours (the test cluster's) for the
// addresses its certificate names, never a stranger's, never another name.
void TestConnection::tlsVerify_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("authority"); // "ours" or "stranger"
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("connects");
    const int full = int(SslMode::VerifyFull);
    const int ca = int(SslMode::VerifyCa);
    QTest::newRow("verify-full, our CA, 127.0.0.1") << full << "ours"
                                                    << "127.0.0.1" << true;
    QTest::newRow("verify-full, our CA, localhost") << full << "ours"
                                                    << "localhost" << true;
    QTest::newRow("verify-full, a stranger's CA") << full << "stranger"
                                                  << "127.0.0.1" << false;
    QTest::newRow("verify-ca, a stranger's CA") << ca << "stranger"
                                                << "127.0.0.1" << false;
    QTest::newRow("verify-ca, our CA") << ca << "ours"
                                       << "127.0.0.1" << true;
}

void TestConnection::tlsVerify() {
    QFETCH(int, mode);
    QFETCH(QString, authority);
    QFETCH(QString, host);
    QFETCH(bool, connects);
    // The test cluster's own certificate authority, found under a directory named by the
    // environment.
    QString rootCert = qEnvironmentVariable("PGTEST_DIR") + QStringLiteral("/ca.crt");
    QTemporaryDir dir;
    // Makes a self-signed certificate, valid one day, in a temporary directory; it never signed
    // the server's certificate.
    if (authority == QLatin1String("stranger")) {
        rootCert = dir.filePath(QStringLiteral("stranger.crt"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                       dir.filePath(QStringLiteral("stranger.key")), QStringLiteral("-out"),
                       rootCert});
        // Creating an RSA key can take a while, hence the long wait.
        QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
    }
    QVERIFY(QFile::exists(rootCert));
    std::unique_ptr<PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    // Host, mode and root certificate change together, and the next exec connects with them.
    repoint(*c, [&](ConnectionParams& p) {
        p.host = host;
        p.sslMode = SslMode(mode);
        p.sslRootCert = rootCert;
    });
    try {
        const PgResult r =
            c->exec("select ssl::text from pg_stat_ssl where pid = pg_backend_pid()");
        // Reached only when the connection succeeded, which the row must expect.
        QVERIFY2(connects, "connected to a server the authority does not vouch for");
        QCOMPARE(QByteArray(r.value(0, 0)), QByteArray("true"));
    } catch (const DbError& e) {
        QVERIFY2(!connects, qPrintable(e.message()));
        // A refusal must be about the certificate, not some other failure.
        QVERIFY2(e.message().contains(QStringLiteral("certificate")), qPrintable(e.message()));
    }
}

void TestConnection::connectionFailureMessage() {
    std::unique_ptr<PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    // Only the password is wrong, so the server refuses at authentication.
    repoint(*c, [](ConnectionParams& p) { p.password = QStringLiteral("wrong"); });
    try {
        c->open();
        QFAIL("connected with a wrong password");
    } catch (const jov::db::ConnectionLost& e) {
        QVERIFY2(e.message().contains("password authentication failed"), qPrintable(e.message()));
        // No whitespace from libpq's raw message may remain at either end.
        QCOMPARE(e.message(), e.message().trimmed());
    }
    QVERIFY(!c->isConnected());
}

void TestConnection::readableMessage_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // Without a line break, the text is kept as written, inner double space included.
    QTest::newRow("one line as written") << "Comanda  deja finalizata"
                                         << "Comanda  deja finalizata";
    // A line that starts a new sentence keeps its own line, with its leading tab removed.
    QTest::newRow("new sentence on its own line")
        << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the "
           "server running on that host and accepting TCP/IP connections?\n"
        << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\nIs the "
           "server running on that host and accepting TCP/IP connections?";
    // Continuation lines starting in lowercase join the line before with a single space.
    QTest::newRow("sentence broken over lines")
        << "server closed the connection unexpectedly\n\tThis probably means the server "
           "terminated abnormally\n\tbefore or while processing the request."
        << "server closed the connection unexpectedly\nThis probably means the server "
           "terminated abnormally before or while processing the request.";
    // Tabs, carriage returns and a run of line breaks before a lowercase word all become single
    // spaces.
    QTest::newRow("tabs and carriage returns") << "a\tb\r\n\r\nc"
                                               << "a b c";
}

void TestConnection::readableMessage() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // DbError tidies the text when it is constructed, so message() already returns the shown form.
    QCOMPARE(DbError(message).message(), shown);
}

void TestConnection::refusedConnectionReadsAsText() {
    // A port nobody listens on: libpq's own message, as the user reads it.
    QTcpServer probe;
    // Listening on port 0 and closing again gives a port that was free a moment ago and is now
    // unused.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    std::unique_ptr<PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    repoint(*c, [&](ConnectionParams& p) { p.port = port; });
    try {
        c->open();
        QFAIL("connected to a closed port");
    } catch (const jov::db::ConnectionLost& e) {
        QVERIFY2(e.message().contains("Connection refused"), qPrintable(e.message()));
        QVERIFY2(!e.message().contains('\t'), qPrintable(e.message()));
        QVERIFY2(e.message().endsWith("connections?"), qPrintable(e.message()));
        QCOMPARE(e.message(), e.message().trimmed());
    }
}

void TestConnection::repointingClosesOnlyOnChange() {
    // Created first, so the later switch has a real database to reach.
    const QString other = testdb::freshEmptyDb();
    std::unique_ptr<PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    c->open();
    const int pid = c->backendPid();
    QVERIFY(pid != 0);
    QSignalSpy closed(c.get(), &PgConnection::closed);

    // Host, port and database match what testdb::connect already used, and only connectTimeout
    // differs, which leaves the open session alone.
    repoint(*c, [](ConnectionParams& p) {
        p.host = testdb::env().host;
        p.port = testdb::env().port;
        p.database = QStringLiteral("postgres");
        p.connectTimeout = 30; // matters to the next connect only
    });
    QVERIFY(c->isConnected());
    QCOMPARE(c->backendPid(), pid);
    QCOMPARE(closed.count(), 0);

    // A different database closes the session at once and emits closed once; the next statement
    // then opens on the new database.
    repoint(*c, [&](ConnectionParams& p) { p.database = other; });
    QVERIFY(!c->isConnected());
    QCOMPARE(c->backendPid(), 0);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(QString::fromUtf8(one(*c, "select current_database()")), other);
    QVERIFY(c->backendPid() != pid);
}

void TestConnection::onDemandClosesAfterFetch() {
    std::unique_ptr<PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    c->setOnDemand(true);
    // A thousand rows: the whole result is held before the connection closes, and stays readable
    // afterwards.
    const PgResult r = c->exec("select g, 'row ' || g from generate_series(1, 1000) g");
    QVERIFY(!c->isConnected());
    QCOMPARE(r.rows(), 1000);
    QCOMPARE(QByteArray(r.value(999, 1)), QByteArray("row 1000"));
    // A failing statement on demand also leaves the connection closed, and the next one opens
    // afresh.
    try {
        c->exec("select * from no_such_table");
        QFAIL("no error");
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("relation \"no_such_table\" does not exist"));
    }
    QVERIFY(!c->isConnected());
    QCOMPARE(one(*c, "select 7"), QByteArray("7"));
    QVERIFY(!c->isConnected());
}

void TestConnection::brokenConnectionReopensAtNextUse() {
    std::unique_ptr<PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    c->open();
    const int pid = c->backendPid();
    // Ends this session from outside while the client still holds it as open.
    terminateBackend(pid);
    // The server's farewell is read before the next statement is sent: it goes to a new
    // connection instead of failing on the dead one.
    QCOMPARE(one(*c, "select 1"), QByteArray("1"));
    // A different backend pid proves the statement ran in a new session.
    QVERIFY(c->backendPid() != pid);
}

// What a transaction wrote stays only when it was committed: left unfinished, left by an
// exception, or committed after one of its statements failed, nothing stays.
void TestConnection::transactionWritesOnlyWhenCommitted_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("rows");
    QTest::newRow("committed") << "commit" << QByteArray("1");
    QTest::newRow("left unfinished") << "leave" << QByteArray("0");
    QTest::newRow("left by an exception") << "throw" << QByteArray("0");
    QTest::newRow("committed after a failure") << "fail" << QByteArray("0");
}

void TestConnection::transactionWritesOnlyWhenCommitted() {
    QFETCH(QString, how);
    QFETCH(QByteArray, rows);
    const QString db = testdb::freshEmptyDb();
    std::unique_ptr<PgConnection> c(testdb::connect(db));
    c->execute("create table t (id int primary key)");
    // Set when commit raises; only the "fail" row expects that.
    bool commitRefused = false;
    try {
        // tx ends with this block; the leave and throw rows expect its uncommitted insert to be
        // gone afterwards.
        jov::db::Transaction tx(*c);
        c->execute("insert into t values (1)");
        QVERIFY(tx.isActive());
        // Thrown inside the block, so tx is destroyed during unwinding before the catch below.
        if (how == "throw")
            throw DbError(QStringLiteral("a handler's failure"));
        if (how == "fail") {
            // The duplicate key aborts the server transaction, which the "fail" row then expects
            // commit to refuse.
            QVERIFY_THROWS_EXCEPTION(jov::db::ConstraintViolation,
                                     c->execute("insert into t values (1)"));
            QVERIFY(tx.isActive()); // aborted, still to be ended
        }
        if (how == "commit" || how == "fail") {
            try {
                tx.commit();
            } catch (const DbError&) {
                commitRefused = true;
            }
            // Whether commit succeeded or was refused, the transaction has ended.
            QVERIFY(!tx.isActive());
        }
    } catch (const DbError& e) {
        QCOMPARE(e.message(), QStringLiteral("a handler's failure"));
    }
    QCOMPARE(commitRefused, how == "fail");
    // Every path leaves the connection outside any transaction.
    QCOMPARE(c->transactionStatus(), PgConnection::TransactionStatus::Idle);
    QCOMPARE(one(*c, "select count(*) from t"), rows);
}

// A session that ends inside a transaction takes the transaction with it: the next statement
// runs in a new session, which the transaction does not claim, and leaving it sends nothing.
void TestConnection::transactionEndsWithItsSession() {
    std::unique_ptr<PgConnection> c(testdb::connect(QStringLiteral("postgres")));
    // Constructing a Transaction on an on-demand connection raises DbError; the lambda is called
    // on the spot.
    QVERIFY_THROWS_EXCEPTION(DbError, [&] {
        PgConnection onDemand;
        onDemand.setParams(c->params());
        onDemand.setOnDemand(true);
        jov::db::Transaction refused(onDemand); // it would end with the first statement
    }());
    {
        jov::db::Transaction tx(*c);
        const int pid = c->backendPid();
        // The session dies while tx is still open.
        terminateBackend(pid);
        QCOMPARE(one(*c, "select 1"), QByteArray("1")); // a new session
        QVERIFY(c->backendPid() != pid);
        // tx notices its session is gone and no longer counts as active, so commit raises.
        QVERIFY(!tx.isActive());
        QVERIFY_THROWS_EXCEPTION(DbError, tx.commit());
    }
    // The new session was never put into a transaction.
    QCOMPARE(c->transactionStatus(), PgConnection::TransactionStatus::Idle);
}

// A QtTest main without a GUI; the .moc include supplies the Q_OBJECT code for the class declared
// in this .cpp.
QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"

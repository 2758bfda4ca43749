/*
 * Gives the tests their PostgreSQL databases and servers. env() reads the shared test server's
 * settings once from the file under PGTEST_DIR. cloneOf makes each fresh database as a clone of a
 * template and records it in a process-wide Made list, which drops the databases of finished tests
 * when the next clone is made and the rest at exit. adminExec and adminQueryValue open a short
 * superuser libpq connection per call and abort the run on failure. NoTlsServer answers TLS
 * requests as a server without TLS on a loopback port, and PrivateServer builds and runs a cluster
 * of its own through the bash helpers.
 */
#include "tests/support/testdb.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>
#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>
#include <vector>

namespace testdb {

namespace {

// Ends the whole process, not just the current test, after writing the reason to stderr.
[[noreturn]] void die(const QString& what) {
    std::fprintf(stderr, "testdb: %s\n", qPrintable(what));
    std::abort();
}

// Connects as postgres through the socket folder given as host. The connection is returned open
// and the caller must PQfinish it; any failure aborts the run.
PGconn* adminConnect(const QString& database, const QString& socket, int port) {
    QByteArray info = QStringLiteral("host='%1' port=%2 user='%3' dbname='%4'")
                          .arg(socket)
                          .arg(port)
                          .arg(QStringLiteral("postgres"), database)
                          .toUtf8();
    PGconn* c = PQconnectdb(info.constData());
    if (PQstatus(c) != CONNECTION_OK)
        die(QStringLiteral("admin connection: %1").arg(QString::fromUtf8(PQerrorMessage(c))));
    return c;
}

// A name such as tc_ followed by the first 12 hex digits of a new UUID; Id128 has no braces or
// dashes, so the name can go into SQL unquoted.
QString uniqueName(const char* prefix) {
    return QStringLiteral("%1_%2").arg(QLatin1String(prefix),
                                       QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// The databases this process made, with the test (function and data row) that made each. A
// suite makes hundreds of them; kept, they filled the disk of the machine running the tests.
// One made by initTestCase serves the whole case and goes at exit; any other goes as soon as a
// later test makes its own, and the rest at exit.
class Made {
public:
    // Runs at static destruction; when the post routine ran first, dbs_ is already empty, because
    // dropAll clears it.
    ~Made() { dropAll(); }
    // Also run as the application ends (a post routine): at exit libpq's TLS may already be
    // torn down, as on Windows, where a connection made then crashes the program.
    void dropAll() {
        for (const Db& d : dbs_)
            drop(d.name);
        dbs_.clear();
    }
    // Records which test made the database. A database made outside any test function, or in
    // initTestCase or initTestCase_data, is marked shared.
    void add(const QString& name) { dbs_.push_back({name, currentTest(), sharedByCase()}); }
    // Drops every unshared database made by a test other than the current one; outside a test
    // function (now empty) it drops nothing. Example: test a/x made tc_1; a second clone within
    // a/x keeps tc_1, and the first clone in a/y drops it.
    void dropFinished() {
        const QString now = currentTest();
        if (now.isEmpty())
            return;
        // erase_if keeps the entries for which the lambda returns false, so dropping and removing
        // from the list happen in one pass.
        std::erase_if(dbs_, [&](const Db& d) {
            if (d.shared || d.test == now)
                return false;
            drop(d.name);
            return true;
        });
    }

private:
    struct Db {
        QString name, test;
        bool shared;
    };
    // Function name and data tag joined by a slash, such as "load/" without a tag, so each data
    // row of one test counts as a test of its own.
    static QString currentTest() {
        const char* f = QTest::currentTestFunction();
        if (!f)
            return {};
        const char* tag = QTest::currentDataTag();
        return QLatin1String(f) + QLatin1Char('/') + QLatin1String(tag ? tag : "");
    }
    // Also true when no test function is running at all.
    static bool sharedByCase() {
        const char* f = QTest::currentTestFunction();
        return !f || qstrcmp(f, "initTestCase") == 0 || qstrcmp(f, "initTestCase_data") == 0;
    }
    // With force: a connection a finished test left open must not keep the database.
    // Not fatal: a server already gone leaves nothing to drop.
    static void drop(const QString& name) {
        // Opens its own connection to the postgres database, since PostgreSQL refuses to drop the
        // database a session is connected to.
        const QByteArray info =
            QStringLiteral("host='%1' port=%2 user='postgres' dbname='postgres'")
                .arg(env().socket)
                .arg(env().port)
                .toUtf8();
        PGconn* c = PQconnectdb(info.constData());
        // The result of the drop is cleared without being checked, and a failed connection skips
        // the drop.
        if (PQstatus(c) == CONNECTION_OK)
            PQclear(PQexec(c, QStringLiteral("drop database if exists %1 with (force)")
                                  .arg(name)
                                  .toUtf8()
                                  .constData()));
        // Called even when the connection failed, which frees the PGconn that libpq returned.
        PQfinish(c);
    }
    std::vector<Db> dbs_;
};

// Clones tpl into a new database named after prefix and owned by the application role, after
// dropping the databases of finished tests.
QString cloneOf(const QString& tpl, const char* prefix) {
    (void)env(); // made before `made`, so still there when `made` is destroyed at exit
    static Made made;
    // The lambda runs once, on the first clone, so the post routine is registered only once.
    static const bool routine = [] {
        qAddPostRoutine([] { made.dropAll(); });
        return true;
    }();
    (void)routine;
    // Runs before the clone is recorded, so the current test never loses the database it is about
    // to get.
    made.dropFinished();
    const QString name = uniqueName(prefix);
    // Runs as the superuser on the postgres database; a failed create aborts the run through
    // adminExec.
    adminExec(QStringLiteral("postgres"),
              QStringLiteral("create database %1 template %2 owner %3").arg(name, tpl, env().user));
    made.add(name);
    return name;
}

} // namespace

// Parses KEY=value lines once and caches the result in a function-local static, so later changes
// to the file are not seen. Lines without = and unknown keys are skipped, a value is everything
// after the first =, and a non-numeric PGTEST_PORT becomes 0.
const Env& env() {
    static Env e = [] {
        Env r;
        QString naturalTemplate;
        // Without the emptiness check an unset PGTEST_DIR would make the path "/env"; the check
        // makes that case fatal instead.
        const QString dir = qEnvironmentVariable("PGTEST_DIR");
        QFile f(dir + QStringLiteral("/env"));
        if (dir.isEmpty() || !f.open(QIODevice::ReadOnly))
            die(QStringLiteral("no test server: PGTEST_DIR=%1 (run through ctest)").arg(dir));
        for (const QByteArray& line : f.readAll().split('\n')) {
            const int eq = line.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray k = line.left(eq);
            const QString v = QString::fromUtf8(line.mid(eq + 1));
            if (k == "PGTEST_HOST")
                r.host = v;
            else if (k == "PGTEST_PORT")
                r.port = v.toInt();
            else if (k == "PGTEST_SOCKET")
                r.socket = v;
            else if (k == "PGTEST_ADMIN")
                r.admin = v;
            else if (k == "PGTEST_USER")
                r.user = v;
            else if (k == "PGTEST_PASSWORD")
                r.password = v;
            else if (k == "PGTEST_COMPANY_TEMPLATE")
                r.companyTemplate = v;
            else if (k == "PGTEST_DIRECTORY_TEMPLATE")
                r.directoryTemplate = v;
            else if (k == "PGTEST_COMPANY_TEMPLATE_NATURAL")
                naturalTemplate = v;
        }
        // The variant defaults to reference. Natural swaps in the natural company template, which
        // the env file must provide, and any other value aborts.
        r.variant = qEnvironmentVariable("JOV_SCHEMA_VARIANT", QStringLiteral("reference"));
        if (r.variant == QLatin1String("natural")) {
            if (naturalTemplate.isEmpty())
                die(QStringLiteral("the test server has no natural variant template"));
            r.companyTemplate = naturalTemplate;
        } else if (r.variant != QLatin1String("reference")) {
            die(QStringLiteral("unknown JOV_SCHEMA_VARIANT %1").arg(r.variant));
        }
        return r;
    }();
    return e;
}

QString freshCompanyDb() {
    return cloneOf(env().companyTemplate, "tc");
}
QString freshDirectoryDb() {
    return cloneOf(env().directoryTemplate, "td");
}
QString freshEmptyDb() {
    // template0 holds no tables, so the clone is empty; it is still owned by the application role.
    return cloneOf(QStringLiteral("template0"), "te");
}

// Opens a new connection per call and sends sql in a single PQexec, so several statements
// separated by semicolons run as one implicit transaction. On error it frees the result and
// connection, then aborts with the message and the SQL.
void adminExecAt(const QString& socket, int port, const QString& database, const QString& sql) {
    PGconn* c = adminConnect(database, socket, port);
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    const auto st = PQresultStatus(r);
    // COMMAND_OK covers statements that return no rows and TUPLES_OK a select; any other status is
    // a failure.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c));
        PQclear(r);
        PQfinish(c);
        die(QStringLiteral("admin SQL failed: %1\n%2").arg(msg, sql));
    }
    PQclear(r);
    PQfinish(c);
}

void adminExec(const QString& database, const QString& sql) {
    adminExecAt(env().socket, env().port, database, sql);
}

// Renames the old data_list away, then creates and fills the new table. After the rename, the
// stored definition of view_doc_com_rest names data_list_vechi, so the view is made again from its
// own text with the name replaced. Only then can the old relation, a view or a table depending on
// the variant, be dropped; dropping it earlier would fail because the view depends on it. The
// grant to the application role comes last.
void remakeDataList(const QString& db, const QString& columns, const QString& rows) {
    testdb::adminExec(db, QStringLiteral(R"SQL(
alter table data_list rename to data_list_vechi;
create table data_list (%1);
%2;
do $$
begin
    execute 'create or replace view view_doc_com_rest as ' || replace(
        pg_get_viewdef('view_doc_com_rest'::regclass), 'data_list_vechi', 'data_list');
    execute (select format('drop %s data_list_vechi',
                           case relkind when 'v' then 'view' else 'table' end)
             from pg_class where oid = 'data_list_vechi'::regclass);
end
$$;
grant select, insert, update, delete on data_list to "%3";
)SQL")
                              .arg(columns, rows, testdb::env().user));
}

// Returns an empty string both for no rows and for a null first value. Any status other than
// TUPLES_OK aborts, including a statement that returns no rows at all; for example, "select null"
// gives "".
QString adminQueryValue(const QString& database, const QString& sql) {
    PGconn* c = adminConnect(database, env().socket, env().port);
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    QString out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
        out = QString::fromUtf8(PQgetvalue(r, 0, 0));
    else if (PQresultStatus(r) != PGRES_TUPLES_OK)
        die(QStringLiteral("admin query failed: %1").arg(QString::fromUtf8(PQerrorMessage(c))));
    PQclear(r);
    PQfinish(c);
    return out;
}

// Only sets the parameters; the connection is not opened here. Unlike the admin calls, it uses
// TCP, the application role and its password from env.
jov::db::PgConnection* connect(const QString& database, QObject* parent) {
    auto* c = new jov::db::PgConnection(parent);
    jov::db::ConnectionParams p;
    p.host = env().host;
    p.port = env().port;
    p.database = database;
    p.user = env().user;
    p.password = env().password;
    c->setParams(p);
    return c;
}

} // namespace testdb

#include <atomic>
#include <thread>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// Lets the shutdown calls below use one constant name on both platforms.
#define SHUT_RDWR SD_BOTH
namespace {
// Windows sockets are closed with closesocket, not close.
int closeSocket(int s) {
    return closesocket(SOCKET(s));
}
} // namespace
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
namespace {
int closeSocket(int s) {
    return ::close(s);
}
} // namespace
#endif

namespace testdb {

// stop is atomic because the destructor sets it on the owner's thread while the accept loop reads
// it.
struct NoTlsServer::Thread {
    std::thread t;
    std::atomic<bool> stop{false};
};

NoTlsServer::NoTlsServer() : thread_(new Thread) {
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    fd_ = int(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one, which getsockname reads back below.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0)
        die(QStringLiteral("NoTlsServer: cannot listen"));
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    const int fd = fd_;
    Thread* th = thread_;
    // Captures the socket and the Thread pointer by value, not this.
    thread_->t = std::thread([fd, th] {
        while (!th->stop) {
            // The destructor's shutdown and close of the listening socket are what end a blocked
            // accept; the error return then leaves the loop.
            const int c = int(::accept(fd, nullptr, nullptr));
            if (c < 0)
                return;
            // Each client gets one read of up to 64 bytes, then the single byte N, which refuses
            // TLS, and is closed.
            char buf[64];
            (void)::recv(c, buf, sizeof buf, 0); // the 8-byte SSLRequest
            (void)::send(c, "N", 1, 0);
            ::shutdown(c, SHUT_RDWR);
            closeSocket(c);
        }
    });
}

// stop is set first, so a connection accepted during the close still ends the loop; join comes
// before delete, since the thread reads th.
NoTlsServer::~NoTlsServer() {
    thread_->stop = true;
    ::shutdown(fd_, SHUT_RDWR);
    closeSocket(fd_);
    thread_->t.join();
    delete thread_;
}

} // namespace testdb

#include <QProcess>
#include <QTemporaryDir>

namespace testdb {

namespace {

// Runs a bash script with the cluster helpers of scripts/lib loaded; aborts on failure.
QString runClusterScript(const QString& script, const QStringList& env) {
    // bash gets the whole environment plus JOV_SOURCE_DIR and each NAME=value of env, split at the
    // first =.
    const QString source = qEnvironmentVariable("JOV_SOURCE_DIR");
    if (source.isEmpty())
        die(QStringLiteral("JOV_SOURCE_DIR is not set (run through ctest)"));
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("JOV_SOURCE_DIR"), source);
    for (const QString& kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral("bash"),
            {QStringLiteral("-c"),
             QStringLiteral("set -euo pipefail; . \"$JOV_SOURCE_DIR/scripts/lib/pgcluster.sh\"; ") +
                 script});
    // Waits up to ten minutes (600000 ms). A timeout, a crash or a non-zero exit, including any
    // failed command under set -e, aborts with the script and both outputs.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("cluster script failed: %1\n%2\n%3")
                .arg(script, QString::fromUtf8(p.readAllStandardOutput()),
                     QString::fromUtf8(p.readAllStandardError())));
    // Only standard output is returned; stderr is dropped on success.
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

struct PrivateServer::Folder {
    QTemporaryDir dir;
};

// Makes the cluster in a new temporary folder with a random password and builds the schema into
// it. The port is taken from the last line the script prints, since pg_start's output is not
// redirected; for example, "waiting\n54321\n" gives 54321.
PrivateServer::PrivateServer() : folder_(new Folder) {
    if (!folder_->dir.isValid())
        die(QStringLiteral("no temporary folder for a private server"));
    dir_ = folder_->dir.path();
    password_ = QUuid::createUuid().toString(QUuid::Id128);
    const QString out = runClusterScript(
        QStringLiteral(
            "port=$(free_port); pg_make \"$DIR\" \"$port\" >/dev/null; pg_start \"$DIR\"; "
            "PGHOST=\"$DIR/sock\" PGPORT=\"$port\" PGUSER=postgres JOV_APP_PASSWORD=\"$PW\" "
            "\"$JOV_SOURCE_DIR/demo/schema/build\" --company jov_privat --directory "
            "jov_mob_privat --scale empty --variant \"$VARIANT\" --app-user jov --db-host "
            "127.0.0.1 --db-port \"$port\" --report-host 127.0.0.1:1 >\"$DIR/schema.log\" 2>&1 "
            "|| { cat \"$DIR/schema.log\" >&2; exit 1; }; echo \"$port\""),
        {QStringLiteral("DIR=") + dir_, QStringLiteral("PW=") + password_,
         QStringLiteral("VARIANT=") + env().variant});
    port_ = out.trimmed().section(QLatin1Char('\n'), -1).toInt();
    // A last line that is not a number gives 0 and aborts.
    if (port_ <= 0)
        die(QStringLiteral("private server gave no port: %1").arg(out));
}

// Stops the server before folder_ is deleted, since QTemporaryDir removes the folder that holds
// the cluster's files.
PrivateServer::~PrivateServer() {
    runClusterScript(QStringLiteral("pg_stop \"$DIR\""), {QStringLiteral("DIR=") + dir_});
    delete folder_;
}

void PrivateServer::stop() {
    runClusterScript(QStringLiteral("pg_stop \"$DIR\""), {QStringLiteral("DIR=") + dir_});
}

void PrivateServer::start() {
    runClusterScript(QStringLiteral("pg_start \"$DIR\""), {QStringLiteral("DIR=") + dir_});
}

// Goes through the private cluster's socket folder and port, not the shared server's.
void PrivateServer::adminExec(const QString& sql) const {
    adminExecAt(dir_ + QStringLiteral("/sock"), port_, database(), sql);
}

} // namespace testdb

#include "tests/support/testdb.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <libpq-fe.h>

namespace testdb {

namespace {

[[noreturn]] void die(const QString& what) {
    std::fprintf(stderr, "testdb: %s\n", qPrintable(what));
    std::abort();
}

PGconn* adminConnect(const QString& database) {
    const Env& e = env();
    QByteArray info = QStringLiteral("host='%1' port=%2 user='%3' dbname='%4'")
                          .arg(e.socket)
                          .arg(e.port)
                          .arg(e.admin, database)
                          .toUtf8();
    PGconn* c = PQconnectdb(info.constData());
    if (PQstatus(c) != CONNECTION_OK)
        die(QStringLiteral("admin connection: %1").arg(QString::fromUtf8(PQerrorMessage(c))));
    return c;
}

QString uniqueName(const char* prefix) {
    return QStringLiteral("%1_%2").arg(QLatin1String(prefix),
                                       QUuid::createUuid().toString(QUuid::Id128).left(12));
}

QString cloneOf(const QString& tpl, const char* prefix) {
    const QString name = uniqueName(prefix);
    adminExec(QStringLiteral("postgres"),
              QStringLiteral("create database %1 template %2 owner %3").arg(name, tpl, env().user));
    return name;
}

} // namespace

const Env& env() {
    static Env e = [] {
        Env r;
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
    return cloneOf(QStringLiteral("template0"), "te");
}

void adminExec(const QString& database, const QString& sql) {
    PGconn* c = adminConnect(database);
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    const auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c));
        PQclear(r);
        PQfinish(c);
        die(QStringLiteral("admin SQL failed: %1\n%2").arg(msg, sql));
    }
    PQclear(r);
    PQfinish(c);
}

QString adminQueryValue(const QString& database, const QString& sql) {
    PGconn* c = adminConnect(database);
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

jov::db::PgConnection* connect(const QString& database, QObject* parent) {
    auto* c = new jov::db::PgConnection(parent);
    c->setServer(env().host);
    c->setPort(env().port);
    c->setDatabase(database);
    c->setUserName(env().user);
    c->setPassword(env().password);
    return c;
}

} // namespace testdb

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testdb {

struct NoTlsServer::Thread {
    std::thread t;
    std::atomic<bool> stop{false};
};

NoTlsServer::NoTlsServer() : thread_(new Thread) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0)
        die(QStringLiteral("NoTlsServer: cannot listen"));
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    const int fd = fd_;
    Thread* th = thread_;
    thread_->t = std::thread([fd, th] {
        while (!th->stop) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[64];
            (void)::read(c, buf, sizeof buf); // the 8-byte SSLRequest
            (void)::write(c, "N", 1);
            ::shutdown(c, SHUT_RDWR);
            ::close(c);
        }
    });
}

NoTlsServer::~NoTlsServer() {
    thread_->stop = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_->t.join();
    delete thread_;
}

} // namespace testdb

#pragma once

#include "common/db/pgconnection.h"

#include <QString>
#include <QStringList>

// The private test server started by the ctest fixture (scripts/pgtest); every test case that
// writes takes a fresh database cloned from a template, so no test sees another's rows.
namespace testdb {

struct Env {
    QString host, socket, admin, user, password, companyTemplate, directoryTemplate;
    int port = 0;
    // The company schema the tests run against: "reference", or "natural" (other keys, column
    // orders, extra columns, views as tables), chosen by JOV_SCHEMA_VARIANT.
    QString variant;
    bool natural() const { return variant == QLatin1String("natural"); }
};

const Env& env(); // read once from $PGTEST_DIR/env; QFAIL-style abort when missing

QString freshCompanyDb();   // a new database cloned from the company template
QString freshDirectoryDb(); // a new database cloned from the directory template
QString freshEmptyDb();     // a new empty database owned by the application role

// Runs SQL as the superuser over the unix socket (setup and inspection only).
void adminExec(const QString& database, const QString& sql);
// The same on another server's socket folder and port.
void adminExecAt(const QString& socket, int port, const QString& database, const QString& sql);
// data_list made anew in a database as a table of `columns` holding `rows` (an insert, or
// nothing), in place of what the schema variant has; the view that reads the dates is made
// again on it.
void remakeDataList(const QString& db, const QString& columns, const QString& rows);
// First column of the first row (empty for none), as the superuser.
QString adminQueryValue(const QString& database, const QString& sql);

// A connection of the application role to a database over TCP on 127.0.0.1.
jov::db::PgConnection* connect(const QString& database, QObject* parent = nullptr);

} // namespace testdb

namespace testdb {

// A peer on 127.0.0.1 that answers every TLS request with "N", as a PostgreSQL server without
// TLS does. It runs on its own thread, since libpq connects synchronously.
class NoTlsServer {
public:
    NoTlsServer();
    ~NoTlsServer();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    struct Thread;
    Thread* thread_ = nullptr;
};

} // namespace testdb

namespace testdb {

// A PostgreSQL cluster of one test's own, in a temporary folder, for a test that stops and
// starts the server (stopping the shared one would break the tests running beside it). It
// holds the company database `jov_privat` of the variant under test, with the reference rows
// only (scale empty) and the application role `user` with password(). Stopped and removed
// when destroyed.
class PrivateServer {
public:
    PrivateServer(); // made and started; aborts the test run when that fails
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    int port() const { return port_; } // on 127.0.0.1
    QString database() const { return QStringLiteral("jov_privat"); }
    QString user() const { return QStringLiteral("jov"); }
    QString password() const { return password_; }
    void stop();                              // fast shutdown: open connections break
    void start();                             // on the same port
    void adminExec(const QString& sql) const; // as the superuser, in the company database

private:
    struct Folder;
    Folder* folder_ = nullptr;
    QString dir_, password_;
    int port_ = 0;
};

} // namespace testdb

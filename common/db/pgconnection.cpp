#include "common/db/pgconnection.h"

#include <QFile>

#include "common/db/pgvalue.h"
#include "common/db/sqltext.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <libpq-fe.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef _WIN32
#include <winsock2.h>
// libpq gives its socket as an int, Winsock's poll takes a SOCKET: the one-socket poll below
// keeps the POSIX spelling of the code that uses it.
struct JovPollFd {
    int fd;
    short events;
    short revents;
};
static int jovPoll(JovPollFd* p, unsigned long, int timeoutMs) {
    WSAPOLLFD w{static_cast<SOCKET>(p->fd), p->events, 0};
    const int r = WSAPoll(&w, 1, timeoutMs);
    p->revents = w.revents;
    return r;
}
#define pollfd JovPollFd
#define poll jovPoll
#else
#include <poll.h>
#endif

namespace jov::db {

namespace {

QString trimmedError(PGconn* c) {
    return c ? QString::fromUtf8(PQerrorMessage(c)).trimmed() : QStringLiteral("out of memory");
}

void ignoreNotice(void*, const char*) {} // the client keeps no log

// The server's primary message as the user reads it, with its SQLSTATE; libpq's own message
// when the server sent none (the connection broke).
DbError resultError(PGconn* c, const PGresult* r) {
    const QString message = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
    return DbError(message.isEmpty() ? trimmedError(c) : message,
                   QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)));
}

// A large result is many small blocks; freeing them from the top of the heap makes glibc
// give memory back one page per free (a million rows: ~60,000 brk calls, seconds of system
// time at every close or refresh). Trimming only past 64 MB of free top keeps that to a few
// calls. MALLOC_TRIM_THRESHOLD_ in the environment still decides when set.
void tuneAllocator() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsEmpty("MALLOC_TRIM_THRESHOLD_"))
            mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
#endif
}

PgConnection::WaitDisplayFactory& waitDisplayFactory() {
    static PgConnection::WaitDisplayFactory factory;
    return factory;
}

// Marks a connection busy for the length of one statement; a close asked for meanwhile (a
// setting changed by a handler that ran during the wait) happens once the statement is over.
struct BusyScope {
    bool& busy;
    bool& stopRequested;
    bool& abandoned;
    BusyScope(bool& b, bool& s, bool& a) : busy(b), stopRequested(s), abandoned(a) {
        busy = true;
        stopRequested = abandoned = false;
    }
    ~BusyScope() { busy = false; }
};

} // namespace

const QString PgConnection::kStoppedMessage = QStringLiteral("Interogarea a fost oprita.");
const QString PgConnection::kBusyMessage =
    QStringLiteral("Conexiunea este ocupata de o alta interogare; reincercati dupa ce se termina.");

bool PgConnection::isStopped(const DbError& e) {
    return e.sqlState() == QLatin1String("57014") && e.message() == kStoppedMessage;
}

void PgConnection::setWaitDisplayFactory(WaitDisplayFactory factory) {
    waitDisplayFactory() = std::move(factory);
}

PgConnection::PgConnection(QObject* parent) : QObject(parent) {
    tuneAllocator();
}

PgConnection::~PgConnection() {
    if (conn_)
        PQfinish(conn_);
}

void PgConnection::closeIfChanged(bool changed) {
    if (changed)
        close();
}

void PgConnection::setServer(const QString& host) {
    closeIfChanged(host != host_);
    host_ = host;
}

void PgConnection::setPort(int port) {
    closeIfChanged(port != port_);
    port_ = port;
}

void PgConnection::setDatabase(const QString& name) {
    closeIfChanged(name != database_);
    database_ = name;
}

void PgConnection::setUserName(const QString& user) {
    closeIfChanged(user != user_);
    user_ = user;
}

void PgConnection::setPassword(const QString& password) {
    closeIfChanged(password != password_);
    password_ = password;
}

void PgConnection::setSslMode(SslMode mode) {
    closeIfChanged(mode != ssl_);
    ssl_ = mode;
}

void PgConnection::setSslRootCert(const QString& path) {
    closeIfChanged(path != sslRootCert_);
    sslRootCert_ = path;
}

void PgConnection::setConnectTimeout(int seconds) {
    connectTimeout_ = seconds;
}

void PgConnection::setOnDemand(bool onDemand) {
    onDemand_ = onDemand;
    if (onDemand_)
        close();
}

QString PgConnection::server() const {
    return host_;
}
int PgConnection::port() const {
    return port_;
}
QString PgConnection::database() const {
    return database_;
}
QString PgConnection::userName() const {
    return user_;
}
PgConnection::SslMode PgConnection::sslMode() const {
    return ssl_;
}
bool PgConnection::onDemand() const {
    return onDemand_;
}

bool PgConnection::isConnected() const {
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

void PgConnection::open() {
    if (isConnected())
        return;
    if (conn_) // broken (the server went away): start again
        close();
    // Keyword arrays, never a conninfo string: no setting can inject another one.
    const QByteArray host = host_.toUtf8(), port = QByteArray::number(port_),
                     db = database_.toUtf8(), user = user_.toUtf8(), pw = password_.toUtf8(),
                     timeout = QByteArray::number(connectTimeout_);
    const char* ssl = ssl_ == SslMode::Require      ? "require"
                      : ssl_ == SslMode::Disable    ? "disable"
                      : ssl_ == SslMode::VerifyCa   ? "verify-ca"
                      : ssl_ == SslMode::VerifyFull ? "verify-full"
                                                    : "prefer";
    // Keepalives find a peer that went away while the connection idles or waits for a
    // result; on Linux a send left unacknowledged is given up after 25 s as well.
    std::vector<const char*> keys = {"host",
                                     "port",
                                     "dbname",
                                     "user",
                                     "password",
                                     "sslmode",
                                     "connect_timeout",
                                     "client_encoding",
                                     "keepalives",
                                     "keepalives_idle",
                                     "keepalives_interval",
                                     "keepalives_count"};
    std::vector<const char*> values = {host.constData(),
                                       port.constData(),
                                       db.constData(),
                                       user.constData(),
                                       pw.constData(),
                                       ssl,
                                       timeout.constData(),
                                       "UTF8",
                                       "1",
                                       "10",
                                       "5",
                                       "3"};
    const QByteArray rootCert = QFile::encodeName(sslRootCert_);
    if (!rootCert.isEmpty()) {
        keys.push_back("sslrootcert");
        values.push_back(rootCert.constData());
    }
#ifdef Q_OS_LINUX
    keys.push_back("tcp_user_timeout");
    values.push_back("25000");
#endif
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* c = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!c || PQstatus(c) != CONNECTION_OK) {
        const QString message = trimmedError(c);
        if (c)
            PQfinish(c);
        throw DbError(message);
    }
    PQsetNoticeProcessor(c, &ignoreNotice, nullptr);
    conn_ = c;
}

void PgConnection::close() {
    if (busy_) { // the running statement still uses the connection
        closePending_ = true;
        return;
    }
    closePending_ = false;
    if (!conn_)
        return;
    PQfinish(conn_);
    conn_ = nullptr;
    emit closed();
}

void PgConnection::releaseOnDemand() {
    if (onDemand_)
        close();
}

QVariantList PgConnection::bind(const SqlText& sql, const QVariantMap& params) {
    QVariantList values;
    values.reserve(sql.parameterNames().size());
    for (const QString& name : sql.parameterNames()) {
        auto it = params.constFind(name);
        if (it == params.cend())
            for (auto i = params.cbegin(); i != params.cend(); ++i)
                if (i.key().compare(name, Qt::CaseInsensitive) == 0) {
                    it = i;
                    break;
                }
        if (it == params.cend())
            throw DbError(QStringLiteral("Parameter '%1' has no value").arg(name));
        values.append(*it);
    }
    return values;
}

PgResult PgConnection::exec(const SqlText& sql, const QVariantMap& params) {
    return execPositional(sql.converted(), bind(sql, params));
}

PgResult PgConnection::exec(const QString& sql, const QVariantMap& params) {
    return exec(SqlText(sql), params);
}

void PgConnection::execute(const QString& sql, const QVariantMap& params) {
    exec(sql, params);
}

// An idle connection has nothing to read unless the server ended it (a restart, an
// administrator's command): such a connection is dropped before a statement is sent on it, so
// the statement goes to a new one instead of failing on the old.
void PgConnection::dropIfPeerGone() {
    if (!conn_ || busy_ || PQstatus(conn_) != CONNECTION_OK)
        return;
    // The server's farewell and the end of the stream may take a read each.
    for (int reads = 0; reads < 4; ++reads) {
        pollfd p{PQsocket(conn_), POLLIN, 0};
        if (p.fd < 0 || ::poll(&p, 1, 0) <= 0)
            return;
        if (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK) {
            close();
            return;
        }
    }
}

void PgConnection::stop() {
    if (!busy_ || stopRequested_ || !conn_)
        return;
    stopRequested_ = true;
    if (graceTimer_) // the server has kStopGraceMs to answer; then the connection is given up
        graceTimer_->start(kStopGraceMs);
    // The cancel request opens a connection of its own and may wait for the network: it is
    // sent from a thread of its own so the window goes on painting.
    if (PGcancel* cancel = PQgetCancel(conn_))
        std::thread([cancel] {
            char error[256];
            PQcancel(cancel, error, sizeof error);
            PQfreeCancel(cancel);
        }).detach();
}

bool PgConnection::waitBlocking() {
    while (PQisBusy(conn_)) {
        pollfd p{PQsocket(conn_), POLLIN, 0};
        if (p.fd < 0)
            return false;
        if (::poll(&p, 1, 1000) < 0 && errno != EINTR)
            return false;
        if (!PQconsumeInput(conn_))
            return false;
    }
    return true;
}

bool PgConnection::waitInLoop() {
    PGconn* c = conn_;
    bool ok = true;
    QEventLoop loop;
    QSocketNotifier readable(qintptr(PQsocket(c)), QSocketNotifier::Read);
    auto check = [&] {
        if (!PQconsumeInput(c))
            ok = false;
        if (!ok || !PQisBusy(c)) {
            readable.setEnabled(false);
            loop.quit();
        }
    };
    QObject::connect(&readable, &QSocketNotifier::activated, &loop, check);
    QTimer grace;
    grace.setSingleShot(true);
    QObject::connect(&grace, &QTimer::timeout, &loop, [&] {
        abandoned_ = true;
        readable.setEnabled(false);
        loop.quit();
    });
    graceTimer_ = &grace;
    struct Reset {
        QTimer*& t;
        ~Reset() { t = nullptr; }
    } reset{graceTimer_};
    const auto display = waitDisplayFactory()([this] { stop(); });
    check(); // the answer may be in already
    if (readable.isEnabled())
        loop.exec();
    return ok && !abandoned_;
}

bool PgConnection::waitReady() {
    if (!PQisBusy(conn_))
        return true;
    const bool inLoop = waitDisplayFactory() && QCoreApplication::instance() &&
                        QThread::currentThread() == QCoreApplication::instance()->thread();
    return inLoop ? waitInLoop() : waitBlocking();
}

// Waits until the next result can be read without blocking; throws the connection's message
// when it broke, kStoppedMessage when it was given up after a stop.
void PgConnection::awaitResult() {
    if (waitReady())
        return;
    if (abandoned_)
        throw DbError(kStoppedMessage, QStringLiteral("57014"));
    throw DbError(trimmedError(conn_));
}

// Runs text with $n placeholders on the open connection; throws DbError with the server's own
// primary message, or kStoppedMessage when the user stopped it.
PgResult PgConnection::run(const QByteArray& text, const QVariantList& values) {
    std::vector<pgvalue::Param> params;
    params.reserve(values.size());
    std::vector<const char*> ptrs;
    std::vector<unsigned> types;
    for (const QVariant& v : values) {
        params.push_back(pgvalue::toParam(v));
        ptrs.push_back(params.back().null ? nullptr : params.back().text.constData());
        types.push_back(params.back().typeOid);
    }
    // Without parameters the simple protocol runs it, so a script of several statements
    // works too (its last result is returned), as in psql.
    const int sent = params.empty()
                         ? PQsendQuery(conn_, text.constData())
                         : PQsendQueryParams(conn_, text.constData(), int(params.size()),
                                             types.data(), ptrs.data(), nullptr, nullptr, 0);
    if (sent != 1)
        throw DbError(trimmedError(conn_));
    PgResult result;
    for (;;) {
        awaitResult();
        PGresult* r = PQgetResult(conn_);
        if (!r)
            break;
        result = PgResult(r);
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) {
            PQputCopyEnd(conn_, "not supported here");
            while (PGresult* rest = PQgetResult(conn_))
                PQclear(rest);
            throw DbError(QStringLiteral("COPY is run through copyIn"));
        }
        if (PQstatus(conn_) != CONNECTION_OK)
            break;
    }
    PGresult* r = result.get();
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK || st == PGRES_EMPTY_QUERY)
        return result;
    if (stopRequested_ && QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE)) == "57014")
        throw DbError(kStoppedMessage, QStringLiteral("57014"));
    throw resultError(conn_, r); // a null result reads as no fields: libpq's message
}

PgResult PgConnection::execPositional(const QByteArray& sql, const QVariantList& values) {
    if (busy_)
        throw DbError(kBusyMessage);
    dropIfPeerGone();
    open();
    try {
        PgResult r;
        {
            BusyScope busy(busy_, stopRequested_, abandoned_);
            r = run(sql, values);
        }
        if (closePending_)
            close();
        releaseOnDemand();
        return r;
        releaseOnDemand();
        return r;
    } catch (...) {
        if (closePending_ || onDemand_ || abandoned_ || PQstatus(conn_) != CONNECTION_OK)
            close();
        throw;
    }
}

namespace {

// COPY text format: backslash, tab, newline and carriage return escaped; NULL is \N.
void appendCopyValue(QByteArray& out, const QVariant& v) {
    const pgvalue::Param p = pgvalue::toParam(v);
    if (p.null) {
        out += "\\N";
        return;
    }
    for (const char ch : p.text) {
        switch (ch) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += ch;
        }
    }
}

} // namespace

void PgConnection::copyIn(const QString& table, const QStringList& columns,
                          const std::function<void(const RowSink&)>& producer) {
    if (busy_)
        throw DbError(kBusyMessage);
    dropIfPeerGone();
    open();
    struct Release {
        PgConnection* c;
        ~Release() {
            if (c->closePending_ || c->onDemand_ || c->abandoned_ || !c->isConnected())
                c->close();
        }
    } release{this};
    BusyScope busy(busy_, stopRequested_, abandoned_);

    // The table's name as the server quotes it (also finds temporary tables) and, when no
    // columns are given, all its columns in order.
    const PgResult cat = run("select $1::regclass::text, a.attname from pg_attribute a "
                             "where a.attrelid = $1::regclass and a.attnum > 0 "
                             "and not a.attisdropped order by a.attnum",
                             {table});
    if (cat.rows() == 0)
        throw DbError(QStringLiteral("Table '%1' has no columns").arg(table));
    QByteArrayList names;
    if (columns.isEmpty())
        for (int r = 0; r < cat.rows(); ++r)
            names << QByteArray(cat.value(r, 1));
    else
        for (const QString& c : columns)
            names << c.toUtf8();
    QByteArray sql = "copy " + QByteArray(cat.value(0, 0)) + " (";
    for (int i = 0; i < names.size(); ++i) {
        char* q = PQescapeIdentifier(conn_, names[i].constData(), size_t(names[i].size()));
        if (!q)
            throw DbError(trimmedError(conn_));
        sql += (i ? ", " : "") + QByteArray(q);
        PQfreemem(q);
    }
    sql += ") from stdin";

    PGresult* start = PQexec(conn_, sql.constData());
    if (PQresultStatus(start) != PGRES_COPY_IN) {
        PgResult owned(start);
        throw resultError(conn_, start);
    }
    PQclear(start);

    QByteArray buffer;
    auto flush = [&] {
        if (!buffer.isEmpty() && PQputCopyData(conn_, buffer.constData(), int(buffer.size())) != 1)
            throw DbError(trimmedError(conn_));
        buffer.clear();
    };
    const int width = int(names.size());
    try {
        producer([&](const QVector<QVariant>& row) {
            // Missing values are NULL; extra ones go too, for the server to refuse.
            for (int i = 0; i < qMax(width, int(row.size())); ++i) {
                if (i)
                    buffer += '\t';
                appendCopyValue(buffer, i < row.size() ? row[i] : QVariant());
            }
            buffer += '\n';
            if (buffer.size() >= 1 << 16)
                flush();
        });
        flush();
    } catch (...) {
        // Abort: the server rolls the whole COPY back.
        PQputCopyEnd(conn_, "aborted by the client");
        while (PGresult* r = PQgetResult(conn_))
            PQclear(r);
        throw;
    }
    if (PQputCopyEnd(conn_, nullptr) != 1)
        throw DbError(trimmedError(conn_));
    std::optional<DbError> failure;
    for (;;) {
        awaitResult(); // the server checks and writes the rows: a wait the user may stop
        PGresult* r = PQgetResult(conn_);
        if (!r)
            break;
        if (PQresultStatus(r) != PGRES_COMMAND_OK && !failure)
            failure =
                stopRequested_ && QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE)) == "57014"
                    ? DbError(kStoppedMessage, QStringLiteral("57014"))
                    : resultError(conn_, r);
        PQclear(r);
    }
    if (failure)
        throw *failure;
}

} // namespace jov::db

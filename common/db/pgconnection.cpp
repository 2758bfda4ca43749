#include "common/db/pgconnection.h"

#include <QFile>

#include "common/db/pgvalue.h"
#include "common/db/sqltext.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <exception>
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

} // namespace

const QString PgConnection::kStoppedMessage = QStringLiteral("Interogarea a fost oprita.");
const QString PgConnection::kBusyMessage =
    QStringLiteral("Conexiunea este ocupata de o alta interogare; reincercati dupa ce se termina.");

// Throws the failure a connection ran into: ConnectionLost when the connection is broken (or
// was never made), else what the SQLSTATE names.
void PgConnection::fail(const QString& message, const QString& sqlState) const {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK)
        throw ConnectionLost(message, sqlState);
    DbError::raise(message, sqlState);
}

// The server's primary message as the user reads it, with its SQLSTATE; libpq's own message
// when the server sent none (the connection broke).
void PgConnection::failWith(const PGresult* r) const {
    const QString message = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
    fail(message.isEmpty() ? trimmedError(conn_) : message,
         QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)));
}

void PgConnection::beginStatement() {
    busy_ = true;
    stopRequested_ = abandoned_ = false;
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

void PgConnection::setParams(const ConnectionParams& params) {
    if (params == params_)
        return;
    // The time-out only matters to the next connect: no reason to drop a session for it.
    ConnectionParams without = params;
    without.connectTimeout = params_.connectTimeout;
    const bool changed = !(without == params_);
    params_ = params;
    if (changed)
        close();
}

void PgConnection::setOnDemand(bool onDemand) {
    onDemand_ = onDemand;
    if (onDemand_)
        close();
}

bool PgConnection::onDemand() const {
    return onDemand_;
}

bool PgConnection::isConnected() const {
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

int PgConnection::backendPid() const {
    return isConnected() ? PQbackendPID(conn_) : 0;
}

int PgConnection::socket() const {
    return isConnected() ? PQsocket(conn_) : -1;
}

bool PgConnection::sslInUse() const {
    return isConnected() && PQsslInUse(conn_) == 1;
}

PgConnection::TransactionStatus PgConnection::transactionStatus() const {
    if (!isConnected())
        return TransactionStatus::Unknown;
    switch (PQtransactionStatus(conn_)) {
    case PQTRANS_IDLE:
        return TransactionStatus::Idle;
    case PQTRANS_ACTIVE:
        return TransactionStatus::Active;
    case PQTRANS_INTRANS:
        return TransactionStatus::InTransaction;
    case PQTRANS_INERROR:
        return TransactionStatus::InError;
    case PQTRANS_UNKNOWN:
        break;
    }
    return TransactionStatus::Unknown;
}

void PgConnection::open() {
    if (isConnected())
        return;
    if (conn_) // broken (the server went away): start again
        close();
    // Keyword arrays, never a conninfo string: no setting can inject another one.
    const ConnectionParams& p = params_;
    const QByteArray host = p.host.toUtf8(), port = QByteArray::number(p.port),
                     db = p.database.toUtf8(), user = p.user.toUtf8(), pw = p.password.toUtf8(),
                     timeout = QByteArray::number(p.connectTimeout);
    const char* ssl = sslModeName(p.sslMode);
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
    const QByteArray rootCert = QFile::encodeName(p.sslRootCert);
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
        throw ConnectionLost(message);
    }
    PQsetNoticeProcessor(c, &ignoreNotice, nullptr);
    conn_ = c;
    ++session_;
}

void PgConnection::close() {
    if (busy_) { // the running statement still uses the connection
        closePending_ = true;
        return;
    }
    closePending_ = false;
    cancel_.reset(); // the next session is another backend: no request can reach it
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

struct PgConnection::CancelRequest {
    std::mutex mutex;
    std::condition_variable delivered;
    bool done = false;
};

void PgConnection::stop() {
    if (!busy_ || stopRequested_ || !conn_)
        return;
    stopRequested_ = true;
    if (graceTimer_) // the server has kStopGraceMs to answer; then the connection is given up
        graceTimer_->start(kStopGraceMs);
    // The cancel request opens a connection of its own and may wait for the network: it is
    // sent from a thread of its own so the window goes on painting.
    if (PGcancel* cancel = PQgetCancel(conn_)) {
        auto request = std::make_shared<CancelRequest>();
        cancel_ = request;
        std::thread([cancel, request] {
            char error[256];
            PQcancel(cancel, error, sizeof error);
            PQfreeCancel(cancel);
            {
                const std::lock_guard lock(request->mutex);
                request->done = true;
            }
            request->delivered.notify_all();
        }).detach();
    }
}

// A stop pressed as the statement finished leaves its cancel request on the way: arriving
// during the next statement it would cancel that one. The next statement waits for the
// request to be delivered (the server acts on it while the session idles, where it is
// ignored); one that does not get through in time costs the session instead.
void PgConnection::settleCancel() {
    if (!cancel_)
        return;
    const std::shared_ptr<CancelRequest> request = std::move(cancel_);
    std::unique_lock lock(request->mutex);
    if (!request->delivered.wait_for(lock, std::chrono::milliseconds(kStopGraceMs),
                                     [&] { return request->done; }))
        close();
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
    const auto reset = qScopeGuard([this] { graceTimer_ = nullptr; });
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
        throw QueryStopped(kStoppedMessage);
    throw ConnectionLost(trimmedError(conn_));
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
        fail(trimmedError(conn_));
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
    if (stopRequested_ &&
        QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE)) == sqlstate::kQueryCanceled)
        throw QueryStopped(kStoppedMessage);
    failWith(r); // a null result reads as no fields: libpq's message
}

PgResult PgConnection::execPositional(const QByteArray& sql, const QVariantList& values) {
    if (busy_)
        throw ConnectionBusy(kBusyMessage);
    settleCancel();
    dropIfPeerGone();
    open();
    try {
        PgResult r;
        {
            // Busy for the length of the statement; a close asked for meanwhile (a setting
            // changed by a handler that ran during the wait) happens once it is over.
            beginStatement();
            const auto idle = qScopeGuard([this] { busy_ = false; });
            r = run(sql, values);
        }
        if (closePending_)
            close();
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
        throw ConnectionBusy(kBusyMessage);
    settleCancel();
    dropIfPeerGone();
    open();
    const auto release = qScopeGuard([this] {
        if (closePending_ || onDemand_ || abandoned_ || !isConnected())
            close();
    });
    beginStatement();
    const auto idle = qScopeGuard([this] { busy_ = false; });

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
            fail(trimmedError(conn_));
        sql += (i ? ", " : "") + QByteArray(q);
        PQfreemem(q);
    }
    sql += ") from stdin";

    PGresult* start = PQexec(conn_, sql.constData());
    if (PQresultStatus(start) != PGRES_COPY_IN) {
        PgResult owned(start);
        failWith(start);
    }
    PQclear(start);

    QByteArray buffer;
    auto flush = [&] {
        if (!buffer.isEmpty() && PQputCopyData(conn_, buffer.constData(), int(buffer.size())) != 1)
            fail(trimmedError(conn_));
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
        fail(trimmedError(conn_));
    std::exception_ptr failure;
    for (;;) {
        awaitResult(); // the server checks and writes the rows: a wait the user may stop
        PGresult* r = PQgetResult(conn_);
        if (!r)
            break;
        if (PQresultStatus(r) != PGRES_COMMAND_OK && !failure) {
            try {
                if (stopRequested_ &&
                    QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE)) == sqlstate::kQueryCanceled)
                    throw QueryStopped(kStoppedMessage);
                failWith(r);
            } catch (const DbError&) {
                failure = std::current_exception();
            }
        }
        PQclear(r);
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace jov::db

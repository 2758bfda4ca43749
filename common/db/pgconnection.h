#pragma once

#include "common/db/connectionparams.h"
#include "common/db/dberror.h"
#include "common/db/pgresult.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

typedef struct pg_conn PGconn;
class QTimer;

namespace jov::db {

class SqlText;

// One libpq connection with the settings the session needs (ConnectionParams). Text is
// exchanged as UTF-8, the user is never prompted (no password prompt exists in libpq, and
// the settings carry user and password). Every failure throws DbError or the subclass that
// says what happened (dberror.h): a server error with the server's primary message and its
// SQLSTATE, a connection that could not be opened or broke as ConnectionLost with libpq's
// message. A connection found broken is opened again at its next use. Server notices are
// dropped. libpq's own handle never leaves the data layer.
//
// A dead network ends in the connection's message instead of an endless wait: TCP keepalives
// probe an idle or waiting connection (first probe after 10 s, then every 5 s, dropped after
// 3 unanswered) and, on Linux, unacknowledged data drops it after 25 s. A statement that is
// merely slow is never cut short: the user stops it (see WaitDisplay).
//
// Statements are sent with libpq's asynchronous calls. On the application's thread, once a
// wait display is installed (see setWaitDisplayFactory), the wait runs a local event loop
// watching the socket: windows keep painting while the display holds the user's input back
// and offers a way to stop. Without one (tools, other threads) the wait simply blocks. One
// statement at a time: a statement asked for while another runs on the same connection is
// refused with ConnectionBusy(kBusyMessage).
class PgConnection : public QObject {
    Q_OBJECT
public:
    explicit PgConnection(QObject* parent = nullptr);
    ~PgConnection() override;

    // Changing any setting closes the connection only when the value differs; the next use
    // reconnects with the new settings.
    void setParams(const ConnectionParams& params);
    const ConnectionParams& params() const { return params_; }
    // On demand: opened for one query and closed once its rows are fetched (every exec and
    // copyIn closes it again; a temporary table does not outlive one statement there).
    void setOnDemand(bool onDemand);
    bool onDemand() const;

    void open();  // no-op when connected
    void close(); // no-op when closed
    bool isConnected() const;

    // Runs a statement; params are bound by name to sql.parameterNames() (exact name first,
    // then without regard to case); a name without a value is an error ("Parameter '%1' has no
    // value"). A null or invalid QVariant is SQL NULL. Values go as text with type OID 0, so
    // the server takes the type from the context: bool "true"/"false", integers, double in its
    // shortest exact form, QDate "yyyy-MM-dd", QTime, QDateTime as local time with
    // milliseconds and the UTC offset (a timestamp column ignores the offset, a timestamptz
    // column honours it), QString as UTF-8; QByteArray goes as bytea (hex, type OID bytea).
    // RawText values are sent exactly as the server wrote them (lossless keys). Where the
    // statement itself shows no type (":p is null" alone), write a cast (":p::date is null").
    // A statement without parameters may be a script of several; the last result is returned.
    PgResult exec(const SqlText& sql, const QVariantMap& params = {});
    PgResult exec(const QString& sql, const QVariantMap& params = {});
    // A statement without a result (DDL, update, refresh ...).
    void execute(const QString& sql, const QVariantMap& params = {});
    // Runs text already carrying $1..$n with values in that order (same conversions as exec).
    PgResult execPositional(const QByteArray& sql, const QVariantList& values = {});
    // The values of sql's parameters in $n order, taken from params by name as exec does.
    static QVariantList bind(const SqlText& sql, const QVariantMap& params);

    // COPY table (columns) FROM STDIN, text format, in one statement: all rows or none (a
    // duplicate key loads nothing and throws the server's message). The producer is called
    // once with a sink and calls it for every row; a null QVariant is NULL, values convert as
    // parameters do, a row shorter than the columns is padded with NULL. Empty columns: all
    // the table's columns in order. If the producer throws, the COPY is aborted and the
    // exception passes on. The table may be temporary.
    using RowSink = std::function<void(const QVector<QVariant>& row)>;
    void copyIn(const QString& table, const QStringList& columns,
                const std::function<void(const RowSink&)>& producer);

    // Ends an on-demand use (closes the connection when on demand); exec already does it.
    void releaseOnDemand();

    // The server process of the open session (0 when closed) and the socket it is reached
    // through (-1 when closed): to tell sessions apart and inspect the socket.
    int backendPid() const;
    int socket() const;
    bool sslInUse() const; // the open session is encrypted
    // Where the open session stands towards a transaction (Unknown when closed or broken).
    enum class TransactionStatus { Idle, Active, InTransaction, InError, Unknown };
    TransactionStatus transactionStatus() const;
    // Counts the sessions opened so far: a transaction begun in one is not in the next.
    quint64 session() const { return session_; }

    // What the user sees while a statement runs: made when a wait begins, destroyed when it
    // ends. It holds the user's input back and calls `stop` when the user asks to stop.
    class WaitDisplay {
    public:
        virtual ~WaitDisplay() = default;
    };
    using WaitDisplayFactory =
        std::function<std::unique_ptr<WaitDisplay>(const std::function<void()>& stop)>;
    // Process-wide; an empty factory brings back the blocking wait.
    static void setWaitDisplayFactory(WaitDisplayFactory factory);

    bool isBusy() const { return busy_; } // a statement is running (its wait is on)
    // Asks the server to cancel the running statement; the statement's caller gets
    // QueryStopped(kStoppedMessage) and whatever it was reading stays as it was. When the
    // server does not answer within kStopGraceMs the connection is dropped (the next use
    // reconnects). Does nothing when no statement runs.
    void stop();

    static const QString kStoppedMessage; // "Interogarea a fost oprita."
    static const QString kBusyMessage;    // ConnectionBusy
    static constexpr int kStopGraceMs = 5000;

signals:
    void closed();

private:
    void closeIfChanged(bool changed);
    void dropIfPeerGone();
    PgResult run(const QByteArray& text, const QVariantList& values);
    void awaitResult();
    bool waitReady(); // false: the connection broke (PQerrorMessage says why)
    bool waitInLoop();
    bool waitBlocking();

    void beginStatement(); // busy, no stop asked for yet
    void settleCancel();
    [[noreturn]] void fail(const QString& message, const QString& sqlState = {}) const;
    [[noreturn]] void failWith(const PGresult* result) const;

    PGconn* conn_ = nullptr;
    ConnectionParams params_;
    quint64 session_ = 0;
    bool onDemand_ = false;
    bool busy_ = false;
    bool stopRequested_ = false;
    bool abandoned_ = false; // stopped without an answer from the server
    bool closePending_ = false;
    QTimer* graceTimer_ = nullptr; // set while a wait runs in an event loop
    struct CancelRequest;
    std::shared_ptr<CancelRequest> cancel_; // the last stop's request, until it is delivered
};

// Wraps a value to be sent to the server exactly as the server wrote it (lossless keys:
// timestamps with microseconds, numerics). A null byte array is SQL NULL. Use it as
// QVariant::fromValue(RawText{dataset.rawText(row, field)}).
struct RawText {
    QByteArray text;
};

} // namespace jov::db

Q_DECLARE_METATYPE(jov::db::RawText)

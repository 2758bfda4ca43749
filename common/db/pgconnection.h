#pragma once

#include "common/db/dberror.h"
#include "common/db/pgresult.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>

typedef struct pg_conn PGconn;

namespace jov::db {

class SqlText;

// One libpq connection with the settings the session needs. Text is exchanged as UTF-8, the
// connect time-out is 15 s, the user is never prompted (no password prompt exists in libpq,
// and the settings carry user and password). Every failure throws DbError.
class PgConnection : public QObject {
    Q_OBJECT
public:
    enum class SslMode { Prefer, Require, Disable };

    explicit PgConnection(QObject* parent = nullptr);
    ~PgConnection() override;

    // Changing server, port or database closes the connection only when the value differs;
    // the next use reconnects with the new settings.
    void setServer(const QString& host);
    void setPort(int port);
    void setDatabase(const QString& name);
    void setUserName(const QString& user);
    void setPassword(const QString& password);
    void setSslMode(SslMode mode);
    void setConnectTimeout(int seconds); // 15 unless told otherwise
    // On demand: opened for one query and closed once its rows are fetched.
    void setOnDemand(bool onDemand);

    QString server() const;
    int port() const;
    QString database() const;
    QString userName() const;
    SslMode sslMode() const;
    bool onDemand() const;

    void open();  // no-op when connected
    void close(); // no-op when closed
    bool isConnected() const;

    // Runs a statement; params are bound by name to sql.parameterNames(). A null QVariant is
    // SQL NULL; QDate/QDateTime/bool/double/int/QString/QByteArray are sent as text in the
    // server's input form (QByteArray as bytea hex). RawText values are sent as they are.
    PgResult exec(const SqlText& sql, const QVariantMap& params = {});
    PgResult exec(const QString& sql, const QVariantMap& params = {});
    // A statement without a result (DDL, update, refresh ...).
    void execute(const QString& sql, const QVariantMap& params = {});

    // COPY table (columns) FROM STDIN in one transaction-like operation: all rows or none.
    // The producer is called with a row sink until it returns false; a null QVariant is NULL.
    using RowSink = std::function<void(const QVector<QVariant>& row)>;
    void copyIn(const QString& table, const QStringList& columns,
                const std::function<void(const RowSink&)>& producer);

    // Ends an on-demand use; called by Dataset once rows are fetched.
    void releaseOnDemand();

    PGconn* handle() const { return conn_; }

signals:
    void closed();

private:
    void closeIfChanged(bool changed);
    QByteArray conninfo() const;

    PGconn* conn_ = nullptr;
    QString host_;
    int port_ = 5432;
    QString database_;
    QString user_;
    QString password_;
    SslMode ssl_ = SslMode::Prefer;
    int connectTimeout_ = 15;
    bool onDemand_ = false;
};

// Wraps a value to be sent to the server exactly as the server wrote it (lossless keys:
// timestamps with microseconds, numerics).
struct RawText {
    QByteArray text;
};

} // namespace jov::db

Q_DECLARE_METATYPE(jov::db::RawText)

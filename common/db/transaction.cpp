#include "common/db/transaction.h"

namespace jov::db {

Transaction::Transaction(PgConnection& connection) : conn_(connection) {
    if (conn_.onDemand())
        throw DbError(QStringLiteral("A transaction needs a connection that stays open"));
    conn_.execute(QStringLiteral("begin"));
    session_ = conn_.session();
    open_ = true;
}

Transaction::~Transaction() {
    rollback();
}

bool Transaction::isActive() const {
    if (!open_ || !conn_.isConnected() || conn_.session() != session_)
        return false;
    const auto status = conn_.transactionStatus();
    return status == PgConnection::TransactionStatus::InTransaction ||
           status == PgConnection::TransactionStatus::InError;
}

void Transaction::commit() {
    if (!isActive())
        throw DbError(QStringLiteral("The transaction is no longer open"));
    // The server answers a commit of an aborted transaction by rolling it back, without an
    // error: said here, so that nothing written is never reported as written.
    if (conn_.transactionStatus() == PgConnection::TransactionStatus::InError) {
        rollback();
        throw DbError(QStringLiteral("The transaction failed and was rolled back"));
    }
    open_ = false;
    conn_.execute(QStringLiteral("commit"));
}

void Transaction::rollback() {
    if (!isActive()) {
        open_ = false;
        return;
    }
    open_ = false;
    try {
        conn_.execute(QStringLiteral("rollback"));
    } catch (const DbError&) {
        conn_.close(); // a session left inside the transaction would keep it open
    }
}

} // namespace jov::db

#pragma once

#include "common/db/pgconnection.h"

namespace jov::db {

// A transaction on one connection that is rolled back unless committed: begun by the
// constructor, ended by commit() or rollback(), rolled back by the destructor otherwise
// (whatever leaves the scope, an exception included). A rollback that fails closes the
// connection, so no session stays open inside the transaction. Statements run through the
// connection as usual.
//
//     jov::db::Transaction tx(*con);
//     con->exec(...);
//     tx.commit();
//
// Should the connection break meanwhile, the next statement would run in a new session,
// outside the transaction: isActive() says whether the session is still the one that began it.
class Transaction {
public:
    explicit Transaction(PgConnection& connection); // "begin"; throws what begin throws
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();   // throws when the commit fails (the server then rolled back)
    void rollback(); // never throws
    // Still inside this transaction: the same session, begun and not yet ended (a failed
    // statement leaves it aborted, which is active until it is ended).
    bool isActive() const;

private:
    PgConnection& conn_;
    quint64 session_ = 0;
    bool open_ = false;
};

} // namespace jov::db

#pragma once

#include "session/settings.h"
#include "tests/support/testdb.h"

namespace testdb {

// Deployment settings that point both connections of the data module at the test server:
// conJov at `companyDb`, the directory at `directoryDb` (when given).
inline jov::session::Settings sessionSettings(const QString& companyDb,
                                              const QString& directoryDb = {}) {
    jov::session::Settings s;
    s.server = env().host;
    s.port = env().port;
    s.database = companyDb;
    s.directoryHost = env().host;
    s.directoryPort = env().port;
    if (!directoryDb.isEmpty())
        s.directoryDatabase = directoryDb;
    s.user = env().user;
    s.password = env().password;
    return s;
}

} // namespace testdb

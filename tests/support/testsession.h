#pragma once

#include "session/settings.h"
#include "tests/support/testdb.h"

namespace testdb {

// Deployment settings that point both connections of the data module at the test server:
// conJov at `companyDb`, the directory at `directoryDb` (when given).
inline jov::session::Settings sessionSettings(const QString& companyDb,
                                              const QString& directoryDb = {}) {
    jov::session::Settings s;
    s.erp.host = s.directory.host = env().host;
    s.erp.port = s.directory.port = env().port;
    s.erp.database = companyDb;
    if (!directoryDb.isEmpty())
        s.directory.database = directoryDb;
    s.erp.user = s.directory.user = env().user;
    s.erp.password = s.directory.password = env().password;
    return s;
}

} // namespace testdb

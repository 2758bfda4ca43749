#pragma once

#include "session/settings.h"

#include <QtGlobal>

namespace bench {

// Deployment settings that point the data module at the benchmark server of scripts/bench (the
// directory connection takes the same user and password).
inline jov::session::Settings sessionSettingsFromEnvironment() {
    jov::session::Settings s;
    s.erp.host = qEnvironmentVariable("PGHOST");
    s.erp.port = qEnvironmentVariableIntValue("PGPORT");
    s.erp.database = qEnvironmentVariable("PGDATABASE");
    s.erp.user = s.directory.user = qEnvironmentVariable("PGUSER");
    s.erp.password = s.directory.password = qEnvironmentVariable("PGPASSWORD");
    return s;
}

} // namespace bench

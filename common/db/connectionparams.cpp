/*
 * Maps each SslMode to the keyword libpq uses for it, and back, through one table, kModes, so both
 * directions read the same pairs; parsing matches the keyword exactly, case included.
 */
#include "common/db/connectionparams.h"

namespace jov::db {

namespace {

struct ModeName {
    SslMode mode;
    const char* name;
};
constexpr ModeName kModes[] = {{SslMode::Disable, "disable"},
                               {SslMode::Prefer, "prefer"},
                               {SslMode::Require, "require"},
                               {SslMode::VerifyCa, "verify-ca"},
                               {SslMode::VerifyFull, "verify-full"}};

} // namespace

std::optional<SslMode> parseSslMode(const QString& name) {
    for (const ModeName& m : kModes)
        if (name == QLatin1String(m.name))
            return m.mode;
    return std::nullopt;
}

const char* sslModeName(SslMode mode) {
    for (const ModeName& m : kModes)
        if (m.mode == mode)
            return m.name;
    // A mode missing from the table falls back to "prefer", the ConnectionParams default.
    return "prefer";
}

} // namespace jov::db

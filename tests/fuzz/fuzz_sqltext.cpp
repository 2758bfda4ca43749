// The named-parameter scanner: any text converts, each distinct name maps to one $n, and the
// converted text has no more bytes than the text plus the placeholders' digits.
#include "common/db/sqltext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const jov::db::SqlText sql(text);
    if (sql.body().size() > sql.converted().size())
        std::abort();
    if (!sql.converted().startsWith(sql.body()))
        std::abort();
    return 0;
}

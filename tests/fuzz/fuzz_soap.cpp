// The report service's answers as the proxy reads them: any bytes end in a result or an error.
#include "reports/jovwebreport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)jov::reports::soap::readReturn(bytes);
    } catch (const jov::Error&) {
    }
    return 0;
}

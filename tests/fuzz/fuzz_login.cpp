// The remembered-login file as the login window reads it: any bytes give a row (maybe empty).
#include "session/frmloginb2b.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)TfrmLoginB2B::parseLoginFile(bytes);
    return 0;
}

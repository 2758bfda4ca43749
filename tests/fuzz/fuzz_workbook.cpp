// The workbook reader over any bytes. The first byte picks the name the bytes are read
// under (which tells CSV from the rest); the locale is fixed. Every outcome but a workbook
// or jov::Error is a finding, and so is a sheet past the limits.

#include "common/error.h"
#include "common/xlsx/reader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QLocale ro(QStringLiteral("ro_RO"));
    static const char* const names[] = {"fuzz.xlsx", "fuzz.ods", "fuzz.csv"};
    if (size == 0)
        return 0;
    const char* name = names[data[0] % 3];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        const jov::xlsx::Workbook wb = jov::xlsx::readWorkbookData(bytes, QLatin1String(name), ro);
        const auto& s = wb.sheet;
        if (s.rowCount() > jov::xlsx::kMaxRows || s.columnCount() > jov::xlsx::kMaxColumns)
            std::abort();
        // What the import window asks of a sheet.
        (void)wb.firstRowCellCount();
        for (int r = 0; r < s.rowCount() && r < 64; ++r)
            for (int c = 0; c < 4; ++c)
                (void)s.cell(r, c).size();
        (void)s.cell(s.lastRow(), s.rowCellCount(s.lastRow()) - 1);
    } catch (const jov::Error& e) {
        if (e.message().isEmpty())
            std::abort();
    }
    return 0;
}

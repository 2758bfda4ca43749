// The workbook reader over any bytes. The first byte picks the name the bytes are read
// under (which tells CSV from the rest); the locale is fixed. Every outcome but a workbook
// or jov::Error is a finding, and so is a sheet past the limits.
//
// Random bytes rarely get past a zip's checksums to the XML inside, so the mutator mostly
// edits packages part by part (package_mutator.h) and only sometimes the bytes as they are,
// which still reaches the zip layer and the CSV reader.

#include "package_mutator.h"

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

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    return jov::fuzz::mutatePackageInput(data, size, maxSize, seed, 1);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t maxOutSize, unsigned int seed) {
    return jov::fuzz::crossPackageInputs(data1, size1, data2, size2, out, maxOutSize, seed, 1);
}

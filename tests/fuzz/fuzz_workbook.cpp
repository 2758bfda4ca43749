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

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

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

namespace {

using jov::fuzz::Part;
using jov::fuzz::Rng;

// A part to edit: mostly one the reader reads.
Part* pickPart(std::vector<Part>& parts, Rng& rng) {
    std::vector<Part*> read;
    for (Part& p : parts)
        if (jov::fuzz::isReadPart(p.name))
            read.push_back(&p);
    if (read.empty() || rng() % 8 == 0)
        return &parts[rng() % parts.size()];
    return read[rng() % read.size()];
}

// libFuzzer's own mutations of a piece of `text`: a window around a random place, or all.
void mutateBytes(std::string& text, Rng& rng) {
    size_t begin = 0, length = text.size();
    if (text.size() > 64 && rng() % 4 != 0) {
        length = 16 + rng() % 48;
        begin = rng() % (text.size() - length);
        const size_t lt = text.rfind('<', begin);
        if (lt != std::string::npos && begin - lt < 64) {
            length += begin - lt;
            begin = lt;
        }
        length = std::min(length, text.size() - begin);
    }
    std::string piece = text.substr(begin, length);
    piece.resize(length * 2 + 64);
    piece.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(piece.data()), length, piece.size()));
    text.replace(begin, length, piece);
}

size_t store(const std::vector<Part>& parts, uint8_t* data, size_t maxSize) {
    const std::string packed = jov::fuzz::packPackage(parts);
    if (packed.empty() || packed.size() + 1 > maxSize)
        return 0;
    std::memcpy(data + 1, packed.data(), packed.size());
    return packed.size() + 1;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    Rng rng(seed);
    std::vector<Part> parts;
    if (size < 2 || rng() % 5 == 0 ||
        !jov::fuzz::unpackPackage(data + 1, size - 1, maxSize, parts) || parts.empty())
        return LLVMFuzzerMutate(data, size, maxSize);
    Part& part = *pickPart(parts, rng);
    const unsigned what = rng() % 16;
    if (what < 9) {
        if (!jov::fuzz::mutateMarkup(part.bytes, rng))
            mutateBytes(part.bytes, rng);
    } else if (what < 15) {
        mutateBytes(part.bytes, rng);
    } else if (parts.size() > 1) {
        parts.erase(parts.begin() + (&part - parts.data()));
    }
    const size_t n = store(parts, data, maxSize);
    return n ? n : LLVMFuzzerMutate(data, size, maxSize);
}

// Crossing two packages: an element of one of the other's parts goes into the same part of
// this one, or the whole part replaces this one's.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t maxOutSize, unsigned int seed) {
    Rng rng(seed);
    std::vector<Part> parts, others;
    if (size1 < 2 || size2 < 2 || maxOutSize < 2 ||
        !jov::fuzz::unpackPackage(data1 + 1, size1 - 1, maxOutSize, parts) ||
        !jov::fuzz::unpackPackage(data2 + 1, size2 - 1, maxOutSize, others) || parts.empty() ||
        others.empty())
        return 0;
    Part& part = *pickPart(parts, rng);
    const Part* other = nullptr;
    for (const Part& p : others)
        if (p.name == part.name)
            other = &p;
    if (!other)
        other = &others[rng() % others.size()];
    if (rng() % 4 == 0 || !jov::fuzz::spliceMarkup(part.bytes, other->bytes, rng))
        part.bytes = other->bytes;
    out[0] = data1[0];
    return store(parts, out, maxOutSize);
}

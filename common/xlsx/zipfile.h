#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include "common/xlsx/reader.h"

#include <memory>

struct zip;
struct zip_file;

namespace jov::xlsx::detail {

class ReadGuard;

// A zip package (.xlsx, .ods) read from memory. Every part is read a chunk at a time with
// bounds: a part whose declared size passes kMaxPartBytes, or does not fit what its
// compressed bytes can hold, is refused before it is unpacked; unpacking stops at the
// declared size, at the format's ratio to the compressed size (past kPartRatioFloor), and
// when the read's guard has seen kMaxUnpackedBytes of all parts. XmlPart stops at
// kMaxElementDensity elements per compressed byte (past kElementDensityFloor).
class ZipFile {
public:
    // Throws Failure (not a workbook) when the bytes are no zip package.
    ZipFile(const QByteArray& bytes, ReadGuard& guard);
    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    bool contains(const QString& name) const;
    ReadGuard& guard() const { return guard_; }
    // How many times its compressed size a part opened from now on may unpack to (the
    // format's; until it is known, the largest).
    void setPartRatio(qint64 ratio) { partRatio_ = ratio; }

private:
    friend class ZipPart;
    struct Zip;
    std::unique_ptr<Zip> zip_;
    ReadGuard& guard_;
    qint64 partRatio_ = kMaxOdsPartRatio;
};

// One part of a package, unpacked a chunk at a time.
class ZipPart {
public:
    // Throws Failure when the part is missing (named as missing) or too large.
    ZipPart(const ZipFile& zip, const QString& name);
    ~ZipPart();
    ZipPart(const ZipPart&) = delete;
    ZipPart& operator=(const ZipPart&) = delete;

    // The next bytes; empty at the end. Throws Failure when the part is damaged.
    QByteArray readChunk();
    const QString& name() const { return name_; }
    quint64 compressedSize() const { return compressed_; }

private:
    [[noreturn]] void tooDense() const;

    QString name_;
    ReadGuard& guard_;
    zip_file* file_ = nullptr;
    quint64 declared_ = 0;
    quint64 compressed_ = 0;
    quint64 read_ = 0;
    quint64 denseAt_ = 0; // past this many unpacked bytes the part is too dense
    qint64 ratio_ = 0;
};

// How many start tags of elements named `name` (with any namespace prefix) part `part`
// holds, counted on the bytes as they are unpacked, stopping once the count passes `limit`.
// Much faster than parsing: an oversized sheet is refused before it is parsed.
qint64 countStartTags(const ZipFile& zip, const QString& part, QByteArrayView name, qint64 limit);

// The XML of one part, read as it is unpacked. A malformed document, a DTD (no part of a
// workbook has one, and it would bring entity expansion) or a damaged part throws Failure
// naming the part and the place.
class XmlPart {
public:
    XmlPart(const ZipFile& zip, const QString& name);

    // The next token; EndDocument at the end. Each start tag counts for the read's guard.
    QXmlStreamReader::TokenType next();
    QXmlStreamReader& xml() { return xml_; }
    // The attribute `name` without a namespace prefix, or in namespace `ns`, of the current
    // start element.
    QStringView attr(QLatin1StringView name) const;
    QStringView attr(QLatin1StringView ns, QLatin1StringView name) const;
    [[noreturn]] void fail(const QString& reason) const;

private:
    const QXmlStreamAttributes& attributes() const;

    ZipPart part_;
    ReadGuard& guard_;
    QXmlStreamReader xml_;
    // Of the current start element, taken from the parser only when asked for: most
    // elements are never looked at.
    mutable QXmlStreamAttributes attrs_;
    mutable bool attrsRead_ = false;
    bool end_ = false;
    qint64 elements_ = 0, denseAt_ = 0; // start tags, and past how many the part is too dense
};

} // namespace jov::xlsx::detail

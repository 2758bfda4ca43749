/*
 * Opens a zip package held in memory with libzip and unpacks its parts a chunk at a time under
 * limits. ZipFile owns the archive and the copy of the bytes its source reads from. ZipPart checks
 * a part's sizes from the archive's directory before opening it, then on every readChunk counts
 * the unpacked bytes against them and reports them to the shared ReadGuard. countStartTags and
 * XmlPart both pull their bytes through a ZipPart, and XmlPart asks for a chunk only when its
 * parser runs out of data, so a part is unpacked only as far as parsing has got. Every refusal
 * goes through fail with the part's name and, where there is one, libzip's or the parser's error
 * text.
 */
#include "common/xlsx/zipfile.h"

#include "common/xlsx/reader_p.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace jov::xlsx::detail {

namespace {

// Deflate cannot make more than about 1032 bytes of one; a part that claims more lies.
constexpr quint64 kMaxRatio = 1100;
// Upper bound of one readChunk result, and so the step by which tag counting and XML parsing
// advance.
constexpr qint64 kChunk = 64 * 1024;

// Rounds up to whole mebibytes for messages: 0 bytes give 0, 1 byte gives 1, 1048577 bytes give 2.
QString megabytes(quint64 bytes) {
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

} // namespace

// bytes must live as long as archive, because the buffer source reads them in place and does not
// free them (its last argument is 0); zip_discard closes the archive without writing anything
// back.
struct ZipFile::Zip {
    QByteArray bytes; // the source reads from here
    zip_t* archive = nullptr;
    ~Zip() {
        if (archive)
            zip_discard(archive);
    }
};

ZipFile::ZipFile(const QByteArray& bytes, ReadGuard& guard)
    : zip_(std::make_unique<Zip>()), guard_(guard) {
    zip_->bytes = bytes;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zip_->bytes.constData(),
                                                    zip_uint64_t(zip_->bytes.size()), 0, &error);
    if (!source) {
        const QString detail = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(QStringLiteral("arhiva nu poate fi deschisa"), detail);
    }
    zip_->archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip_->archive) {
        const QString detail = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        // After a failed open the source still belongs to the caller and is freed here; after a
        // successful one the archive owns it and is released with Zip.
        zip_source_free(source);
        fail(QStringLiteral("arhiva este deteriorata"), detail);
    }
    zip_error_fini(&error);
}

ZipFile::~ZipFile() = default;

bool ZipFile::contains(const QString& name) const {
    return zip_name_locate(zip_->archive, name.toUtf8().constData(), 0) >= 0;
}

ZipPart::ZipPart(const ZipFile& zip, const QString& name) : name_(name), guard_(zip.guard()) {
    zip_t* archive = zip.zip_->archive;
    const zip_int64_t index = zip_name_locate(archive, name.toUtf8().constData(), 0);
    if (index < 0)
        fail(QStringLiteral("lipseste partea %1").arg(name));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        !(st.valid & ZIP_STAT_COMP_SIZE))
        fail(QStringLiteral("partea %1 este deteriorata").arg(name),
             QString::fromUtf8(zip_strerror(archive)));
    if (st.size > quint64(kMaxPartBytes))
        fail(QStringLiteral("partea %1 ar ocupa %2 MB despachetata, peste limita de %3 MB")
                 .arg(name, megabytes(st.size), megabytes(quint64(kMaxPartBytes))));
    // Only parts declaring over 1 MiB are tested. Example: 2,200,000 declared bytes from 1,000
    // compressed bytes give 2,200,000 / 1100 = 2000, more than 1,000, so the part is refused.
    if (st.size > (1 << 20) && st.size / kMaxRatio > st.comp_size)
        fail(QStringLiteral("partea %1 declara %2 MB din %3 octeti comprimati, ceea ce nu se "
                            "poate")
                 .arg(name, megabytes(st.size), QString::number(st.comp_size)));
    declared_ = st.size;
    compressed_ = st.comp_size;
    // Copied when the part is opened, so setPartRatio affects only parts opened after it.
    ratio_ = zip.partRatio_;
    // For 10,000 compressed bytes and a ratio of 100 this is 1,000,000 unpacked bytes, unless
    // kPartRatioFloor is larger, so a small part may always unpack to at least the floor.
    denseAt_ = std::max<quint64>(quint64(kPartRatioFloor), st.comp_size * quint64(ratio_));
    file_ = zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (!file_)
        fail(QStringLiteral("partea %1 nu poate fi despachetata").arg(name),
             QString::fromUtf8(zip_strerror(archive)));
}

ZipPart::~ZipPart() {
    if (file_)
        zip_fclose(file_);
}

QByteArray ZipPart::readChunk() {
    // One byte past the declared size shows a part that holds more than it says.
    const quint64 want = std::min<quint64>(kChunk, declared_ - read_ + 1);
    QByteArray chunk(qsizetype(want), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(file_, chunk.data(), want);
    if (n < 0)
        fail(QStringLiteral("partea %1 este deteriorata").arg(name_),
             QString::fromUtf8(zip_file_strerror(file_)));
    read_ += quint64(n);
    if (read_ > declared_)
        fail(QStringLiteral("partea %1 este mai mare decat declara arhiva").arg(name_));
    if (read_ > denseAt_)
        tooDense();
    guard_.unpacked(n);
    chunk.truncate(qsizetype(n));
    return chunk;
}

void ZipPart::tooDense() const {
    fail(QStringLiteral("partea %1 s-ar despacheta in peste %2 MB din %3 octeti comprimati, "
                        "de peste %4 de ori cat ocupa comprimata")
             .arg(name_, megabytes(denseAt_), QString::number(compressed_),
                  QString::number(ratio_)));
}

// Matches '<', an optional prefix of up to 32 name characters and ':', then name followed by
// whitespace, '>' or '/'. For "row", "<x:row r=" and "<row>" count while "<rows>" and "</row>" do
// not; the result can be limit + 1 when the loop stops early.
qint64 countStartTags(const ZipFile& zip, const QString& part, QByteArrayView name, qint64 limit) {
    constexpr qsizetype kTail = 48; // a tag's start: '<', a prefix, the name and what follows
    ZipPart reader(zip, part);
    QByteArray data;
    qint64 count = 0;
    for (bool end = false; !end && count <= limit;) {
        const QByteArray chunk = reader.readChunk();
        end = chunk.isEmpty();
        data += chunk;
        // Except at the end, the last kTail bytes stay unscanned for the next round, so a tag
        // split between two chunks is seen whole; with fewer than kTail bytes buffered, stop is
        // negative and nothing is scanned.
        const qsizetype stop = end ? data.size() : data.size() - kTail;
        qsizetype i = 0;
        for (; i < stop; ++i) {
            const void* lt = std::memchr(data.constData() + i, '<', size_t(stop - i));
            if (!lt) {
                i = stop;
                break;
            }
            i = static_cast<const char*>(lt) - data.constData();
            qsizetype j = i + 1;
            // an optional prefix
            qsizetype k = j;
            while (k < data.size() && k - j < 32 &&
                   (std::isalnum(static_cast<unsigned char>(data[k])) || data[k] == '_' ||
                    data[k] == '-' || data[k] == '.'))
                ++k;
            if (k < data.size() && data[k] == ':')
                j = k + 1;
            // A byte must follow the name, so a name ending the very last byte of the part is not
            // counted.
            if (QByteArrayView(data).sliced(j).startsWith(name) && j + name.size() < data.size()) {
                const char after = data[j + name.size()];
                if (after == ' ' || after == '>' || after == '/' || after == '\t' ||
                    after == '\n' || after == '\r')
                    ++count;
            }
        }
        data.remove(0, std::min(i, data.size()));
    }
    return count;
}

XmlPart::XmlPart(const ZipFile& zip, const QString& name)
    : part_(zip, name), guard_(zip.guard()),
      denseAt_(std::max<qint64>(kElementDensityFloor,
                                qint64(part_.compressedSize()) * kMaxElementDensity)) {
    xml_.setNamespaceProcessing(true);
}

QXmlStreamReader::TokenType XmlPart::next() {
    for (;;) {
        // The reader starts with no data, so the first call returns Invalid with a premature-end
        // error and pulls in the first chunk below.
        const auto token = xml_.readNext();
        if (token == QXmlStreamReader::DTD)
            fail(QStringLiteral("contine o declaratie DTD, care nu are ce cauta intr-un "
                                "registru de calcul"));
        // Every token drops the cached attributes, so attributes() reads them afresh for the next
        // start element.
        attrsRead_ = false;
        if (token == QXmlStreamReader::StartElement) {
            guard_.element();
            if (++elements_ > denseAt_)
                fail(QStringLiteral("are peste %1 de elemente XML din %2 octeti comprimati, de "
                                    "peste %3 ori cate incap intr-un registru de calcul")
                         .arg(QString::number(denseAt_), QString::number(part_.compressedSize()),
                              QString::number(kMaxElementDensity)));
        }
        if (token != QXmlStreamReader::Invalid)
            return token;
        // Running out of buffered bytes is no error while the part has more: the next chunk is
        // added and the token read again; an empty chunk means the part ended mid-document.
        if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !end_) {
            const QByteArray chunk = part_.readChunk();
            if (chunk.isEmpty())
                end_ = true;
            else
                xml_.addData(chunk);
            if (end_)
                fail(QStringLiteral("se termina inainte de sfarsitul documentului XML"));
            continue;
        }
        fail(QStringLiteral("nu este XML valid"));
    }
}

const QXmlStreamAttributes& XmlPart::attributes() const {
    if (!attrsRead_) {
        attrs_ = xml_.attributes();
        attrsRead_ = true;
    }
    return attrs_;
}

QStringView XmlPart::attr(QLatin1StringView name) const {
    for (const auto& a : attributes())
        if (a.namespaceUri().isEmpty() && a.name() == name)
            return a.value();
    return {};
}

QStringView XmlPart::attr(QLatin1StringView ns, QLatin1StringView name) const {
    for (const auto& a : attributes())
        if (a.name() == name && a.namespaceUri() == ns)
            return a.value();
    return {};
}

void XmlPart::fail(const QString& reason) const {
    // A premature end only means the part stopped early, which reason already says, so the
    // parser's text is added only for real syntax errors.
    const bool xmlError =
        xml_.hasError() && xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError;
    detail::fail(QStringLiteral("partea %1 %2 (linia %3, coloana %4)")
                     .arg(part_.name(), reason, QString::number(xml_.lineNumber()),
                          QString::number(xml_.columnNumber())),
                 xmlError ? xml_.errorString() : QString());
}

} // namespace jov::xlsx::detail

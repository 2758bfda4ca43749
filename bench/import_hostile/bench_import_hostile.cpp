// The workbook reader over hostile inputs, beside reading a normal workbook of the import.
//
//   bench_import_hostile [--work DIR] NORMAL FILE...
//
// Each file is read in a child process of its own (bench_import_hostile --one FILE), which
// reports its wall time, its processor time (user and system) and its peak resident memory
// (getrusage), so that one input's memory is not counted for the next. NORMAL, a workbook as
// the import reads it every day, is the reference: each hostile input prints its figures,
// their ratios to the reference's, and whether it stayed within 2 s and 200 MB. The time
// judged is the processor time: the machines that run this are shared, and the wall time
// also counts the time other programs had the processor. Exits non-zero when one did not.
//
// With --work, the bench also makes (once, into DIR) the inputs that are too large to keep:
// small packages that unpack to 32 MB and 250 MB of empty elements, 17 million cells in
// reverse row order and 250 MB of shared strings; a 200 MB CSV of one line and one of 10
// million rows; and a genuine sheet of 1,048,576 rows of a barcode and a quantity, saved as
// the most verbose spreadsheet program saves it, whose time and memory are printed too.

#include "common/error.h"
#include "common/xlsx/reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>
#include <zip.h>

#include <cstdio>
#include <functional>

namespace {

constexpr double kMaxSeconds = 2.0;
constexpr double kMaxMegabytes = 200.0;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Child: reads the file; prints "wall-seconds cpu-seconds megabytes outcome".
int readOne(const QString& path) {
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    QString outcome;
    try {
        const jov::xlsx::Workbook wb = jov::xlsx::readWorkbook(path);
        outcome = QStringLiteral("read %1 rows").arg(wb.sheet.rowCount());
    } catch (const jov::Error& e) {
        outcome = QStringLiteral("refused: ") + e.message().section(QLatin1Char('\n'), 0, 0);
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %.3f %.1f %s\n", seconds, cpu, double(usage.ru_maxrss) / 1024.0,
                qPrintable(outcome));
    return 0;
}

struct Figures {
    double seconds = 0, cpu = 0, megabytes = 0;
    QString outcome;
    bool ok = false;
};

Figures measure(const QString& self, const QString& path) {
    QProcess child;
    child.start(self, {QStringLiteral("--one"), path});
    Figures f;
    if (!child.waitForFinished(600000)) {
        child.kill();
        child.waitForFinished();
        f.outcome = QStringLiteral("did not finish within 600 s");
        return f;
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    f.seconds = out.section(QLatin1Char(' '), 0, 0).toDouble(&f.ok);
    f.cpu = out.section(QLatin1Char(' '), 1, 1).toDouble();
    f.megabytes = out.section(QLatin1Char(' '), 2, 2).toDouble();
    f.outcome = out.section(QLatin1Char(' '), 3);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        f.ok = false;
        f.outcome = QStringLiteral("child failed: ") +
                    QString::fromUtf8(child.readAllStandardError()).left(200);
    }
    return f;
}

// --- the inputs made here ------------------------------------------------------------------

// Appends the next piece of a part to `out`; false once the part is complete.
using Generator = std::function<bool(QByteArray& out)>;

// A zip source that deflates what a generator makes, a piece at a time, so that a part of
// hundreds of megabytes never needs to be in memory whole.
struct GeneratedSource {
    Generator make;
    Generator fresh; // the generator as it was, for a second pass
    QByteArray pending;
    qsizetype at = 0;
    bool done = false;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<GeneratedSource*>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            self->make = self->fresh;
            self->pending.clear();
            self->at = 0;
            self->done = false;
            return 0;
        case ZIP_SOURCE_READ: {
            while (!self->done && self->pending.size() - self->at < qsizetype(len)) {
                self->pending.remove(0, self->at);
                self->at = 0;
                self->done = !self->make(self->pending);
            }
            const qsizetype n =
                std::min<qsizetype>(qsizetype(len), self->pending.size() - self->at);
            std::memcpy(data, self->pending.constData() + self->at, size_t(n));
            self->at += n;
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return 2 * sizeof(int);
        case ZIP_SOURCE_FREE:
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return -1;
        }
    }
};

// A generator of `head`, then `count` pieces made by `piece` (given their index), then `tail`.
Generator pieces(QByteArray head, qint64 count, std::function<void(qint64, QByteArray&)> piece,
                 QByteArray tail) {
    qint64 next = -1;
    return [=](QByteArray& out) mutable {
        if (next < 0) {
            out += head;
            next = 0;
            return true;
        }
        const qint64 end = std::min(count, next + 4096);
        for (; next < end; ++next)
            piece(next, out);
        if (next < count)
            return true;
        out += tail;
        return false;
    };
}

Generator text(const QByteArray& text) {
    return pieces(text, 0, [](qint64, QByteArray&) {}, {});
}

bool writePackage(const QString& path, const QList<std::pair<const char*, Generator>>& parts) {
    int error = 0;
    const QString temp = path + QStringLiteral(".part");
    QFile::remove(temp);
    zip_t* z = zip_open(QFile::encodeName(temp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    for (const auto& [name, make] : parts) {
        auto* state = new GeneratedSource{make, make, {}, 0, false};
        zip_source_t* s = zip_source_function(z, &GeneratedSource::callback, state);
        if (!s || zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(z);
            return false;
        }
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        return false;
    }
    return QFile::rename(temp, path);
}

const QByteArray kMainNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// An .xlsx of one sheet "Foaie1" whose sheet and shared strings the generators make.
bool writeXlsx(const QString& path, Generator sheet, Generator strings) {
    const QByteArray pkgRels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    return writePackage(
        path,
        {{"[Content_Types].xml",
          text("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
               "Extension=\"rels\" ContentType=\"application/"
               "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
               "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
               "ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
               "PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/><Override "
               "PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>")},
         {"_rels/.rels", text(pkgRels + "<Relationship Id=\"rId1\" Type=\"" + kRel +
                              "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")},
         {"xl/workbook.xml",
          text("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook " +
               kMainNs + " xmlns:r=\"" + kRel +
               "\"><sheets><sheet name=\"Foaie1\" sheetId=\"1\" state=\"visible\" "
               "r:id=\"rId2\"/></sheets></workbook>")},
         {"xl/_rels/workbook.xml.rels",
          text(pkgRels + "<Relationship Id=\"rId2\" Type=\"" + kRel +
               "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId3\" Type=\"" +
               kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>")},
         {"xl/sharedStrings.xml", std::move(strings)},
         {"xl/worksheets/sheet1.xml", std::move(sheet)}});
}

const QByteArray kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

Generator sheetOf(qint64 count, std::function<void(qint64, QByteArray&)> row) {
    return pieces(kXmlHead + "<worksheet " + kMainNs + "><sheetData>", count, std::move(row),
                  "</sheetData></worksheet>");
}

Generator stringsOf(qint64 count, std::function<void(qint64, QByteArray&)> item) {
    return pieces(kXmlHead + "<sst " + kMainNs + ">", count, std::move(item), "</sst>");
}

void headerStrings(qint64 i, QByteArray& out) {
    out += i == 0 ? "<si><t>cod_bare</t></si>" : "<si><t>cantitate</t></si>";
}

void headerRow(qint64, QByteArray& out) {
    out += "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>";
}

// Empty elements inside the sheet's data, and no cell.
bool emptyElements(const QString& path, qint64 bytes) {
    return writeXlsx(path, sheetOf(bytes / 4, [](qint64, QByteArray& out) { out += "<x/>"; }),
                     stringsOf(2, headerStrings));
}

// 17 million cells in reverse row order: 1,040 rows of 16,384 cells each, the last row
// first, the cells without a reference (the shortest cell with a value), so that the part
// stays under the size a part may declare.
bool reverseCells(const QString& path) {
    constexpr qint64 kRows = 1040;
    return writeXlsx(path,
                     sheetOf(kRows * jov::xlsx::kMaxColumns,
                             [](qint64 i, QByteArray& out) {
                                 const qint64 col = i % jov::xlsx::kMaxColumns;
                                 if (col == 0) {
                                     if (i > 0)
                                         out += "</row>";
                                     out += "<row r=\"" +
                                            QByteArray::number(kRows - i / jov::xlsx::kMaxColumns) +
                                            "\">";
                                 }
                                 out += "<c><v>1</v></c>";
                                 if (i + 1 == kRows * jov::xlsx::kMaxColumns)
                                     out += "</row>";
                             }),
                     stringsOf(2, headerStrings));
}

// 250 MB of shared strings (all the same barcode) behind a sheet of one header row.
bool sharedStrings(const QString& path) {
    const QByteArray item = "<si><t>5940000000017</t></si>";
    return writeXlsx(
        path, sheetOf(1, headerRow),
        stringsOf((250LL << 20) / item.size(), [item](qint64, QByteArray& out) { out += item; }));
}

// 1,048,576 rows of a distinct barcode (text) and a quantity, with the attributes that the
// most verbose spreadsheet program writes on every row and cell.
bool genuine(const QString& path) {
    const qint64 rows = jov::xlsx::kMaxRows;
    auto sheet = pieces(
        kXmlHead + "<worksheet " + kMainNs + " xmlns:r=\"" + kRel +
            "\"><sheetPr filterMode=\"false\"><pageSetUpPr fitToPage=\"false\"/></sheetPr>"
            "<dimension ref=\"A1:B1048576\"/><sheetFormatPr defaultColWidth=\"10.08203125\" "
            "defaultRowHeight=\"12.8\" zeroHeight=\"false\" outlineLevelRow=\"0\" "
            "outlineLevelCol=\"0\"></sheetFormatPr><sheetData>",
        rows,
        [](qint64 i, QByteArray& out) {
            const QByteArray r = QByteArray::number(i + 1);
            out += "<row r=\"" + r +
                   "\" customFormat=\"false\" ht=\"12.8\" hidden=\"false\" customHeight=\"false\" "
                   "outlineLevel=\"0\" collapsed=\"false\"><c r=\"A" +
                   r + "\" s=\"0\" t=\"s\"><v>" + QByteArray::number(i == 0 ? 0 : i + 1) +
                   "</v></c><c r=\"B" + r + "\" s=\"0\" t=\"" + (i == 0 ? "s" : "n") + "\"><v>" +
                   QByteArray::number(i == 0 ? 1 : 1 + (i * 7919) % 50) + "</v></c></row>";
        },
        "</sheetData></worksheet>");
    auto strings = stringsOf(rows + 1, [](qint64 i, QByteArray& out) {
        if (i < 2)
            return headerStrings(i, out);
        out += "<si><t xml:space=\"preserve\">" + QByteArray::number(5940000000000LL + i) +
               "</t></si>";
    });
    return writeXlsx(path, std::move(sheet), std::move(strings));
}

bool writeFile(const QString& path, qint64 count, const QByteArray& piece) {
    QFile f(path + QStringLiteral(".part"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    for (int i = 0; i < 4096; ++i)
        block += piece;
    for (qint64 i = 0; i < count; i += 4096)
        if (f.write(i + 4096 <= count ? block : piece.repeated(count - i)) < 0)
            return false;
    f.close();
    QFile::remove(path);
    return f.rename(path);
}

struct Made {
    QString path;
    bool genuine;
};

// Makes the inputs that are not there yet; empty when one cannot be made.
QList<Made> makeInputs(const QString& dir) {
    QDir().mkpath(dir);
    const auto at = [&dir](const char* name) { return QDir(dir).filePath(QLatin1String(name)); };
    const QList<std::tuple<const char*, std::function<bool(const QString&)>, bool>> inputs{
        {"empty_elements_32mb.xlsx", [](const QString& p) { return emptyElements(p, 32LL << 20); },
         false},
        {"empty_elements_250mb.xlsx",
         [](const QString& p) { return emptyElements(p, 250LL << 20); }, false},
        {"cells_17m_reverse_rows.xlsx", reverseCells, false},
        {"shared_strings_250mb.xlsx", sharedStrings, false},
        {"one_line_200mb.csv",
         [](const QString& p) { return writeFile(p, (200LL << 20) / 14, "5940000000017;"); },
         false},
        {"rows_10m.csv", [](const QString& p) { return writeFile(p, 10000000, "1;1\n"); }, false},
        {"genuine_1048576_rows.xlsx", genuine, true},
    };
    QList<Made> made;
    for (const auto& [name, make, isGenuine] : inputs) {
        if (!QFile::exists(at(name)) && !make(at(name))) {
            std::fprintf(stderr, "bench_import_hostile: cannot make %s\n", name);
            return {};
        }
        made.append({at(name), isGenuine});
    }
    return made;
}

void printLine(const QString& name, const Figures& f, const Figures& normal, const char* verdict) {
    std::printf("%-34s %8.3f %8.3f %6.2f %9.1f %6.2f  %s%s\n", qPrintable(name), f.seconds, f.cpu,
                f.cpu / std::max(normal.cpu, 1e-6), f.megabytes,
                f.megabytes / std::max(normal.megabytes, 1e-6), verdict,
                qPrintable(f.outcome.left(150)));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--one"))
        return readOne(args[1]);
    QList<Made> made;
    if (args.size() >= 2 && args[0] == QLatin1String("--work")) {
        made = makeInputs(args[1]);
        if (made.isEmpty())
            return 1;
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_import_hostile [--work DIR] NORMAL FILE...\n");
        return 2;
    }
    const QString self = app.applicationFilePath();
    // The reference: the best of three reads of the normal workbook.
    Figures normal;
    for (int i = 0; i < 3; ++i) {
        const Figures f = measure(self, args[0]);
        if (!f.ok) {
            std::fprintf(stderr, "bench_import_hostile: %s: %s\n", qPrintable(args[0]),
                         qPrintable(f.outcome));
            return 1;
        }
        if (i == 0 || f.cpu < normal.cpu)
            normal = f;
    }
    std::printf("reference (normal import workbook) %s: %.3f s, %.3f s of processor, %.1f MB "
                "peak; %s\n",
                qPrintable(QFileInfo(args[0]).fileName()), normal.seconds, normal.cpu,
                normal.megabytes, qPrintable(normal.outcome));
    std::printf("%-34s %8s %8s %6s %9s %6s  %s\n", "input", "wall s", "cpu s", "x ref", "MB peak",
                "x ref", "outcome");
    QList<Made> inputs;
    for (const QString& path : args.mid(1))
        inputs.append({path, false});
    inputs += made;
    int status = 0;
    for (const Made& input : inputs) {
        const Figures f = measure(self, input.path);
        const QString name = QFileInfo(input.path).fileName();
        if (input.genuine) {
            printLine(name, f, normal, f.ok ? "genuine, no limit: " : "FAILED: ");
            if (!f.ok || !f.outcome.startsWith(QLatin1String("read ")))
                status = 1;
            continue;
        }
        const bool within = f.ok && f.cpu <= kMaxSeconds && f.megabytes <= kMaxMegabytes;
        if (!within)
            status = 1;
        printLine(name, f, normal, within ? "" : "OVER THE LIMIT (2 s, 200 MB): ");
    }
    std::printf("limits: each hostile input within %.0f s of processor time and %.0f MB of peak "
                "memory: %s\n",
                kMaxSeconds, kMaxMegabytes, status == 0 ? "yes" : "NO");
    return status;
}

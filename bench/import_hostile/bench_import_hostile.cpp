// The workbook reader over hostile inputs, beside reading a normal workbook of the import.
//
//   bench_import_hostile NORMAL FILE...
//
// Each file is read in a child process of its own (bench_import_hostile --one FILE), which
// reports its wall time and its peak resident memory (getrusage), so that one input's memory
// is not counted for the next. NORMAL, a workbook as the import reads it every day, is the
// reference: each hostile input prints its time and memory, their ratios to the reference's,
// and whether it stayed within 2 s and 200 MB. Exits non-zero when one did not.

#include "common/error.h"
#include "common/xlsx/reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr double kMaxSeconds = 2.0;
constexpr double kMaxMegabytes = 200.0;

// Child: reads the file; prints "seconds megabytes outcome".
int readOne(const QString& path) {
    QElapsedTimer t;
    t.start();
    QString outcome;
    try {
        const jov::xlsx::Workbook wb = jov::xlsx::readWorkbook(path);
        outcome = QStringLiteral("read %1 rows").arg(wb.sheet.rowCount());
    } catch (const jov::Error& e) {
        outcome = QStringLiteral("refused: ") + e.message().section(QLatin1Char('\n'), 0, 0);
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %.1f %s\n", seconds, double(usage.ru_maxrss) / 1024.0, qPrintable(outcome));
    return 0;
}

struct Figures {
    double seconds = 0, megabytes = 0;
    QString outcome;
    bool ok = false;
};

Figures measure(const QString& self, const QString& path) {
    QProcess child;
    child.start(self, {QStringLiteral("--one"), path});
    Figures f;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        f.outcome = QStringLiteral("did not finish within 60 s");
        return f;
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    f.seconds = out.section(QLatin1Char(' '), 0, 0).toDouble(&f.ok);
    f.megabytes = out.section(QLatin1Char(' '), 1, 1).toDouble();
    f.outcome = out.section(QLatin1Char(' '), 2);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        f.ok = false;
        f.outcome = QStringLiteral("child failed: ") +
                    QString::fromUtf8(child.readAllStandardError()).left(200);
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--one"))
        return readOne(args[1]);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_import_hostile NORMAL FILE...\n");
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
        if (i == 0 || f.seconds < normal.seconds)
            normal = f;
    }
    std::printf("reference (normal import workbook) %s: %.3f s, %.1f MB peak; %s\n",
                qPrintable(QFileInfo(args[0]).fileName()), normal.seconds, normal.megabytes,
                qPrintable(normal.outcome));
    std::printf("%-34s %8s %6s %9s %6s  %s\n", "input", "s", "x ref", "MB peak", "x ref",
                "outcome");
    int status = 0;
    for (const QString& path : args.mid(1)) {
        const Figures f = measure(self, path);
        const bool within = f.ok && f.seconds <= kMaxSeconds && f.megabytes <= kMaxMegabytes;
        if (!within)
            status = 1;
        std::printf(
            "%-34s %8.3f %6.2f %9.1f %6.2f  %s%s\n", qPrintable(QFileInfo(path).fileName()),
            f.seconds, f.seconds / std::max(normal.seconds, 1e-6), f.megabytes,
            f.megabytes / std::max(normal.megabytes, 1e-6),
            within ? "" : "OVER THE LIMIT (2 s, 200 MB): ", qPrintable(f.outcome.left(110)));
    }
    std::printf("limits: each hostile input within %.0f s and %.0f MB of peak memory: %s\n",
                kMaxSeconds, kMaxMegabytes, status == 0 ? "yes" : "NO");
    return status;
}

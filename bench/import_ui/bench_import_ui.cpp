// How long the import window stops answering while it reads a workbook.
//
//   bench_import_ui FILE...
//
// A shown window repaints itself from a 5 ms timer; the longest gap between two of its turns
// while a file is read is how long the window was frozen. Each file is read twice: as the
// window read it before (jov::xlsx::readWorkbook on the window's thread: the reference, its
// gap is the whole read) and as "Importa fisier Excel" reads it now
// (TfrmImportCmdcPoz::BackgroundRead: a worker thread, the wait window on the window's
// thread). The read is the window's own code; it needs no database. Prints per file the
// read's time, both longest gaps and their ratio, against the target of at most 100 ms with
// the worker; exits non-zero when a file misses it.

#include "common/error.h"
#include "common/xlsx/reader.h"
#include "orders/frmimportcmdcpoz.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr double kTargetMs = 100.0;
constexpr int kProbeMs = 5;

// Repaints itself every kProbeMs and keeps the longest time between two turns of the event
// loop while measuring.
class Probe : public QWidget {
public:
    Probe() {
        resize(300, 200);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }
    void begin() {
        longest_ = longestAt_ = 0;
        clock_.start();
        last_ = 0;
        measuring_ = true;
        timer_.start(kProbeMs);
    }
    double longestAt() const { return longestAt_; } // when it began, from begin()
    double end() {                                  // the longest gap, counting the one still open
        tick();
        measuring_ = false;
        timer_.stop();
        return longest_;
    }

private:
    void tick() {
        if (!measuring_)
            return;
        const double now = double(clock_.nsecsElapsed()) / 1e6;
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestAt_ = last_;
        }
        last_ = now;
        update();
    }

    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0, longest_ = 0, longestAt_ = 0;
    bool measuring_ = false;
};

struct Figures {
    double readMs = 0, gapMs = 0, gapAtMs = 0;
    QString outcome;
};

// Runs `read` from the event loop, the probe turning meanwhile.
Figures measure(Probe& probe, const std::function<jov::xlsx::Workbook()>& read) {
    Figures f;
    QEventLoop loop;
    QTimer::singleShot(20, &loop, [&] {
        std::optional<jov::xlsx::Workbook> wb;
        QElapsedTimer t;
        probe.begin();
        t.start();
        try {
            wb.emplace(read());
            f.outcome = QStringLiteral("read %1 rows").arg(wb->sheet.rowCount());
        } catch (const jov::Error& e) {
            f.outcome = QStringLiteral("refused: ") + e.message().section(QLatin1Char('\n'), 0, 0);
        }
        f.readMs = double(t.nsecsElapsed()) / 1e6;
        f.gapMs = probe.end();
        f.gapAtMs = probe.longestAt();
        wb.reset(); // the sheet is freed outside the measured read
        loop.quit();
    });
    loop.exec();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform warns each time the wait window is shown; nothing to act on.
    static QtMessageHandler standard = nullptr;
    standard = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& m) {
            if (m.contains(QLatin1String("propagateSizeHints")))
                return;
            if (standard)
                standard(type, context, m);
            else
                std::fprintf(stderr, "%s\n", qPrintable(m));
        });
    QApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: bench_import_ui FILE...\n");
        return 2;
    }
    Probe probe;
    probe.show();
    probe.activateWindow();
    const QLocale locale = QLocale::system();

    std::printf("longest gap between two turns of the window's event loop while it reads "
                "(target with the worker: <= %.0f ms)\n",
                kTargetMs);
    std::printf("%-22s %10s %12s %15s %8s %7s  %s\n", "input", "read ms", "gap ref ms",
                "gap worker ms", "x ref", "target", "outcome");
    int status = 0;
    for (const QString& path : files) {
        const Figures ref = measure(probe, [&] { return jov::xlsx::readWorkbook(path, locale); });
        const Figures bg = measure(probe, [&] {
            TfrmImportCmdcPoz::BackgroundRead read(path, locale);
            return read.wait();
        });
        const bool met = bg.gapMs <= kTargetMs;
        if (!met)
            status = 1;
        std::printf("%-22s %10.0f %12.1f %6.1f (@%5.0f) %8.3f %7s  %s\n",
                    qPrintable(QFileInfo(path).fileName()), bg.readMs, ref.gapMs, bg.gapMs,
                    bg.gapAtMs, bg.gapMs / std::max(ref.gapMs, 1e-6), met ? "met" : "MISSED",
                    qPrintable(bg.outcome.left(90)));
        std::fflush(stdout);
    }
    std::printf("every input within %.0f ms: %s\n", kTargetMs, status == 0 ? "yes" : "NO");
    return status;
}

// The order line import end to end (read the workbook, load it, validate it, show it) against
// psql loading the same rows as CSV with \copy plus one UPDATE ... FROM articol.
//
//   bench_import WORKDIR
//
// The server comes from PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE (a company database
// with articles). The 20,000-row workbook is made by LibreOffice from barcodes of that
// database (a few invented ones among them) and kept in WORKDIR for the next run. Prints the
// median of several runs of each side and their ratio.

#include "bench/benchenv.h"
#include "bench/importbench.h"
#include "bench/workbook.h"
#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "common/grid/datagrid.h"
#include "common/ui/scriptedinteraction.h"
#include "common/xlsx/reader.h"
#include "orders/frmimportcmdcpoz.h"
#include "session/dmcon.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::die;
using bench::median;
using bench::runPsql;

constexpr int kRows = 20000;
constexpr int kRuns = 5;

} // namespace

int main(int argc, char** argv) {
    bench::setUpProcess();
    QApplication app(argc, argv);
    bench::figuresWithPoint();
    if (argc < 2)
        die(QStringLiteral("usage: bench_import WORKDIR"));
    const QDir work = bench::workFolder(argv[1]);

    try {
        bench::ImportSession session;
        const QString xlsx = work.filePath(QStringLiteral("import_20k.xlsx"));
        const QString csv = work.filePath(QStringLiteral("import_20k.csv"));
        bench::keepWorkbook(bench::barcodes(*dmCon->conJov, kRows), xlsx,
                            work.filePath(QStringLiteral("import_20k.key")));
        bench::writeCsv(xlsx, csv);

        session.openWindow();
        jov::ui::ScriptedInteraction& ui = session.ui;

        const QString ddl = QString::fromUtf8(TfrmImportCmdcPoz::kDropTempSql) +
                            QStringLiteral("; ") +
                            QString::fromUtf8(TfrmImportCmdcPoz::kCreateTempSql);
        const QStringList reference{
            QStringLiteral("-c"),
            ddl,
            QStringLiteral("-c"),
            QStringLiteral(
                "\\copy temp_import_b2b_cmdc_poz (cod_bare, q) from '%1' with (format csv, header)")
                .arg(csv),
            QStringLiteral("-c"),
            QStringLiteral(
                "update temp_import_b2b_cmdc_poz t set articol = a.articol from articol a "
                "where a.cod_bare = t.cod_bare")};
        const QStringList startOnly{QStringLiteral("-c"), QStringLiteral("select 1")};

        std::vector<double> imports, psqls, starts;
        for (int run = 0; run <= kRuns; ++run) { // run 0 warms both up
            ui.openChoices << xlsx;
            QElapsedTimer t;
            t.start();
            frmImportCmdcPoz->btnImpFisier->click();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (!ui.errors.isEmpty())
                die(ui.errors.join(QLatin1Char('\n')));
            if (frmImportCmdcPoz->dsTempImportB2B->rowCount() != kRows)
                die(QStringLiteral("%1 rows imported")
                        .arg(frmImportCmdcPoz->dsTempImportB2B->rowCount()));
            const double ref = runPsql(reference);
            const double start = runPsql(startOnly);
            if (run > 0) {
                imports.push_back(ms);
                psqls.push_back(ref);
                starts.push_back(start);
            }
        }
        const double imp = median(imports), ref = median(psqls), start = median(starts);
        const double net = std::max(ref - start, 1.0);
        std::printf("import_20k: %.1fx psql \\copy+update (import %.0f ms; psql %.0f ms, of which "
                    "%.0f ms start-up and connection, left out)\n",
                    imp / net, imp, ref, start);
    } catch (const jov::Error& e) {
        die(e.message());
    }
    return 0;
}

// paste_lines_5000: the import window taking 5,000 order lines pasted as text (the text a
// spreadsheet program puts on the clipboard for a copied range: a header, tabs, decimal
// commas) against the same 5,000 lines as a workbook, both end to end (read, load, validate,
// show). The two are run in turn, several times; the medians and their ratio are printed.
//
//   bench_paste WORKDIR
//
// The server comes from PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE (a company database
// with articles). The workbook is made by LibreOffice from barcodes of that database (a few
// invented ones among them) and kept in WORKDIR for the next run; the pasted text is its cells
// as the reader shows them, which is what the spreadsheet program copies.

#include "bench/benchenv.h"
#include "bench/importbench.h"
#include "bench/workbook.h"
#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "common/ui/scriptedinteraction.h"
#include "common/xlsx/reader.h"
#include "orders/frmimportcmdcpoz.h"
#include "session/dmcon.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using bench::die;
using bench::median;

constexpr int kRows = 5000;
constexpr int kRuns = 7;

// The rows of the temporary table, to see that both ways end the same.
QByteArray tableDigest() {
    const jov::db::PgResult r = dmCon->conJov->exec(QStringLiteral(
        "select coalesce(md5(string_agg(concat_ws('|', cod_bare, q, articol, "
        "cant, err), E'\\n' order by cod_bare)), '') from temp_import_b2b_cmdc_poz"));
    return QByteArray(r.value(0, 0));
}

} // namespace

int main(int argc, char** argv) {
    bench::setUpProcess();
    QApplication app(argc, argv);
    bench::figuresWithPoint();
    if (argc < 2)
        die(QStringLiteral("usage: bench_paste WORKDIR"));
    const QDir work = bench::workFolder(argv[1]);

    try {
        bench::ImportSession session;
        const QString xlsx = work.filePath(QStringLiteral("paste_5000.xlsx"));
        bench::keepWorkbook(bench::barcodes(*dmCon->conJov, kRows), xlsx,
                            work.filePath(QStringLiteral("paste_5000.key")));
        // The copied range: every row of the sheet, header included, cells as shown.
        QString text;
        {
            const jov::xlsx::Workbook wb = jov::xlsx::readWorkbook(xlsx);
            for (int r = 0; r <= wb.sheet.lastRow(); ++r)
                text += wb.sheet.cell(r, 0) + QLatin1Char('\t') + wb.sheet.cell(r, 1) +
                        QLatin1Char('\n');
        }

        session.openWindow();
        jov::ui::ScriptedInteraction& ui = session.ui;

        auto check = [&](const char* way) {
            if (!ui.errors.isEmpty())
                die(QString::fromLatin1(way) + QStringLiteral(": ") +
                    ui.errors.join(QLatin1Char('\n')));
            if (frmImportCmdcPoz->dsTempImportB2B->rowCount() != kRows)
                die(QStringLiteral("%1: %2 rows imported")
                        .arg(QLatin1String(way))
                        .arg(frmImportCmdcPoz->dsTempImportB2B->rowCount()));
            ui.messages.clear();
        };
        std::vector<double> pastes, workbooks;
        QByteArray pasted, read;
        for (int run = 0; run <= kRuns; ++run) { // run 0 warms both up
            ui.openChoices << xlsx;
            QElapsedTimer t;
            t.start();
            frmImportCmdcPoz->btnImpFisier->click();
            const double wbMs = double(t.nsecsElapsed()) / 1e6;
            check("workbook");
            read = tableDigest();

            QGuiApplication::clipboard()->setText(text); // the copy, in the other program
            t.start();
            frmImportCmdcPoz->btnLipeste->click();
            const double pasteMs = double(t.nsecsElapsed()) / 1e6;
            check("paste");
            pasted = tableDigest();
            if (pasted != read)
                die(QStringLiteral("the paste and the workbook left different rows"));
            if (run > 0) {
                workbooks.push_back(wbMs);
                pastes.push_back(pasteMs);
            }
        }
        const double p = median(pastes), w = median(workbooks);
        std::printf("paste_lines_5000: %.2fx the same lines as a workbook through the import "
                    "(paste %.0f ms; workbook %.0f ms; medians of %d runs)\n",
                    p / w, p, w, kRuns);
    } catch (const jov::Error& e) {
        die(e.message());
    }
    return 0;
}

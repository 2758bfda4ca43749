// The lines of an order on the large demo scale:
//
//   bench_orders import WORKDIR PARTNER RUNS   order_lines_import_{500,2000,5000}
//   bench_orders refresh PARTNER RUNS          order_lines_refresh_5000
//
// import: from choosing the workbook in the import window to the lines shown in the order
// (read, load, validate, copy into a new order, lines re-read and the grid updated), against
// psql doing the same work on a warm session: \copy of the rows into a temporary table plus
// one insert ... select into the order (psql's process start measured alone and left out).
// The 5,000-line order of the last run is kept for refresh.
// refresh: re-reading the lines of that order through the screen's own query (run.sh
// analyzes the tables first), against the bare join of those lines with articol on the same
// connection, and against the screen's statement itself sent bare (the client's own cost).
// It also prints the floor of any price: the bare join plus the one look-up of each line's
// article that a price per line needs (no price computed), against the bare join; and the
// fair floor of the screen's statement, the same with the statement's own value columns.
//
// The server comes from PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE. Prints each run of
// both sides, then the ratio of the medians.

#include "bench/benchenv.h"
#include "bench/sessionenv.h"
#include "bench/workbook.h"
#include "common/db/dataset.h"
#include "common/db/pgconnection.h"
#include "common/grid/datagrid.h"
#include "common/ui/scriptedinteraction.h"
#include "orders/frmcomenzi.h"
#include "orders/frmimportcmdcpoz.h"
#include "session/dmcon.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using jov::db::Dataset;
using jov::db::RawText;

namespace {

using bench::die;
using bench::joined;
using bench::median;
using bench::runPsql;

QVariant orderKey() {
    Dataset* o = frmComenzi->dsCmd;
    return QVariant::fromValue(
        RawText{o->rawText(o->currentRow(), o->fieldIndex(QStringLiteral("data_crono")))});
}

// A new order through the orders grid's insert, made current.
QVariant newOrder() {
    frmComenzi->dsCmd->append();
    return orderKey();
}

void deleteOrder(const QVariant& key) {
    dmCon->conJov->execute(QStringLiteral("delete from b2b_cmd where data_crono = :d"),
                           {{QStringLiteral("d"), key}});
}

// Barcodes of articles the partner has a price for, each the barcode of that article alone.
QStringList barcodes(const QString& partner, int n) {
    const jov::db::PgResult r = dmCon->conJov->exec(
        QStringLiteral("select a.cod_bare\n"
                       "from articol a\n"
                       "join (select cod_bare from articol where cod_bare is not null\n"
                       "      group by cod_bare having count(*) = 1) u using (cod_bare)\n"
                       "join view_pret_politica_pret_client_gr p on p.articol = a.articol\n"
                       "where p.partener = :p\n"
                       "order by md5(a.articol)\n"
                       "limit :n"),
        {{QStringLiteral("p"), partner}, {QStringLiteral("n"), n}});
    QStringList codes;
    for (int i = 0; i < r.rows(); ++i)
        codes << QString::fromUtf8(r.value(i, 0));
    if (codes.size() != n)
        die(QStringLiteral("only %1 priced barcodes for %2").arg(codes.size()).arg(partner));
    return codes;
}

// The workbook of n lines in work, made again only when its barcodes change.
QString workbook(const QDir& work, const QString& partner, int n) {
    const QStringList codes = barcodes(partner, n);
    const QString xlsx = work.filePath(QStringLiteral("order_lines_%1.xlsx").arg(n));
    const QByteArray key =
        QCryptographicHash::hash(codes.join('\n').toUtf8(), QCryptographicHash::Sha256).toHex();
    QFile keyFile(work.filePath(QStringLiteral("order_lines_%1.key").arg(n)));
    const bool current =
        QFile::exists(xlsx) && keyFile.open(QIODevice::ReadOnly) && keyFile.readAll() == key;
    keyFile.close();
    if (!current) {
        bench::makeWorkbook(codes, xlsx);
        if (keyFile.open(QIODevice::WriteOnly))
            keyFile.write(key);
    }
    return xlsx;
}

// The import button of the orders screen, the workbook chosen in the import window and the
// window closed: the time from the choice to the lines shown.
// *window: the part spent in the import window (read, load, validate, show).
double importInto(jov::ui::ScriptedInteraction& ui, const QString& xlsx, double* window) {
    QElapsedTimer t;
    QTimer::singleShot(0, frmImportCmdcPoz, [&] {
        ui.openChoices << xlsx;
        t.start();
        frmImportCmdcPoz->btnImpFisier->click();
        *window = double(t.nsecsElapsed()) / 1e6;
        frmImportCmdcPoz->accept();
    });
    frmComenzi->btnImpCmdcPoz->click();
    QCoreApplication::processEvents();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!ui.errors.isEmpty() || !ui.messages.isEmpty())
        die((ui.errors + ui.messages).join(QLatin1Char('\n')));
    return ms;
}

void importBench(const QDir& work, const QString& partner, int runs) {
    jov::ui::ScriptedInteraction ui;
    jov::ui::Interaction::setInstance(&ui);
    for (const int n : {500, 2000, 5000}) {
        const QString xlsx = workbook(work, partner, n);
        const QString csv = work.filePath(QStringLiteral("order_lines_%1.csv").arg(n));
        bench::writeCsv(xlsx, csv);

        std::vector<double> ours, windows, psqls, starts;
        QVariant kept;
        for (int run = 0; run <= runs; ++run) { // run 0 warms both up
            const QVariant key = newOrder();
            double window = 0;
            const double ms = importInto(ui, xlsx, &window);
            if (frmComenzi->dsCmdPoz->rowCount() != n || frmComenzi->cxGrid2->recordCount() != n)
                die(QStringLiteral("%1 of %2 lines shown")
                        .arg(frmComenzi->dsCmdPoz->rowCount())
                        .arg(n));

            const QVariant ref = newOrder();
            const QString refKey = QString::fromUtf8(ref.value<RawText>().text);
            const QStringList reference{
                QStringLiteral("-c"),
                QStringLiteral("create temp table t (cod_bare text, q text)"),
                QStringLiteral("-c"),
                QStringLiteral("\\copy t from '%1' with (format csv, header)").arg(csv),
                QStringLiteral("-c"),
                QStringLiteral("insert into b2b_cmd_poz (data_crono, articol, cant)\n"
                               "select '%1', a.articol, replace(t.q, ',', '.')::double "
                               "precision\n"
                               "from t join articol a on a.cod_bare = t.cod_bare")
                    .arg(refKey)};
            const double p = runPsql(reference);
            const double start = runPsql({QStringLiteral("-c"), QStringLiteral("select 1")});
            deleteOrder(ref);
            if (run > 0) {
                ours.push_back(ms);
                windows.push_back(window);
                psqls.push_back(p);
                starts.push_back(start);
            }
            if (n == 5000 && run == runs)
                kept = key; // the order refresh reads
            else
                deleteOrder(key);
            frmComenzi->dsCmd->refresh();
        }
        const double o = median(ours), p = median(psqls), s = median(starts);
        const double net = std::max(p - s, 1.0);
        std::printf("ours: %s ms (in the import window %s ms)\npsql: %s ms (start-up %s ms)\n",
                    qPrintable(joined(ours, 0)), qPrintable(joined(windows, 0)),
                    qPrintable(joined(psqls, 0)), qPrintable(joined(starts, 0)));
        std::printf("order_lines_import_%d: %.2fx psql \\copy+insert (median %.0f ms vs %.0f ms, "
                    "psql's %.0f ms start-up left out; %d runs)\n",
                    n, o / net, o, net, s, runs);
        std::fflush(stdout);
    }
    jov::ui::Interaction::setInstance(nullptr);
}

void refreshBench(const QString& partner, int runs) {
    // The partner's order with the most lines is the one import kept.
    const jov::db::PgResult r = dmCon->conJov->exec(
        QStringLiteral("select l.data_crono::text, count(*) from b2b_cmd_poz l\n"
                       "join b2b_cmd c using (data_crono) where c.partener = :p\n"
                       "group by 1 order by 2 desc limit 1"),
        {{QStringLiteral("p"), partner}});
    if (r.rows() != 1)
        die(QStringLiteral("no order with lines: run import first"));
    const QByteArray key = r.value(0, 0);
    const int lines = QByteArray(r.value(0, 1)).toInt();
    Dataset* orders = frmComenzi->dsCmd;
    const int row = orders->locate(QStringLiteral("data_crono"), QVariant::fromValue(RawText{key}));
    if (row < 0)
        die(QStringLiteral("the order is not listed"));
    orders->setCurrentRow(row);
    Dataset* poz = frmComenzi->dsCmdPoz;
    if (poz->rowCount() != lines)
        die(QStringLiteral("%1 of %2 lines").arg(poz->rowCount()).arg(lines));

    const jov::db::SqlText bare(QStringLiteral(
        "select b2b_cmd_poz.*, articol.proc_tva, articol.um\n"
        "from b2b_cmd_poz left outer join articol on b2b_cmd_poz.articol = articol.articol\n"
        "where b2b_cmd_poz.data_crono = :data_crono\n"
        "order by b2b_cmd_poz.articol"));
    // The bare join plus one look-up of each line's article, as a price view makes it per
    // line; offset 0 keeps the planner from making it a second join with the whole table.
    const jov::db::SqlText floor(QStringLiteral(
        "select b2b_cmd_poz.*, a.moneda, articol.proc_tva, articol.um\n"
        "from b2b_cmd_poz left join lateral (select a.moneda from articol a\n"
        "                                    where a.articol = b2b_cmd_poz.articol\n"
        "                                    offset 0) a on true\n"
        "                 left outer join articol on b2b_cmd_poz.articol = articol.articol\n"
        "where b2b_cmd_poz.data_crono = :data_crono\n"
        "order by b2b_cmd_poz.articol"));
    // The fair floor of the screen's statement: the statement itself, its value columns and
    // their roundings included, with the price view swapped for the one look-up of each line's
    // article, which stands a list price in for the dealer's price. What it leaves out is
    // exactly what the price view adds.
    const QString screen = QString::fromUtf8(TfrmComenzi::kCmdPozSql);
    static const QRegularExpression priceView(QStringLiteral(
        R"(left outer join \(select \*\s+from view_pret_politica_pret_client_gr)"
        R"(\s+where partener = :pPartener\s+\) as a on b2b_cmd_poz\.articol = a\.articol)"));
    if (!priceView.match(screen).hasMatch())
        die(QStringLiteral("the screen's statement no longer joins the price view as expected"));
    const jov::db::SqlText pricedFloor(QString(screen).replace(
        priceView,
        QStringLiteral("left join lateral (select a.moneda,\n"
                       "                          coalesce(a.pret_vanz_mon, a.pret_vanz_lei)"
                       " as pret_pp_mon\n"
                       "                   from articol a\n"
                       "                   where a.articol = b2b_cmd_poz.articol\n"
                       "                   offset 0) a on true")));
    const QVariantMap params{{QStringLiteral("data_crono"), QVariant::fromValue(RawText{key})},
                             {QStringLiteral("pPartener"), partner}};
    // The plan the screen's query gets: prices per line, or the whole price view.
    const jov::db::PgResult plan = dmCon->conJov->exec(
        jov::db::SqlText(QStringLiteral("explain ") + QString::fromUtf8(TfrmComenzi::kCmdPozSql)),
        params);
    bool wholeView = false;
    for (int i = 0; i < plan.rows(); ++i)
        wholeView |= QByteArray(plan.value(i, 0)).contains("Seq Scan on articol a ");

    // The screen's own statement, sent bare on the same connection: the server's pricing
    // without the client's reading and showing of the rows.
    const jov::db::SqlText same(QString::fromUtf8(TfrmComenzi::kCmdPozSql));
    std::vector<double> ours, refs, sames, floors, pricedFloors;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer t;
        t.start();
        poz->refresh();
        QCoreApplication::processEvents();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        const jov::db::PgResult b = dmCon->conJov->exec(bare, params);
        const double ref = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        const jov::db::PgResult s = dmCon->conJov->exec(same, params);
        const double sameMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        const jov::db::PgResult f = dmCon->conJov->exec(floor, params);
        const double floorMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        const jov::db::PgResult pf = dmCon->conJov->exec(pricedFloor, params);
        const double pricedFloorMs = double(t.nsecsElapsed()) / 1e6;
        if (b.rows() != lines || s.rows() != lines || f.rows() != lines || pf.rows() != lines ||
            poz->rowCount() != lines)
            die(QStringLiteral("lines differ"));
        if (run > 0) {
            ours.push_back(ms);
            refs.push_back(ref);
            sames.push_back(sameMs);
            floors.push_back(floorMs);
            pricedFloors.push_back(pricedFloorMs);
        }
    }
    const double o = median(ours), b = median(refs), m = median(sames), fl = median(floors),
                 pf = median(pricedFloors);
    std::printf("ours: %s ms\nbare: %s ms\nsame statement bare: %s ms\n",
                qPrintable(joined(ours, 0)), qPrintable(joined(refs, 0)),
                qPrintable(joined(sames, 0)));
    std::printf("order_lines_refresh_%d: %.2fx the bare join with articol (median %.1f ms vs "
                "%.1f ms, %d runs; plan prices %s)\n",
                lines, o / b, o, b, runs, wholeView ? "the whole price view" : "each line alone");
    std::printf("order_lines_refresh_%d_floor: %.2fx the bare join for the bare join plus one "
                "look-up of each line's article, no price (median %.1f ms vs %.1f ms)\n",
                lines, fl / b, fl, b);
    std::printf("order_lines_refresh_%d_priced_floor: %.2fx the bare join for the screen's "
                "statement with its value columns, the price view swapped for one look-up of "
                "each line's article (median %.1f ms vs %.1f ms)\n",
                lines, pf / b, pf, b);
    std::printf("order_lines_refresh_%d_same_statement: %.2fx the screen's statement sent bare on "
                "libpq (median %.1f ms vs %.1f ms)\n",
                lines, o / m, o, m);
}

} // namespace

// Only failures reach the output: the figures stay readable.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

int main(int argc, char** argv) {
    qInstallMessageHandler(quietMessages);
    qputenv("LC_ALL", "ro_RO.UTF-8"); // quantities with a decimal comma, as dealers have them
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::figuresWithPoint();
    const QStringList args = app.arguments();
    const bool import = args.size() == 5 && args[1] == QLatin1String("import");
    const bool refresh = args.size() == 4 && args[1] == QLatin1String("refresh");
    if (!import && !refresh)
        die(QStringLiteral(
            "usage: bench_orders import WORKDIR PARTNER RUNS | refresh PARTNER RUNS"));
    const QString partner = args[import ? 3 : 2];
    const int runs = args[import ? 4 : 3].toInt();

    const jov::session::Settings s = bench::sessionSettingsFromEnvironment();
    try {
        dmCon = new TdmCon(s);
        dmCon->glLoggedIn = true;
        dmCon->glPartener = partner;
        dmCon->glUserExt = QStringLiteral("bench");
        frmComenzi = new TfrmComenzi;
        frmImportCmdcPoz = new TfrmImportCmdcPoz;
        frmComenzi->show();
        QCoreApplication::processEvents();
        if (import) {
            const QDir work(args[2]);
            QDir().mkpath(work.path());
            importBench(work, partner, runs);
        } else {
            refreshBench(partner, runs);
        }
        delete frmImportCmdcPoz;
        delete frmComenzi;
        delete dmCon;
    } catch (const jov::Error& e) {
        die(e.message());
    }
    return 0;
}

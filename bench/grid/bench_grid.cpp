// The grid's figures, each as a ratio to a reference measured in the same process run:
//
//   bench_grid model [runs]   1,000,000 rows of bench_grid_rows: a filter typed key by key, a
//                             sort by a text and by a number column, the footer sums, against
//                             Qt's stock QSortFilterProxyModel doing the same over a plain
//                             table model that holds the same rows already converted; and the
//                             time of one cell at 1,000,000 rows against 1,000 rows.
//   bench_grid ours [runs]    the grid's side of "model" alone, each step timed (for profiling).
//   bench_grid export [runs]  100,000 rows exported to .xlsx by the grid, against a bare
//                             libxlsxwriter loop writing the same cells from the same dataset,
//                             and against LibreOffice headless converting the same rows from CSV.
//
// Connection from the libpq environment (PGHOST, PGPORT, PGUSER, PGPASSWORD, PGDATABASE,
// PGSSLMODE) as scripts/bench sets it. Every figure is the median of the runs.

#include "bench/benchenv.h"
#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/grid/gridexport.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>
#include <xlsxwriter.h>

using jov::db::Dataset;
using jov::db::PgConnection;
using jov::grid::DatasetModel;

namespace {

using bench::median;

double millis(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// The reference: the same rows, converted once, held the way a plain Qt model holds them.
class PlainModel : public QAbstractTableModel {
public:
    std::vector<QString> articol, grupa;
    std::vector<double> cant, val;
    std::vector<QDate> day;

    explicit PlainModel(const Dataset& d) {
        const int n = d.rowCount();
        for (int r = 0; r < n; ++r) {
            articol.push_back(d.value(r, 1).toString());
            grupa.push_back(d.value(r, 2).toString());
            cant.push_back(d.value(r, 3).toDouble());
            val.push_back(d.value(r, 4).toDouble());
            day.push_back(d.value(r, 5).toDate());
        }
    }
    int rowCount(const QModelIndex& p = {}) const override {
        return p.isValid() ? 0 : int(articol.size());
    }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        const size_t r = size_t(i.row());
        switch (i.column()) {
        case 0:
            return articol[r];
        case 1:
            return grupa[r];
        case 2:
            return cant[r];
        case 3:
            return val[r];
        default:
            return day[r];
        }
    }
};

// The grid's model over the dataset, with the same five columns (model column = plain column).
std::unique_ptr<DatasetModel> gridModel(Dataset* d) {
    auto m = std::make_unique<DatasetModel>();
    for (const char* f : {"articol", "grupa", "cant", "val", "data_doc"}) {
        jov::grid::ColumnDef s;
        s.field = QString::fromLatin1(f);
        m->addColumn(s);
    }
    m->setDataset(d);
    return m;
}

void report(const char* name, const std::vector<double>& ours, const std::vector<double>& ref,
            const char* against) {
    const double o = median(ours), r = median(ref);
    std::printf("%s: %.3fx %s (median %.1f ms vs %.1f ms, %zu runs)\n", name, o / r, against, o, r,
                ours.size());
    std::fflush(stdout);
}

// The grid's side alone, for a profiler: the operations of modelBench, timed one by one.
int oursOnly(PgConnection& c, int runs) {
    Dataset d(&c);
    d.setSql(QStringLiteral("select id, articol, grupa, cant, val, data_doc from bench_grid_rows "
                            "order by id"));
    d.open();
    for (int run = 0; run < runs; ++run) {
        auto m = gridModel(&d);
        std::printf("first key %.1f ms\n",
                    millis([&] { m->setFilterText(0, QStringLiteral("1")); }));
        std::printf("next key %.1f ms\n",
                    millis([&] { m->setFilterText(0, QStringLiteral("12")); }));
        std::printf("cold sums %.1f ms\n", millis([&] {
                        for (int col : {2, 3})
                            m->updateColumn(col,
                                            [](jov::grid::ColumnDef& s) { s.footerSum = true; });
                    }));
        std::printf("warm key %.1f ms\n",
                    millis([&] { m->setFilterText(0, QStringLiteral("1")); }));
        auto s = gridModel(&d);
        std::printf("text sort %.1f ms\n", millis([&] { s->sort(0, Qt::AscendingOrder); }));
        std::printf("number sort %.1f ms\n", millis([&] { s->sort(3, Qt::DescendingOrder); }));
        std::printf("resort %.1f ms\n", millis([&] { s->sort(0, Qt::DescendingOrder); }));
    }
    return 0;
}

int modelBench(PgConnection& c, int runs) {
    Dataset d(&c);
    d.setSql(QStringLiteral("select id, articol, grupa, cant, val, data_doc from bench_grid_rows "
                            "order by id"));
    d.open();
    std::fprintf(stderr, "rows: %d\n", d.rowCount());
    PlainModel plain(d);
    const QString typed = QStringLiteral("12345");

    std::vector<double> oursFirst, refFirst, oursKey, refKey, oursTyping, refTyping;
    std::vector<double> oursSortText, refSortText, oursSortNum, refSortNum, oursSum, refSum;
    std::vector<double> oursSumCold, refSumCold;
    size_t agree = 0;
    for (int run = 0; run < runs; ++run) {
        // --- filter, typed key by key on the article column; every model fresh (cold keys) ---
        auto m = gridModel(&d);
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&plain);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
        proxy.setFilterKeyColumn(0);
        proxy.rowCount(); // the mapping a view would have made when it was shown
        double oursTotal = 0, refTotal = 0;
        for (int k = 1; k <= typed.size(); ++k) {
            const QString text = typed.left(k);
            const double o = millis([&] { m->setFilterText(0, text); });
            // The proxy's faster path for each key. The first: its mapping dropped, then made
            // again in one pass by the count (with the mapping kept, as an attached view keeps
            // it, the stock proxy removes the rows range by range: minutes at 1M rows). The
            // next ones: the mapping kept, which narrows faster than making it again.
            const double r = millis([&] {
                if (k == 1)
                    proxy.invalidate();
                proxy.setFilterFixedString(text);
                proxy.rowCount();
            });
            (k == 1 ? oursFirst : oursKey).push_back(o);
            (k == 1 ? refFirst : refKey).push_back(r);
            oursTotal += o;
            refTotal += r;
            agree += size_t(m->recordCount() == proxy.rowCount());
        }
        oursTyping.push_back(oursTotal);
        refTyping.push_back(refTotal);

        // --- footer sums of two number columns over the rows that pass "1" ---
        m->setFilterText(0, QStringLiteral("1"));
        proxy.invalidate();
        proxy.setFilterFixedString(QStringLiteral("1"));
        proxy.rowCount();
        double refTotals[2] = {0, 0};
        // What a Qt developer writes for a footer: the accepted rows mapped to the source
        // once each, the plain columns' values added (no QVariant per cell).
        auto proxySums = [&] {
            refTotals[0] = refTotals[1] = 0;
            const int n = proxy.rowCount();
            for (int r = 0; r < n; ++r) {
                const size_t src = size_t(proxy.mapToSource(proxy.index(r, 0)).row());
                refTotals[0] += plain.cant[src];
                refTotals[1] += plain.val[src];
            }
        };
        // Cold: the first footer after opening. The grid parses the two columns from libpq's
        // text; the reference converts them from the same dataset (what filling its model
        // costs) and adds up through the proxy. Both read the same two million cells of the
        // result, and the second to run finds part of them in the cache: the order
        // alternates from run to run.
        auto oursCold = [&] {
            for (int col : {2, 3})
                m->updateColumn(col, [](jov::grid::ColumnDef& s) {
                    s.footerSum = true;
                    s.footerFormat = QStringLiteral("#,##0.00");
                });
        };
        auto refCold = [&] {
            for (int r = 0; r < d.rowCount(); ++r) {
                plain.cant[size_t(r)] = d.value(r, 3).toDouble();
                plain.val[size_t(r)] = d.value(r, 4).toDouble();
            }
            proxySums();
        };
        if (run % 2 == 0) {
            oursSumCold.push_back(millis(oursCold));
            refSumCold.push_back(millis(refCold));
        } else {
            refSumCold.push_back(millis(refCold));
            oursSumCold.push_back(millis(oursCold));
        }
        // Warm: what every keystroke recomputes once the keys are made.
        oursSum.push_back(millis([&] {
            for (int col : {2, 3})
                m->updateColumn(col, [](jov::grid::ColumnDef&) {});
        }));
        refSum.push_back(millis(proxySums));
        agree += size_t(std::abs(m->footerSum(3) - refTotals[1]) < 1e-3 * std::abs(refTotals[1]));

        // --- sorting all rows (no filter): a text column, then a number column, cold keys ---
        auto s = gridModel(&d);
        QSortFilterProxyModel sproxy;
        sproxy.setSourceModel(&plain);
        sproxy.setSortCaseSensitivity(Qt::CaseInsensitive);
        sproxy.rowCount();
        oursSortText.push_back(millis([&] { s->sort(0, Qt::AscendingOrder); }));
        refSortText.push_back(millis([&] {
            sproxy.sort(0, Qt::AscendingOrder);
            sproxy.rowCount();
        }));
        agree += size_t(s->displayText(0, 0) == sproxy.index(0, 0).data().toString());
        oursSortNum.push_back(millis([&] { s->sort(3, Qt::DescendingOrder); }));
        refSortNum.push_back(millis([&] {
            sproxy.sort(3, Qt::DescendingOrder);
            sproxy.rowCount();
        }));
    }
    report("grid_filter_1M_first_key", oursFirst, refFirst, "QSortFilterProxyModel");
    report("grid_filter_1M_next_key", oursKey, refKey, "QSortFilterProxyModel");
    report("grid_filter_1M_typing_5_keys", oursTyping, refTyping, "QSortFilterProxyModel");
    report("grid_sort_1M_text", oursSortText, refSortText, "QSortFilterProxyModel");
    report("grid_sort_1M_number", oursSortNum, refSortNum, "QSortFilterProxyModel");
    report("grid_footer_sums_1M", oursSum, refSum, "QSortFilterProxyModel rows");
    report("grid_footer_sums_1M_cold", oursSumCold, refSumCold,
           "converting the columns and QSortFilterProxyModel rows");
    std::fprintf(stderr, "checks agreeing with the reference: %zu of %d\n", agree,
                 runs * (int(typed.size()) + 2));

    // --- one cell: constant time whatever the row count (sorted and filtered index) ---
    Dataset small(&c);
    small.setSql(QStringLiteral("select id, articol, grupa, cant, val, data_doc from "
                                "bench_grid_rows where id <= 1000 order by id"));
    small.open();
    auto big = gridModel(&d);
    auto little = gridModel(&small);
    big->sort(0, Qt::AscendingOrder);
    little->sort(0, Qt::AscendingOrder);
    big->setGroupColumns({1});
    little->setGroupColumns({1});
    big->setAllExpanded(true);
    little->setAllExpanded(true);
    // Scrolling reads a screenful: 40 rows from a random place, every column.
    std::vector<double> cellBig, cellSmall;
    const int pages = 5000, page = 40;
    for (int run = 0; run < runs; ++run) {
        for (auto* pair : {&cellBig, &cellSmall}) {
            DatasetModel* m = pair == &cellBig ? big.get() : little.get();
            QRandomGenerator rng(42);
            const int rows = m->rowCount();
            qint64 chars = 0;
            pair->push_back(millis([&] {
                                for (int i = 0; i < pages; ++i) {
                                    const int top = int(rng.bounded(rows - page));
                                    for (int r = top; r < top + page; ++r)
                                        for (int c = 0; c < 5; ++c)
                                            chars += m->data(m->index(r, c)).toString().size();
                                }
                            }) *
                            1e3 / (pages * page * 5));
            if (chars < 0)
                std::printf("?");
        }
    }
    const double b = median(cellBig), l = median(cellSmall);
    std::printf("grid_cell_1M: %.2fx the same cells at 1,000 rows (median %.3f us vs %.3f us "
                "per cell, screenfuls at random places, grouped and sorted, %d runs)\n",
                b / l, b, l, runs);
    return 0;
}

// --- export
// ------------------------------------------------------------------------------------------

// Parses "YYYY-MM-DD" into a spreadsheet serial.
double serialOf(const char* p) {
    const QDate d(std::atoi(p), std::atoi(p + 5), std::atoi(p + 8));
    return double(QDate(1899, 12, 30).daysTo(d));
}

// What the grid writes, written by hand: header, then per row a string, a string, two numbers
// with their formats and a date with its format, then the two sums.
void bareLoop(const Dataset& d, const QString& path) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook* wb = workbook_new_opt(name.constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format* qty = workbook_add_format(wb);
    format_set_num_format(qty, "#,##0.##");
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    lxw_format* day = workbook_add_format(wb);
    format_set_num_format(day, "dd.mm.yyyy");
    const char* headers[] = {"articol", "grupa", "cant", "val", "data_doc"};
    for (int c = 0; c < 5; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), headers[c], bold);
    const int n = d.rowCount();
    double sums[2] = {0, 0};
    for (int r = 0; r < n; ++r) {
        const lxw_row_t row = lxw_row_t(r + 1);
        worksheet_write_string(ws, row, 0, d.rawData(r, 1), nullptr);
        worksheet_write_string(ws, row, 1, d.rawData(r, 2), nullptr);
        const double a = std::strtod(d.rawData(r, 3), nullptr);
        const double b = std::strtod(d.rawData(r, 4), nullptr);
        sums[0] += a;
        sums[1] += b;
        worksheet_write_number(ws, row, 2, a, nullptr);
        worksheet_write_number(ws, row, 3, b, money);
        worksheet_write_number(ws, row, 4, serialOf(d.rawData(r, 5)), day);
    }
    worksheet_write_number(ws, lxw_row_t(n + 1), 2, sums[0], qty);
    worksheet_write_number(ws, lxw_row_t(n + 1), 3, sums[1], money);
    workbook_close(wb);
}

int exportBench(PgConnection& c, int runs) {
    Dataset d(&c);
    d.setSql(QStringLiteral("select id, articol, grupa, cant, val, data_doc from bench_grid_rows "
                            "where id <= 100000 order by id"));
    d.open();
    std::fprintf(stderr, "rows: %d\n", d.rowCount());
    jov::grid::DataGrid grid;
    grid.addColumn(QStringLiteral("articol"));
    grid.addColumn(QStringLiteral("grupa"));
    grid.addColumn(QStringLiteral("cant")).footerSum(QStringLiteral("#,##0.##"));
    grid.addColumn(QStringLiteral("val")).format(QStringLiteral("#,##0.00")).footerSum();
    grid.addColumn(QStringLiteral("data_doc")).format(QStringLiteral("dd.MM.yyyy"));
    grid.setDataset(&d);

    QTemporaryDir dir;
    // The same rows as CSV for LibreOffice (written once, not timed).
    const QString csv = dir.filePath(QStringLiteral("rows.csv"));
    {
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("articol,grupa,cant,val,data_doc\n");
        for (int r = 0; r < d.rowCount(); ++r)
            f.write(QByteArray(d.rawData(r, 1)) + ',' + d.rawData(r, 2) + ',' + d.rawData(r, 3) +
                    ',' + d.rawData(r, 4) + ',' + d.rawData(r, 5) + '\n');
    }
    const QString profile =
        QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("lo"));
    auto libreOffice = [&] {
        QProcess lo;
        lo.start(QStringLiteral("soffice"),
                 {profile, QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                  QStringLiteral("xlsx"), QStringLiteral("--outdir"), dir.filePath("lo-out"), csv});
        lo.waitForFinished(600000);
        return lo.exitCode() == 0 && QFile::exists(dir.filePath("lo-out/rows.xlsx"));
    };
    if (!libreOffice()) { // the first start makes the profile: not timed
        std::fprintf(stderr, "bench_grid: LibreOffice did not convert the CSV\n");
        return 1;
    }

    std::vector<double> ours, bare, lo;
    for (int run = 0; run < runs; ++run) {
        ours.push_back(millis([&] { jov::grid::exportGrid(&grid, dir.filePath("grid.xlsx")); }));
        bare.push_back(millis([&] { bareLoop(d, dir.filePath("bare.xlsx")); }));
        if (run < qMax(3, runs / 2))
            lo.push_back(millis([&] { libreOffice(); }));
    }
    std::fprintf(stderr, "sizes: grid %lld bytes, bare loop %lld bytes\n",
                 QFileInfo(dir.filePath("grid.xlsx")).size(),
                 QFileInfo(dir.filePath("bare.xlsx")).size());
    report("grid_export_100k_vs_libreoffice", ours, lo, "LibreOffice headless CSV to xlsx");
    report("grid_export_100k_vs_bare_loop", ours, bare, "bare libxlsxwriter loop");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_grid model|export [runs]\n");
        return 2;
    }
    const QByteArray mode = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    PgConnection c;
    bench::connectFromEnvironment(c);
    try {
        if (mode == "model")
            return modelBench(c, runs);
        if (mode == "export")
            return exportBench(c, runs);
        if (mode == "ours")
            return oursOnly(c, runs);
    } catch (const jov::Error& e) {
        std::fprintf(stderr, "bench_grid: %s\n", qPrintable(e.message()));
        return 1;
    }
    std::fprintf(stderr, "usage: bench_grid model|export [runs]\n");
    return 2;
}

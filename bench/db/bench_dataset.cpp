// Opens a query through a Dataset on a connection made from the libpq environment (PGHOST,
// PGPORT, PGUSER, PGPASSWORD, PGDATABASE, PGSSLMODE), the way the screens open theirs.
//   bench_dataset open "<sql>"   open only (what run.sh compares with psql)
//   bench_dataset scan "<sql>"   open, then read one converted cell of every row
//   bench_dataset display "<sql>" open, then read every cell once as the grid shows it
// Prints the row count and the in-process milliseconds on stderr.
#include "bench/benchenv.h"
#include "common/db/dataset.h"
#include "common/grid/displayformat.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

using namespace jov::db;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_dataset open|scan|display SQL\n");
        return 2;
    }
    const QByteArray mode = argv[1];
    PgConnection c;
    bench::connectFromEnvironment(c);
    try {
        QElapsedTimer t;
        t.start();
        Dataset d(&c);
        d.setSql(QString::fromUtf8(argv[2]));
        d.open();
        const qint64 opened = t.elapsed();
        double sum = 0;
        if (mode == "scan") {
            const int n = d.rowCount();
            const int last = d.fields().size() - 1;
            for (int r = 0; r < n; ++r)
                sum += d.value(r, last).toDateTime().time().msec();
        }
        if (mode == "display") {
            // Every cell as displayed text: each column with its field's default format.
            std::vector<jov::grid::DisplayFormat> formats;
            for (const FieldDef& f : d.fields())
                formats.emplace_back(f.type, QString());
            const QLocale locale;
            const int n = d.rowCount();
            const int columns = int(formats.size());
            qint64 chars = 0;
            for (int r = 0; r < n; ++r)
                for (int f = 0; f < columns; ++f)
                    chars += formats[size_t(f)]
                                 .text(d.rawData(r, f), d.rawLength(r, f), d.isNull(r, f), locale)
                                 .size();
            sum = double(chars);
        }
        std::fprintf(stderr, "rows %d open %lld ms total %lld ms (%g)\n", d.rowCount(),
                     static_cast<long long>(opened), static_cast<long long>(t.elapsed()), sum);
    } catch (const DbError& e) {
        std::fprintf(stderr, "bench_dataset: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

#!/usr/bin/env bash
# The grid's figures (see bench_grid.cpp): filter, sort and footer sums over 1,000,000 rows
# against QSortFilterProxyModel; one cell at 1,000,000 against 1,000 rows; the export of
# 100,000 rows against LibreOffice and against a bare libxlsxwriter loop. Medians of BENCH_RUNS
# runs (5 unless told). Needs the libpq environment and BENCH_BUILD_DIR, as scripts/bench sets.
set -euo pipefail
bin=${BENCH_BUILD_DIR:?run through scripts/bench}/bench/grid/bench_grid
runs=${BENCH_RUNS:-5}
export QT_QPA_PLATFORM=offscreen

psql -X -q -v ON_ERROR_STOP=1 <<'SQL'
drop table if exists bench_grid_rows;
create table bench_grid_rows as
select g as id,
       'ART-' || lpad(((g::bigint * 7919) % 1000000)::text, 7, '0') || ' ' ||
           substr(md5(g::text), 1, 6) as articol,
       (array['Anvelope', 'Jante', 'Ulei', 'Accesorii', 'Baterii', 'Filtre', 'Lanturi',
              'Scule'])[1 + g % 8] || ' ' || (g % 50) as grupa,
       ((g % 997) * 0.25)::float8 as cant,
       ((g::bigint * 37) % 100000 / 100.0)::numeric(14, 2) as val,
       date '2020-01-01' + (g % 2000) as data_doc
from generate_series(1, 1000000) g;
vacuum analyze bench_grid_rows;
SQL

"$bin" model "$runs"
"$bin" export "$runs"

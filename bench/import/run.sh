#!/usr/bin/env bash
# The order line import of 20,000 rows end to end (read, load, validate, show) against psql
# loading the same rows as CSV with \copy plus one UPDATE ... FROM articol.
# Run by scripts/bench, which builds into build-bench, starts a private server and exports
# PGHOST, PGPORT, PGUSER, PGPASSWORD, PGSSLMODE and PGADMINHOST (the superuser's socket).
# The import needs a company database: one is made from the test template with 200,000
# more articles, so that the workbook's barcodes are found as in a real order list.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
exe=$build/bench/import/bench_import
[ -x "$exe" ] || { echo "bench/import: $exe is not built" >&2; exit 1; }
admin=$(sed -n 's/^PGTEST_ADMIN=//p' "$build/pgbench/env" 2>/dev/null || true)
template=$(sed -n 's/^PGTEST_COMPANY_TEMPLATE=//p' "$build/pgbench/env" 2>/dev/null || true)
db=jov_bench_import

admin_psql() {
    PGOPTIONS='-c client_min_messages=warning' PGSSLMODE=prefer \
        psql -X -q -v ON_ERROR_STOP=1 -h "$PGADMINHOST" -U "${admin:-postgres}" "$@"
}
admin_psql -d postgres -c "drop database if exists $db" \
    -c "create database $db template ${template:-jov_tpl} owner \"$PGUSER\""
admin_psql -d "$db" <<'SQL'
insert into articol (articol, den_articol, cod_bare)
select 'BENCH-' || lpad(g::text, 6, '0'), 'Articol de test ' || g, (5950000000000 + g)::text
from generate_series(1, 200000) as g;
analyze articol;
SQL

work=$build/bench/import/work
mkdir -p "$work"
PGDATABASE=$db QT_QPA_PLATFORM=offscreen "$exe" "$work"
admin_psql -d postgres -c "drop database if exists $db"

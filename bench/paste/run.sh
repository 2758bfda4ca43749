#!/usr/bin/env bash
# paste_lines_5000: 5,000 order lines pasted into the import window as a spreadsheet range's
# text (tabs, a header, decimal commas) against the same lines as a workbook made by
# LibreOffice, both through the import (read, load, validate, show).
# Run by scripts/bench, which builds into build-bench, starts a private server and exports
# PGHOST, PGPORT, PGUSER, PGPASSWORD, PGSSLMODE and PGADMINHOST (the superuser's socket).
# The import needs a company database: one is made from the test template with 200,000
# more articles, so that the barcodes are found as in a real order list.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
exe=$build/bench/paste/bench_paste
[ -x "$exe" ] || { echo "bench/paste: $exe is not built" >&2; exit 1; }
envfile=${BENCH_PG_ENV:-$build/pgbench/env}
admin=$(sed -n 's/^PGTEST_ADMIN=//p' "$envfile" 2>/dev/null || true)
template=$(sed -n 's/^PGTEST_COMPANY_TEMPLATE=//p' "$envfile" 2>/dev/null || true)
db=jov_bench_paste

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

work=$build/bench/paste/work
mkdir -p "$work"
PGDATABASE=$db QT_QPA_PLATFORM=offscreen "$exe" "$work"
admin_psql -d postgres -c "drop database if exists $db"

# The run of the import benchmarks (bench/import, bench/paste), sourced by their run.sh with
# `here` set to the benchmark's folder. Each reads a company database made from the test
# template with 200,000 more articles, so that the workbook's barcodes are found as in a real
# order list. Needs PGADMINHOST (the superuser's socket) and PGUSER, as scripts/bench exports
# them; the server's env file is BENCH_PG_ENV, else build-bench/pgbench/env.
root=$(cd "$here/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
envfile=${BENCH_PG_ENV:-$build/pgbench/env}
admin=$(sed -n 's/^PGTEST_ADMIN=//p' "$envfile" 2>/dev/null || true)
template=$(sed -n 's/^PGTEST_COMPANY_TEMPLATE=//p' "$envfile" 2>/dev/null || true)

admin_psql() {
    PGOPTIONS='-c client_min_messages=warning' PGSSLMODE=prefer \
        psql -X -q -v ON_ERROR_STOP=1 -h "$PGADMINHOST" -U "${admin:-postgres}" "$@"
}

# import_bench_run NAME PROGRAM: runs bench/NAME/PROGRAM on the database jov_bench_NAME, made
# for the run and dropped after it, with bench/NAME/work in the build folder as its work folder.
import_bench_run() {
    local exe=$build/bench/$1/$2 db=jov_bench_$1 work=$build/bench/$1/work
    [ -x "$exe" ] || { echo "bench/$1: $exe is not built" >&2; exit 1; }
    admin_psql -d postgres -c "drop database if exists $db" \
        -c "create database $db template ${template:-jov_tpl} owner \"$PGUSER\""
    admin_psql -d "$db" <<'SQL'
insert into articol (articol, den_articol, cod_bare)
select 'BENCH-' || lpad(g::text, 6, '0'), 'Articol de test ' || g, (5950000000000 + g)::text
from generate_series(1, 200000) as g;
analyze articol;
SQL
    mkdir -p "$work"
    PGDATABASE=$db QT_QPA_PLATFORM=offscreen "$exe" "$work"
    admin_psql -d postgres -c "drop database if exists $db"
}

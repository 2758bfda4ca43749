#!/usr/bin/env bash
# The lines of an order on the large demo scale (see bench_orders.cpp): importing 500, 2,000
# and 5,000 lines from a workbook against psql's \copy plus one insert ... select, then
# re-reading the 5,000 lines after analyze against the bare join of those lines with articol
# and against the screen's statement sent bare; and the floor of any price per line, the bare
# join plus one look-up of each line's article, against the bare join.
# Medians of BENCH_RUNS runs (5 unless told).
#
# Needs the libpq environment of scripts/bench (PGHOST, PGPORT, PGUSER, PGPASSWORD,
# PGSSLMODE, BENCH_BUILD_DIR) and the superuser's socket folder PGADMINHOST (user
# PGADMINUSER, postgres unless told). The reference schema at the large scale is built once
# per run into its own databases; BENCH_ORDERS_REUSE=1 keeps an existing one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BENCH_BUILD_DIR:?run through scripts/bench}
bin=$build/bench/orders/bench_orders
[ -x "$bin" ] || { echo "bench/orders: $bin is not built" >&2; exit 1; }
: "${PGADMINHOST:?run through scripts/bench}"
db=jov_bench_orders
partner='ARDEAL MOTO'
runs=${BENCH_RUNS:-5}

admin() { PGHOST=$PGADMINHOST PGUSER=${PGADMINUSER:-postgres} PGSSLMODE=prefer "$@"; }
exists=$(admin psql -X -A -t -d postgres -c "select 1 from pg_database where datname = '$db'")
if [ "${BENCH_ORDERS_REUSE:-0}" != 1 ] || [ "$exists" != 1 ]; then
    # The application role keeps its password: the build is handed the same one.
    JOV_APP_PASSWORD=$PGPASSWORD admin "$root/demo/schema/build" --company "$db" \
        --directory "${db}_mob" --scale large --app-user "$PGUSER" --db-host "$PGHOST" \
        --db-port "$PGPORT" --report-host 127.0.0.1:1 | sed 's/^/  build: /'
fi
# Orders of earlier runs go; the server's statistics see the demo's orders only.
admin psql -X -q -d "$db" -c "delete from b2b_cmd where user_ext = 'bench'" -c "analyze"

work=$build/bench/orders/work
mkdir -p "$work"
PGDATABASE=$db "$bin" import "$work" "$partner" "$runs"
# Now the statistics see an order of 5,000 lines.
admin psql -X -q -d "$db" -c "analyze"
PGDATABASE=$db "$bin" refresh "$partner" "$runs"

#!/usr/bin/env bash
# The article search's "Toate" tab for a dealer with about 207,000 priced articles, from
# "Cauta" to rows ready, against psql running the same statement in one warm session over the
# same kind of connection (search_toate_200k); and, with the wait display on, the longest time
# the window goes without painting and the time to the first rows shown, against the bare
# statement on the screen's connection (search_toate_ui): medians of BENCH_RUNS runs (5
# unless told).
#
# Needs the libpq environment of scripts/bench (PGHOST, PGPORT, PGUSER, PGPASSWORD,
# PGSSLMODE, BENCH_BUILD_DIR) and the superuser's socket folder PGADMINHOST (user
# PGADMINUSER, postgres unless told). The reference schema at the large scale is built once
# per run into its own databases (about a minute); BENCH_SEARCH_REUSE=1 keeps an existing one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${BENCH_BUILD_DIR:?run through scripts/bench}/bench/search/bench_search
[ -x "$bin" ] || { echo "bench/search: $bin is not built" >&2; exit 1; }
: "${PGADMINHOST:?run through scripts/bench}"
db=jov_bench_search
partner='ARDEAL MOTO'

admin() { PGHOST=$PGADMINHOST PGUSER=${PGADMINUSER:-postgres} PGSSLMODE=prefer "$@"; }
exists=$(admin psql -X -A -t -d postgres -c "select 1 from pg_database where datname = '$db'")
if [ "${BENCH_SEARCH_REUSE:-0}" != 1 ] || [ "$exists" != 1 ]; then
    # The application role keeps its password: the build is handed the same one.
    JOV_APP_PASSWORD=$PGPASSWORD admin "$root/demo/schema/build" --company "$db" \
        --directory "${db}_mob" --scale large --app-user "$PGUSER" --db-host "$PGHOST" \
        --db-port "$PGPORT" --report-host 127.0.0.1:1 | sed 's/^/  build: /'
fi

PGDATABASE=$db QT_QPA_PLATFORM=offscreen "$bin" "$partner" "${BENCH_RUNS:-5}"

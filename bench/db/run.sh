#!/usr/bin/env bash
# Opening 1,000,000 rows through a Dataset, against psql fetching the same SQL over the same
# kind of connection (TCP, same sslmode): wall time and peak RSS of each whole process,
# medians of BENCH_RUNS runs (5 unless told). Needs the libpq environment (PGHOST, PGPORT,
# PGUSER, PGPASSWORD, PGDATABASE, PGSSLMODE) and BENCH_BUILD_DIR, as scripts/bench sets them.
set -euo pipefail
bin=${BENCH_BUILD_DIR:?run through scripts/bench}/bench/db/bench_dataset
runs=${BENCH_RUNS:-5}
[ -x /usr/bin/time ] || { echo "bench/db: /usr/bin/time missing (package time)" >&2; exit 1; }

psql -X -q -v ON_ERROR_STOP=1 <<'SQL'
drop table if exists bench_rows;
create table bench_rows as
select g as id,
       'article ' || g || ' ' || md5(g::text) as name,
       (g % 1000)::int as qty,
       (g * 1.25)::numeric(14,2) as amount,
       g / 7.0::float8 as ratio,
       date '2020-01-01' + (g % 3000) as day,
       timestamp '2020-01-01' + g * interval '1.000123 second' as stamp
from generate_series(1, 1000000) g;
vacuum analyze bench_rows;
SQL
sql='select * from bench_rows'

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
measure() { # prints "seconds kilobytes"
    /usr/bin/time -f '%e %M' -o "$tmp" "$@" >/dev/null 2>&1
    cat "$tmp"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure psql -X -A -t -o /dev/null -c "$sql" >/dev/null # warm the cache
measure "$bin" open "$sql" >/dev/null
p_time=() p_mem=() d_time=() d_mem=() s_time=()
for ((i = 0; i < runs; i++)); do
    read -r t m < <(measure psql -X -A -t -o /dev/null -c "$sql")
    p_time+=("$t") p_mem+=("$m")
    read -r t m < <(measure "$bin" open "$sql")
    d_time+=("$t") d_mem+=("$m")
    # psql formats every cell as text: the same as the grid showing every cell once
    read -r t m < <(measure "$bin" display "$sql")
    s_time+=("$t")
done
pt=$(printf '%s\n' "${p_time[@]}" | median) pm=$(printf '%s\n' "${p_mem[@]}" | median)
dt=$(printf '%s\n' "${d_time[@]}" | median) dm=$(printf '%s\n' "${d_mem[@]}" | median)
st=$(printf '%s\n' "${s_time[@]}" | median)
echo "psql:    ${p_time[*]} s; peak ${p_mem[*]} kB"
echo "dataset: ${d_time[*]} s; peak ${d_mem[*]} kB"
echo "display: ${s_time[*]} s"
awk -v pt="$pt" -v st="$st" 'BEGIN {
    printf "dataset_display_1M: time %.2fx psql -X -A -t -o /dev/null (median %.2f s vs %.2f s, every cell as displayed text, %d runs)\n",
        st / pt, st, pt, '"$runs"'
}'
awk -v pt="$pt" -v pm="$pm" -v dt="$dt" -v dm="$dm" 'BEGIN {
    printf "dataset_open_1M: time %.2fx psql, peak memory %.2fx psql (median %.2f s vs %.2f s, %.0f MB vs %.0f MB, %d runs)\n",
        dt / pt, dm / pm, dt, pt, dm / 1024, pm / 1024, '"$runs"'
}'
"$bin" scan "$sql" 2>&1 | sed 's/^/dataset_scan_1M (one timestamp cell per row converted): /'

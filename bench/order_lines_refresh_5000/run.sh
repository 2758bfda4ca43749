#!/usr/bin/env bash
# Re-reading an order of 5,000 lines on the xlarge demo scale (5,000 dealers, so the price
# view stands for 5,000 catalogues) for the partner with the most invoices: the orders
# screen's own re-read (bench/orders' bench_orders refresh) against the fair floor: the
# screen's statement itself, its value columns and their roundings included, with the price
# view swapped for one look-up of each line's article (target <= 1.5x). The floor without the
# statement's value columns (the bare join plus the look-up) is printed beside it.
# Medians of BENCH_RUNS runs (5 unless told).
#
# Needs the xlarge cluster, kept between runs (demo/schema/xlarge-cluster start builds it
# once; JOV_XLARGE_DIR, else build-bench/xlarge); without it the benchmark says so and skips.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/xlarge.sh"
bin=$build/bench/orders/bench_orders
xlarge_start order_lines_refresh_5000 "$bin" "order_lines_refresh_5000 (xlarge)"
runs=${BENCH_RUNS:-5}
partner=$(psql -X -A -t -c "select partener from doc where tip_doc = 'FactCI' group by 1 order by count(*) desc limit 1")

# One open order of 5,000 priced lines (made again each run), then fresh statistics.
psql -X -q -v ON_ERROR_STOP=1 -v p="$partner" <<'SQL'
delete from b2b_cmd where user_ext = 'bench' and partener = :'p';
insert into b2b_cmd (data_crono, partener, user_ext) values (clock_timestamp(), :'p', 'bench');
insert into b2b_cmd_poz (data_crono, articol, cant)
select (select max(data_crono) from b2b_cmd where user_ext = 'bench' and partener = :'p'), articol, 1 + n % 7
from (select articol, row_number() over (order by md5(articol)) as n
      from view_pret_politica_pret_client_gr where partener = :'p') as a
where n <= 5000;
SQL
PGHOST=$PGADMINHOST PGUSER=$PGADMINUSER PGSSLMODE=prefer psql -X -q -c "analyze b2b_cmd, b2b_cmd_poz"

out=$(QT_QPA_PLATFORM=offscreen "$bin" refresh "$partner" "$runs")
echo "$out" | sed 's/^/  /'
echo "$out" | awk '
    /^order_lines_refresh_5000: / { match($0, /median [0-9.]+ ms/); ours = substr($0, RSTART + 7, RLENGTH - 10) }
    /^order_lines_refresh_5000_floor: / { match($0, /median [0-9.]+ ms/); bf = substr($0, RSTART + 7, RLENGTH - 10) }
    /^order_lines_refresh_5000_priced_floor: / { match($0, /median [0-9.]+ ms/); fl = substr($0, RSTART + 7, RLENGTH - 10) }
    END {
        if (ours == "" || fl == "") { print "order_lines_refresh_5000_xlarge: no figures"; exit 1 }
        r = ours / fl
        printf "order_lines_refresh_5000_xlarge: %.2fx the fair floor (the statement with one look-up per line for the price view; median %.1f ms vs %.1f ms; target <= 1.5x%s)\n", r, ours, fl, r <= 1.5 ? "" : ", NOT MET"
        if (bf != "") printf "order_lines_refresh_5000_xlarge_bare_floor: %.2fx the bare join plus one look-up per line, without the statement'"'"'s value columns (median %.1f ms)\n", ours / bf, bf
        exit r <= 1.5 ? 0 : 1
    }'

#!/usr/bin/env bash
# Many dealers at once on the xlarge demo scale: pgbench sessions (1, 10, 50 and 200 unless
# BENCH_SESSIONS says otherwise) for BENCH_SECONDS (60) per level, each doing a realistic mix
# of the screens' own statements (opening the orders, re-reading an order's lines, saving a
# line, importing 200 lines, "Rest de plata la data" with its data_list write, "Facturi si
# plati aferente", "Rest de plata curent" with its refresh and its reads, "Articole cu
# garantie"), for dealers drawn with a Zipf skew (the big dealers are the busy ones).
# Each level runs twice: "think", where each session starts an action every BENCH_THINK_MS
# (2000) on average (a person reading the screen between actions; pgbench --rate, so that an
# action's time is counted from when it starts, without pgbench's own delay in starting it),
# and "nothink", back to back, which on 2 cores measures how the statements queue for the
# processors rather than what dealers see. (Think time as a \sleep at the end of the script
# is not measurable: pgbench's late wake-ups from it alone gave "select 1" a p95 of 93 ms at
# 50 sessions.) pgbench's schedule lag is printed with each level. Per action, mode and
# level: count, throughput, p50/p95/p99 latency (from pgbench's transaction log, on warm
# sessions: see BENCH_WARMUP below); then that every saved line is there, and that no
# transaction failed (a deadlock would).
#
# One session alone runs both ways too: "think" paced at an action every BENCH_ALONE_THINK_MS
# (100) on average for twice BENCH_SECONDS, so that it has enough of the rarer actions, and
# "nothink". Each level is compared with the single session run the same way. Pacing matters
# on its own: with the processors idle between actions, "orders" alone took a p95 of 3.5 ms,
# back to back 1.3 ms, with nothing else running; a think-time level compared with a session
# run back to back would count that as slowing down under load.
# Target: each action's p95 at 50 sessions with think time <= 5x its p95 alone with think
# time. The same percentile on both sides: an action's time follows the dealer's rows, and
# the dealers are drawn alike, so the p95 alone is already a big dealer's time and a p50
# alone would count the spread of the dealers' sizes as slowing down. The p50s' ratio and the
# ratio to the p95 alone back to back are printed beside it.
#
# Needs the xlarge cluster, kept between runs (demo/schema/xlarge-cluster start builds it
# once; JOV_XLARGE_DIR, else build-bench/xlarge); without it the benchmark says so and skips.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/xlarge.sh"
sqlbin=$build/bench/dealers_concurrent/bench_dealers_sql
xlarge_start dealers_concurrent "$sqlbin"
work=$(mktemp -d)
trap 'xlarge_stop; rm -rf "$work"' EXIT
admin() { PGHOST=$PGADMINHOST PGUSER=$PGADMINUSER PGSSLMODE=prefer "$@"; }
sessions=${BENCH_SESSIONS:-1 10 50 200}
seconds=${BENCH_SECONDS:-60}

# The dealers ranked by invoices, each with two open orders of its own: one for the lines
# typed one at a time, which the re-read of an order's lines reads, and one for the imports;
# and the priced articles to pick from. The imports get their own order so that the re-read
# order grows alike at every level: with 200 lines at a time it would grow with the level's
# throughput (back to back alone, a big dealer's order held thousands of lines by the end, with
# think time a few hundred), and the re-read's time with it.
admin psql -X -q -v ON_ERROR_STOP=1 -v app="$PGUSER" <<'SQL'
set client_min_messages = warning;
delete from b2b_cmd where user_ext = 'bench_load';
drop table if exists bench_dealer, bench_articol;
create table bench_dealer as
select row_number() over (order by count(*) desc, partener)::int as nr, partener,
       (localtimestamp - interval '1 hour' + row_number() over (order by count(*) desc, partener) * interval '1 ms')::timestamp(6)
           as data_crono
from doc where tip_doc = 'FactCI' group by partener;
alter table bench_dealer add primary key (nr);
alter table bench_dealer add column data_crono_import timestamp(6);
update bench_dealer set data_crono_import = data_crono - interval '1 hour';
insert into b2b_cmd (data_crono, partener, user_ext)
select data_crono, partener, 'bench_load' from bench_dealer
union all
select data_crono_import, partener, 'bench_load' from bench_dealer;
create table bench_articol as
select row_number() over (order by md5(articol))::int as nr, articol
from articol
where da_nu_b2b and not discontinued and not da_nu_unitate
  and coalesce(pret_vanz_mon, pret_vanz_lei) is not null;
alter table bench_articol add primary key (nr);
grant select on bench_dealer, bench_articol to :"app";
analyze bench_dealer, bench_articol, b2b_cmd;
SQL
ndealer=$(psql -X -A -t -c "select count(*) from bench_dealer")
nart=$(psql -X -A -t -c "select count(*) from bench_articol")

head='\set d random_zipfian(1, :ndealer, 1.1)
select partener as "pPartener", data_crono from bench_dealer where nr = :d \gset
'
script() { # name weight body...
    local name=$1 weight=$2
    shift 2
    bodies[$name]="$*"
    weights[$name]=$weight
    names+=("$name")
}
q() { "$sqlbin" "$1"; }
declare -A bodies weights
names=()
script orders 20 "$(q orders)"
script order_lines 20 "$(q order_lines)"
script save_line 20 '\set a random(1, :nart)
select articol, 1 + :a % 5 as cant from bench_articol where nr = :a \gset
'"$(q save_line)"
script import_200 1 '\set a random(1, :nart - 200)
select array_agg(articol order by nr)::text as articole, array_agg(1 + nr % 5 order by nr)::text as cantitati
from bench_articol where nr between :a and :a + 199 \gset
'"$(q import_lines)"
script rest_la_data 5 'update data_list set data_sf = current_date, data_sf_f = current_date;
'"$(q rest_de_plata_la_data)"
script facturi_si_plati 5 'select current_date - 365 as "pDataIncep", current_date as "pDataSf" \gset
'"$(q facturi_si_plati)"
script rest_curent_refresh 3 "$(q refresh)"
script rest_curent 3 "$(q rest_curent_groups)"'
select coalesce((select coalesce(gr_articol_pret, '"''"') from view_m_doc_com_rest_curent_gap
                 where partener = :pPartener and urm_incasare_doc_com limit 1), '"''"') as gr_articol_pret \gset
'"$(q rest_curent_documents)
$(q rest_curent_advances)
$(q rest_curent_age)"
script articole_cu_garantie 3 "$(q articole_cu_garantie)"

# A dealer's session stays open all day, so its statements run on a warm session: a session's
# first action runs every other statement once before its own (the writes rolled back, the
# refresh left out), and is not counted; neither is what ends in a level's first
# BENCH_WARMUP seconds (10), while the sessions warm up.
warm='\if :warmed = 0
begin;
'
for name in "${names[@]}"; do
    [ "$name" = rest_curent_refresh ] || warm+="${bodies[$name]}
"
done
warm+='rollback;
\set warmed 1
\endif
'
args=()
for name in "${names[@]}"; do
    h=$head
    [ "$name" != import_200 ] || h=${head/data_crono from/data_crono_import as data_crono from}
    printf '%s%s%s\n' "$h" "$warm" "${bodies[$name]}" >"$work/$name.sql"
    args+=(-f "$work/$name.sql@${weights[$name]}")
done
warmup=${BENCH_WARMUP:-10}

load_lines() { psql -X -A -t -c "select count(*) from b2b_cmd_poz join b2b_cmd using (data_crono) where user_ext = 'bench_load'"; }
# Every level starts from the same empty orders: the lines an earlier level saved would make
# each re-read longer than the one measured alone.
empty_orders() {
    admin psql -X -q -c "delete from b2b_cmd_poz where data_crono in (select data_crono from b2b_cmd where user_ext = 'bench_load')" \
        -c "vacuum (analyze) b2b_cmd_poz"
}
think_ms=${BENCH_THINK_MS:-2000}
alone_think_ms=${BENCH_ALONE_THINK_MS:-100}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
status=0 saved_all=0
declare -A p50_alone p95_alone
levels=()
for n in $sessions; do levels+=("$n think" "$n nothink"); done
for level in "${levels[@]}"; do
    read -r n mode <<<"$level"
    rate=() secs=$seconds think=$think_ms
    if [ "$mode" = think ]; then
        [ "$n" != 1 ] || think=$alone_think_ms secs=$((2 * seconds))
        rate=(-R "$(awk -v n="$n" -v t="$think" 'BEGIN { printf "%.3f", n * 1000 / t }')")
    fi
    empty_orders
    expected=0
    rm -f "$work"/log*
    out=$(cd "$work" && pgbench -n -M extended -c "$n" -j 2 -T "$((warmup + secs))" \
        -D ndealer="$ndealer" -D nart="$nart" -D warmed=0 "${rate[@]}" -l --log-prefix=log "${args[@]}" 2>&1) || { echo "$out" | tail -20; status=1; }
    if echo "$out" | grep -qiE 'aborted|deadlock|error'; then
        echo "$out" | grep -iE 'aborted|deadlock|error' | sort | uniq -c | head -5
        status=1
    fi
    echo "sessions $n ($mode): $(echo "$out" | grep -E '^tps|^number of failed|schedule lag' | tr '\n' ';')"
    cat "$work"/log* >"$work/all"
    from=$(awk -v w="$warmup" 'NR == 1 || $5 < t { t = $5 } END { print t + w }' "$work/all")
    for i in "${!names[@]}"; do
        name=${names[$i]}
        # every action done, for the lines that must be there
        done_all=$(awk -v s="$i" '$4 == s && $3 != "failed"' "$work/all" | wc -l)
        # the logged time, less the schedule lag that --rate adds to it as its last column
        stats=$(awk -v s="$i" -v r="${#rate[@]}" -v from="$from" '$4 == s && $3 != "failed" && $2 > 1 && $5 >= from { print ($3 - (r ? $NF : 0)) / 1000 }' "$work/all" | sort -g | awk -v secs="$secs" '
            { v[NR] = $1 }
            END {
                if (NR == 0) { print "0 0 0 0 0"; exit }
                i50 = int(NR * 0.50 + 0.999); i95 = int(NR * 0.95 + 0.999); i99 = int(NR * 0.99 + 0.999)
                printf "%d %.2f %.1f %.1f %.1f\n", NR, NR / secs, v[i50], v[i95], v[i99]
            }')
        read -r cnt tput p50 p95 p99 <<<"$stats"
        note=
        if [ "$n" = 1 ]; then p50_alone[$mode.$name]=$p50 p95_alone[$mode.$name]=$p95; fi
        if [ "$n" = 50 ] && [ "${p95_alone[$mode.$name]:-0.0}" = 0.0 ]; then
            note=" (no run of it alone to compare with: a longer BENCH_SECONDS)"
        elif [ "$n" = 50 ] && [ "$cnt" -gt 0 ]; then
            r=$(ratio "$p95" "${p95_alone[$mode.$name]}")
            r50=$(ratio "$p50" "${p50_alone[$mode.$name]}")
            if [ "$mode" = think ]; then
                ok=$(awk -v r="$r" 'BEGIN { print r <= 5 ? "" : ", NOT MET" }')
                note=" p95 ${r}x its p95 alone with think time (target <= 5x$ok), p50 ${r50}x"
                [ "${p95_alone[nothink.$name]:-0.0}" = 0.0 ] ||
                    note+=", p95 $(ratio "$p95" "${p95_alone[nothink.$name]}")x its p95 alone back to back"
                [ -z "$ok" ] || status=1
            else
                note=" p95 ${r}x its p95 alone back to back, p50 ${r50}x (processor queueing, no target)"
            fi
        fi
        printf 'dealers_concurrent_%s_%s_%s: %d done, %.2f/s, p50 %.1f ms, p95 %.1f ms, p99 %.1f ms%s\n' \
            "$n" "$mode" "$name" "$cnt" "$tput" "$p50" "$p95" "$p99" "$note"
        case $name in
        save_line) expected=$((expected + done_all)) ;;
        import_200) expected=$((expected + 200 * done_all)) ;;
        esac
    done
    saved=$(load_lines)
    if [ "$saved" != "$expected" ]; then
        echo "dealers_concurrent_${n}_${mode}_saved_lines: $saved lines there, $expected saved: LOST"
        status=1 saved_all=1
    fi
done
if [ "$saved_all" = 0 ]; then
    echo "dealers_concurrent_saved_lines: every line saved at every level is there"
fi
admin psql -X -q -c "delete from b2b_cmd where user_ext = 'bench_load'" -c "drop table bench_dealer, bench_articol"
exit $status

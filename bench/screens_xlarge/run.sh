#!/usr/bin/env bash
# The statement and warranty screens' queries on the xlarge demo scale for the partner with
# the most invoices (bench_screens_xlarge.cpp): client time over psql's for the same SQL,
# server time per 1,000 rows returned (target <= 50 ms), and the refresh of today's debts
# (target <= 100 ms). Medians of BENCH_RUNS runs (5 unless told); BENCH_PLANS=1 also prints
# the EXPLAIN ANALYZE plans.
#
# Needs the xlarge cluster, kept between runs (demo/schema/xlarge-cluster start builds it
# once; JOV_XLARGE_DIR, else build-bench/xlarge); without it the benchmark says so and skips.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/xlarge.sh"
bin=$build/bench/screens_xlarge/bench_screens_xlarge
xlarge_start screens_xlarge "$bin"
runs=${BENCH_RUNS:-5}
partner=$(psql -X -A -t -c "select partener from doc where tip_doc = 'FactCI' group by 1 order by count(*) desc limit 1")
echo "partner $partner: $(psql -X -A -t -c "select count(*) || ' invoices, ' || (select count(*) from doc_poz p join doc d using (data_doc, tip_doc, nr_doc) where d.partener = '$partner' and d.tip_doc = 'FactCI') || ' invoice lines' from doc where partener = '$partner' and tip_doc = 'FactCI'")"
"$bin" "$partner" "$runs"

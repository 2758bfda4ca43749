#!/usr/bin/env bash
# The order line import of 20,000 rows end to end (read, load, validate, show) against psql
# loading the same rows as CSV with \copy plus one UPDATE ... FROM articol.
# Run by scripts/bench, which builds into build-bench, starts a private server and exports
# PGHOST, PGPORT, PGUSER, PGPASSWORD, PGSSLMODE and PGADMINHOST (the superuser's socket).
# The import needs a company database: one is made from the test template with 200,000
# more articles, so that the workbook's barcodes are found as in a real order list.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/import.sh"
import_bench_run import bench_import

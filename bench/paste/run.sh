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
. "$here/../lib/import.sh"
import_bench_run paste bench_paste

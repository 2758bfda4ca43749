#!/usr/bin/env bash
# The import window's longest freeze while it reads (a) a full sheet of 1,048,576 rows of
# barcode and quantity, (b) a small .xlsx whose sheet is 32 MB of empty XML elements, (c) a
# CSV of 10 million rows: read on the window's thread as before (the reference) and on a
# worker thread as "Importa fisier Excel" does now, the target being at most 100 ms; and, when
# bench/import_hostile has made them (scripts/bench runs it first), each of its hostile inputs.
# Run by scripts/bench, which builds into build-bench; needs no database.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
exe=$build/bench/import_ui/bench_import_ui
[ -x "$exe" ] || { echo "bench/import_ui: $exe is not built" >&2; exit 1; }
work=$build/bench/import_ui/work
/usr/bin/python3 "$here/make-inputs.py" "$work" >/dev/null
hostile=()
for f in "$build"/bench/import_hostile/work/*.xlsx "$build"/bench/import_hostile/work/*.csv; do
    case ${f##*/} in normal_20k.xlsx | genuine_*) ;; *) [ -f "$f" ] && hostile+=("$f") ;; esac
done
QT_QPA_PLATFORM=offscreen "$exe" "$work/rows_1m.xlsx" "$work/empty_elements.xlsx" \
    "$work/rows_10m.csv" "${hostile[@]}"

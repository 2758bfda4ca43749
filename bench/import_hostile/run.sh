#!/usr/bin/env bash
# The workbook reader over the damaged and hostile inputs of tests/data/workbooks/hostile, two
# large ones (2 million rows as .xlsx and as CSV) and those the bench makes itself (small
# packages that unpack to hundreds of megabytes, CSV texts of one 200 MB line and of 10
# million rows), each within 2 s and 200 MB of peak memory, and a genuine sheet of 1,048,576
# rows, printed beside reading the import's normal 20,000-row workbook (bench/import makes
# it with LibreOffice; without it, one of the same shape is made here).
# Run by scripts/bench, which builds into build-bench.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
exe=$build/bench/import_hostile/bench_import_hostile
[ -x "$exe" ] || { echo "bench/import_hostile: $exe is not built" >&2; exit 1; }
work=$build/bench/import_hostile/work
mkdir -p "$work"
[ -f "$work/rows_2m.xlsx" ] && [ -f "$work/normal_20k.xlsx" ] ||
    /usr/bin/python3 "$root/tests/data/workbooks/make-hostile.py" --large "$work" >/dev/null
normal=$build/bench/import/work/import_20k.xlsx
[ -f "$normal" ] || normal=$work/normal_20k.xlsx
inputs=("$root"/tests/data/workbooks/hostile/*.* "$work/rows_2m.xlsx" "$work/rows_2m.csv")
"$exe" --work "$work" "$normal" "${inputs[@]}"

# Sourced by scripts/fuzz: fills $corpus (the harness's seed folder) from the test workbooks.
# Each seed is one byte naming the format (0 xlsx, 1 ods, 2 csv) and the file's bytes.
# Workbooks past 32 KB are left out: such a seed takes seconds a run under the sanitizers,
# and its mutants would fill the corpus; the small ones reach the same code.
seed() {
    [ -f "$2" ] && [ "$(stat -c %s "$2")" -le 32768 ] || return 0
    { printf "$1"; cat "$2"; } >"$corpus/seed-$(basename "$2")"
}
for f in "$root"/tests/data/workbooks/*.xlsx "$root"/tests/data/workbooks/hostile/*.xlsx; do
    seed '\0' "$f"
done
for f in "$root"/tests/data/workbooks/*.ods "$root"/tests/data/workbooks/hostile/*.ods; do
    seed '\1' "$f"
done
for f in "$root"/tests/data/workbooks/*.csv "$root"/tests/data/workbooks/hostile/*.csv; do
    seed '\2' "$f"
done
true

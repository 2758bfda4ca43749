# Sourced by scripts/fuzz: fills $corpus (the harness's seed folder) from the test workbooks.
# Each seed is one byte naming the format (0 xlsx, 1 ods, 2 csv) and the file's bytes.
for f in "$root"/tests/data/workbooks/*.xlsx "$root"/tests/data/workbooks/hostile/*.xlsx; do
    [ -f "$f" ] && { printf '\0'; cat "$f"; } > "$corpus/seed-$(basename "$f")"
done
for f in "$root"/tests/data/workbooks/*.ods "$root"/tests/data/workbooks/hostile/*.ods; do
    [ -f "$f" ] && { printf '\1'; cat "$f"; } > "$corpus/seed-$(basename "$f")"
done
for f in "$root"/tests/data/workbooks/*.csv "$root"/tests/data/workbooks/hostile/*.csv; do
    [ -f "$f" ] && { printf '\2'; cat "$f"; } > "$corpus/seed-$(basename "$f")"
done
true

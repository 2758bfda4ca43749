#!/usr/bin/python3
"""Makes the inputs of the import window's read benchmark in DIR (each only when missing):

    rows_1m.xlsx          a full sheet: a header and 1,048,575 rows of barcode (shared text)
                          and quantity (number), in the package of tests/data/workbooks/mixed.xlsx
    empty_elements.xlsx   a small package whose sheet is 32 MB of empty XML elements
    rows_10m.csv          10 million rows of barcode;quantity

    /usr/bin/python3 bench/import_ui/make-inputs.py DIR
"""

import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
MIXED = os.path.join(HERE, "..", "..", "tests", "data", "workbooks", "mixed.xlsx")
SHEET = "xl/worksheets/sheet1.xml"
STRINGS = "xl/sharedStrings.xml"
NS = b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
ROWS = 1048576


def package(path, replaced):
    """mixed.xlsx with the parts in `replaced` (name -> bytes) in place of its own."""
    tmp = path + ".tmp"
    with zipfile.ZipFile(MIXED) as src, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as out:
        for info in src.infolist():
            out.writestr(info, replaced.get(info.filename, src.read(info.filename)),
                         compress_type=zipfile.ZIP_DEFLATED)
    os.replace(tmp, path)


def full_sheet(path):
    strings = [b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst %s count="%d" '
               b'uniqueCount="%d"><si><t>cod_bare</t></si><si><t>cantitate</t></si>'
               % (NS, ROWS + 1, ROWS + 1)]
    rows = [b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet %s>'
            b'<dimension ref="A1:B%d"/><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c>'
            b'<c r="B1" t="s"><v>1</v></c></row>' % (NS, ROWS)]
    for r in range(2, ROWS + 1):
        strings.append(b"<si><t>%d</t></si>" % (5940000000000 + r))
        rows.append(b'<row r="%d"><c r="A%d" t="s"><v>%d</v></c><c r="B%d"><v>%d</v></c></row>'
                    % (r, r, r, r, 1 + r % 40))
    strings.append(b"</sst>")
    rows.append(b"</sheetData></worksheet>")
    package(path, {SHEET: b"".join(rows), STRINGS: b"".join(strings)})


def empty_elements(path):
    filler = b"<x/>" * (32 * 1024 * 1024 // 4)
    sheet = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet %s>'
             b'<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>'
             b'</row>%s</sheetData></worksheet>' % (NS, filler))
    package(path, {SHEET: sheet})


def csv_rows(path, count):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("cod_bare;cantitate\n")
        for start in range(0, count, 100000):
            f.writelines("%d;%d\n" % (5940000000000 + r, 1 + r % 40)
                         for r in range(start, min(start + 100000, count)))
    os.replace(tmp, path)


def main(directory):
    os.makedirs(directory, exist_ok=True)
    made = []
    for name, make in (("rows_1m.xlsx", full_sheet), ("empty_elements.xlsx", empty_elements),
                       ("rows_10m.csv", lambda p: csv_rows(p, 10000000))):
        path = os.path.join(directory, name)
        if not os.path.exists(path):
            make(path)
            made.append(name)
    print("made", ", ".join(made) or "nothing", "in", directory)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])

#!/usr/bin/python3
"""Makes the test workbooks of this folder with LibreOffice (headless).

Each workbook is written as a flat ODF spreadsheet (.fods: XML that carries typed cells)
and converted by LibreOffice to the formats the tests read. The results are kept in the
repository, so the tests do not need LibreOffice; run this again after changing a table:

    /usr/bin/python3 tests/data/workbooks/make-workbooks.py
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))

# Cells: ("s", text) text, ("n", number) number, ("d", "YYYY-MM-DD") date,
# ("b", True) boolean, ("f", formula, type, value) formula with its result, None empty.
S = lambda t: ("s", t)
N = lambda v: ("n", v)
E = None

# --- reader tests --------------------------------------------------------------------------

CELLS = [
    [S("cod_bare"), S("cant")],
    [N(5941234567890), N(2.5)],
    [S("0594000000001"), S("2,5")],
    [S(" 59400 "), N(-0.125)],
    [],
    [N(1234567.125), N(0.000001)],
    [("d", "2024-03-05"), ("b", True)],
    [("f", "of:=1+1", "float", 2), ("f", 'of:="a"&"b"', "string", "ab")],
    [E, N(3)],
]

# Text cells only, for a CSV written with ',' between cells.
COMMA = [
    [S("cod_bare"), S("cantitate")],
    [S("5940000000017"), S("2.5")],
    [S("a,b"), S('x"y')],
    [S(" 7 "), E, S("c")],
]

# --- import tests (barcodes the tests give articles to) -----------------------------------

MIXED = [
    [S("cod_bare"), S("cantitate")],
    [N(5941234567890), N(3)],                   # numeric barcode: no exponent
    [S("5940000000017"), S("2,5")],             # quantity typed as text, decimal comma
    [S("5940000000024"), N(2.5)],               # barcode of two articles; numeric 2.5
    [S("5949999999999"), N(1)],                 # no article
    [S("5940000000031"), S("abc")],             # quantity does not convert
    [S("5949999999998"), S("abc")],             # both errors
    [S("5940000000048"), N(0)],                 # zero
    [S("5940000000055"), N(-4)],                # negative
    [],                                         # a wholly blank row: skipped
    [S(" 5940000000017"), N(1)],                # a leading blank: another barcode
    [S("5940000000062"), E],                    # empty quantity
    [S("5940000000079"), S("1.000")],           # group separator: not a number
    [S("5940000000086"), N(1234567.125)],
    [S("5940000000093"), S(" 7 ")],             # blanks around a number
    [S("5940000000109"), N(0.1)],
    [S('TST"\\,{x}'), N(2)],                  # characters that mean something to SQL
    [S("NULL"), N(1)],                          # a text, not a missing value
]

SECOND = [
    [S("cod_bare"), S("cantitate")],
    [S("5940000000048"), N(0)],
    [S("5940000000055"), N(-4)],
    [S("5940000000086"), S("1,5")],
]

DUPLICATE = [
    [S("cod_bare"), S("cantitate")],
    [S("5940000000048"), N(1)],
    [S("5940000000055"), N(2)],
    [S("5940000000048"), N(3)],
]

EMPTY_BARCODE = [
    [S("cod_bare"), S("cantitate")],
    [S("5940000000048"), N(1)],
    [E, N(2)],
]

HEADER_ONLY = [[S("cod_bare"), S("cantitate")]]
HEADER_3 = [[S("cod_bare"), S("cantitate"), S("pret")], [S("5940000000048"), N(1), N(9)]]
HEADER_1 = [[S("cod_bare")], [S("5940000000048"), N(1)]]
HEADER_GAP = [[S("cod_bare"), E, S("cantitate")], [S("5940000000048"), E, N(1)]]

# (name, sheets, formats); "csv" is written with ';' and the Romanian number format,
# "csv-comma" with ',' and the neutral one.
WORKBOOKS = [
    ("cells", [CELLS], ["xlsx", "ods"]),
    ("comma", [COMMA], ["csv-comma"]),
    ("two_sheets", [[[S("alta foaie")]], MIXED], ["xlsx", "ods"]),
    ("mixed", [MIXED], ["xlsx", "ods", "csv"]),
    ("second", [SECOND], ["xlsx"]),
    ("duplicate", [DUPLICATE], ["xlsx"]),
    ("empty_barcode", [EMPTY_BARCODE], ["xlsx"]),
    ("header_only", [HEADER_ONLY], ["xlsx"]),
    ("header_3", [HEADER_3], ["xlsx"]),
    ("header_1", [HEADER_1], ["xlsx"]),
    ("header_gap", [HEADER_GAP], ["xlsx"]),
]

NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0" '
    'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"'
)


def cell_xml(c):
    if c is None:
        return "<table:table-cell/>"
    kind = c[0]
    if kind == "s":
        return ('<table:table-cell office:value-type="string"><text:p>%s</text:p>'
                "</table:table-cell>" % escape(c[1]))
    if kind == "n":
        # ceNum: the general number format of the sheet's language (how a CSV writes it)
        return ('<table:table-cell table:style-name="ceNum" office:value-type="float" '
                'office:value="%r"><text:p>%r</text:p></table:table-cell>' % (c[1], c[1]))
    if kind == "d":
        return ('<table:table-cell table:style-name="ceDate" office:value-type="date" '
                'office:date-value="%s"><text:p>%s</text:p></table:table-cell>' % (c[1], c[1]))
    if kind == "b":
        v = "true" if c[1] else "false"
        return ('<table:table-cell table:style-name="ceBool" office:value-type="boolean" '
                'office:boolean-value="%s"><text:p>%s</text:p></table:table-cell>' % (v, v.upper()))
    if kind == "f":
        _, formula, typ, value = c
        attr = 'office:value="%r"' % value if typ == "float" else 'office:string-value="%s"' % escape(value)
        return ('<table:table-cell table:formula="%s" office:value-type="%s" %s><text:p>%s</text:p>'
                "</table:table-cell>" % (escape(formula, {'"': "&quot;"}), typ, attr, escape(str(value))))
    raise ValueError(c)


def fods(sheets, language, country):
    names = ["Foaie%d" % (i + 1) for i in range(len(sheets))]
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<office:document %s office:version="1.3" '
           'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">' % NS]
    out.append('<office:styles><style:default-style style:family="table-cell">'
               '<style:text-properties fo:language="%s" fo:country="%s"/>'
               '</style:default-style></office:styles>' % (language, country))
    out.append('<office:automatic-styles>'
               '<number:date-style style:name="NDate"><number:year number:style="long"/>'
               '<number:text>-</number:text><number:month number:style="long"/>'
               '<number:text>-</number:text><number:day number:style="long"/></number:date-style>'
               '<number:boolean-style style:name="NBool"><number:boolean/></number:boolean-style>'
               '<number:number-style style:name="NNum" number:language="%s" number:country="%s">'
               '<number:number number:min-integer-digits="1"/></number:number-style>'
               '<style:style style:name="ceNum" style:family="table-cell" style:data-style-name="NNum"/>'
               '<style:style style:name="ceDate" style:family="table-cell" style:data-style-name="NDate"/>'
               '<style:style style:name="ceBool" style:family="table-cell" style:data-style-name="NBool"/>'
               '</office:automatic-styles>' % (language, country))
    out.append("<office:body><office:spreadsheet>")
    for name, rows in zip(names, sheets):
        out.append('<table:table table:name="%s">' % name)
        for r in rows:
            if not r:
                out.append('<table:table-row><table:table-cell/></table:table-row>')
                continue
            out.append("<table:table-row>%s</table:table-row>" % "".join(cell_xml(c) for c in r))
        out.append("</table:table>")
    out.append("</office:spreadsheet></office:body></office:document>")
    return "\n".join(out)


def convert(srcs, target, outdir, profile):
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + profile,
                    "--convert-to", target, "--outdir", outdir] + srcs,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


CSV_FILTERS = {
    # ';' or ',' between cells, '"' around text, UTF-8, cells as shown
    "csv": "csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,true",
    "csv-comma": "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true",
}


def main():
    tmp = tempfile.mkdtemp(prefix="workbooks-")
    profile = os.path.join(tmp, "profile")
    try:
        # One LibreOffice run per target format.
        jobs = {}
        for name, sheets, formats in WORKBOOKS:
            for fmt in formats:
                ro = fmt != "csv-comma"
                srcdir = os.path.join(tmp, "src-" + fmt)
                os.makedirs(srcdir, exist_ok=True)
                src = os.path.join(srcdir, name + ".fods")
                with open(src, "w", encoding="utf-8") as f:
                    f.write(fods(sheets, "ro" if ro else "en", "RO" if ro else "US"))
                jobs.setdefault(fmt, []).append(name)
        for fmt, names in jobs.items():
            outdir = os.path.join(tmp, "out-" + fmt)
            srcs = [os.path.join(tmp, "src-" + fmt, n + ".fods") for n in names]
            convert(srcs, CSV_FILTERS.get(fmt, fmt), outdir, profile)
            ext = "csv" if fmt.startswith("csv") else fmt
            for n in names:
                target = n + "." + ext
                shutil.copyfile(os.path.join(outdir, n + "." + ext), os.path.join(HERE, target))
                print("made", target)
        # Files that are not workbooks: text under a workbook's name, and a zip package
        # that holds no spreadsheet.
        with open(os.path.join(HERE, "not_a_workbook.xlsx"), "w", encoding="utf-8") as f:
            f.write("cod_bare;cantitate\nthis is a text file, not a workbook\n")
        with zipfile.ZipFile(os.path.join(HERE, "not_a_workbook.ods"), "w") as z:
            z.writestr(zipfile.ZipInfo("readme.txt", (2024, 1, 1, 0, 0, 0)),
                       "a zip package without a spreadsheet\n")
        print("made not_a_workbook.xlsx, not_a_workbook.ods")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

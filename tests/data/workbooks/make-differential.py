#!/usr/bin/python3
"""Makes the workbooks of the reader's differential test (tests/xlsx/tst_differential.cpp).

The same table of cells is written by each program that writes workbooks here:
LibreOffice (headless, from a flat ODF spreadsheet) to .xlsx and .ods, openpyxl to .xlsx,
libxlsxwriter (the C library of our own export, through ctypes) to .xlsx, and gnumeric's
ssconvert, from the openpyxl workbook, to .xlsx and .ods; boolean-floats.ods is LibreOffice's
.ods of the booleans with each written as a number under the boolean style. Each row holds a label
"kind:name" in column A and the value in column B (and, for the empty cell, a text in C);
a program that cannot write a kind leaves its row out. The results are kept in the
repository; run this again after changing the table:

    /usr/bin/python3 tests/data/workbooks/make-differential.py
"""

import ctypes
import re
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from xml.sax.saxutils import escape

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "differential")

DATE = "dd.mm.yyyy"
DATETIME = "dd.mm.yyyy hh:mm"
TIME = "hh:mm"
ELAPSED = "[h]:mm:ss"
ELAPSED_HM = "[h]:mm"

# (label, kind of value, value, number format); kinds: "s" text, "n" number, "d" number of
# days since 1899-12-30 shown with the format, "b" boolean, "bf" a formula giving 1 or 0
# shown with the boolean format, "e" error (a formula in LibreOffice), "x" empty B, text C.
# "text:escape written" is a text that looks like the escapes of .xlsx strings: a writer that
# does not escape its underscores (openpyxl, gnumeric) writes another text, and leaves it out.
ROWS = [
    ("text:letters", "s", "Șurub ăâîșț ĂÂÎȘȚ", None),
    ("text:line break", "s", "rând 1\nrând 2", None),
    ("text:carriage return", "s", "CR\rLF\r\nend", None),
    ("text:tab", "s", "a\tb", None),
    ("text:underscores", "s", "cod_bare __x__ _x_ _xZZZZ_ x0041_", None),
    ("text:escape written", "s", "_x0041_ and _x000D_ and _x005F_", None),
    ("text:blanks", "s", "  două  spații  ", None),
    ("text:markup", "s", "<a href=\"x\">&amp;</a>", None),
    ("number:decimal", "n", 2.5, None),
    ("number:barcode", "n", 5941234567890, None),
    ("number:negative", "n", -0.125, None),
    ("number:no group", "n", 1234567.125, None),
    ("number:zero", "n", 0, None),
    ("date:day", "d", 45356, DATE),                     # 2024-03-05
    ("date:with time", "d", 45356 + 14.5 / 24, DATETIME),  # 2024-03-05 14:30
    ("time:of day", "d", 14.5 / 24, TIME),
    ("elapsed:day and a half", "d", 1.5, ELAPSED),
    ("elapsed:seconds", "d", 0.5 + 30 / 86400, ELAPSED),
    ("elapsed:hours and minutes", "d", 2.25, ELAPSED_HM),
    ("date1900:serial 1", "d", 1, DATE),
    ("date1900:serial 59", "d", 59, DATE),
    ("date1900:serial 60", "d", 60, DATE),
    ("date1900:serial 61", "d", 61, DATE),
    ("bool:true", "b", True, None),
    ("bool:false", "b", False, None),
    ("bool:formula true", "bf", "IF(1;1;0)", None),
    ("bool:formula false", "bf", "IF(0;1;0)", None),
    ("error:n/a", "e", "#N/A", "NA()"),
    ("error:div", "e", "#DIV/0!", "1/0"),
    ("empty:between", "x", None, None),
]

ORIGIN = datetime.datetime(1899, 12, 30)


# --- LibreOffice ---------------------------------------------------------------------------

NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"'
)

STYLES = {DATE: "ceDate", DATETIME: "ceDateTime", TIME: "ceTime", ELAPSED: "ceElapsed",
          ELAPSED_HM: "ceElapsedHM"}

DATA_STYLES = (
    '<number:date-style style:name="NDate"><number:day number:style="long"/>'
    '<number:text>.</number:text><number:month number:style="long"/>'
    '<number:text>.</number:text><number:year number:style="long"/></number:date-style>'
    '<number:date-style style:name="NDateTime"><number:day number:style="long"/>'
    '<number:text>.</number:text><number:month number:style="long"/>'
    '<number:text>.</number:text><number:year number:style="long"/><number:text> </number:text>'
    '<number:hours number:style="long"/><number:text>:</number:text>'
    '<number:minutes number:style="long"/></number:date-style>'
    '<number:time-style style:name="NTime"><number:hours number:style="long"/>'
    '<number:text>:</number:text><number:minutes number:style="long"/></number:time-style>'
    '<number:time-style style:name="NElapsed" number:truncate-on-overflow="false">'
    '<number:hours/><number:text>:</number:text><number:minutes number:style="long"/>'
    '<number:text>:</number:text><number:seconds number:style="long"/></number:time-style>'
    '<number:time-style style:name="NElapsedHM" number:truncate-on-overflow="false">'
    '<number:hours/><number:text>:</number:text><number:minutes number:style="long"/>'
    '</number:time-style>'
    '<number:boolean-style style:name="NBool"><number:boolean/></number:boolean-style>'
    '<style:style style:name="ceDate" style:family="table-cell" style:data-style-name="NDate"/>'
    '<style:style style:name="ceDateTime" style:family="table-cell" '
    'style:data-style-name="NDateTime"/>'
    '<style:style style:name="ceTime" style:family="table-cell" style:data-style-name="NTime"/>'
    '<style:style style:name="ceElapsed" style:family="table-cell" '
    'style:data-style-name="NElapsed"/>'
    '<style:style style:name="ceElapsedHM" style:family="table-cell" '
    'style:data-style-name="NElapsedHM"/>'
    '<style:style style:name="ceBool" style:family="table-cell" style:data-style-name="NBool"/>'
)


def paragraph(text):
    # Line breaks as paragraphs, carriage returns and tabs as characters, blanks kept.
    lines = []
    for line in text.split("\n"):
        out = escape(line).replace("\r", "&#13;").replace("\t", "<text:tab/>")
        out = out.replace("  ", ' <text:s/>')
        if out.startswith(" "):
            out = "<text:s/>" + out[1:]
        lines.append("<text:p>%s</text:p>" % out)
    return "".join(lines)


def lo_cell(kind, value, fmt):
    if kind == "s":
        return '<table:table-cell office:value-type="string">%s</table:table-cell>' % paragraph(value)
    if kind == "n":
        return ('<table:table-cell office:value-type="float" office:value="%r"/>' % value)
    if kind == "d":
        return ('<table:table-cell table:style-name="%s" office:value-type="float" '
                'office:value="%r"/>' % (STYLES[fmt], value))
    if kind == "b":
        return ('<table:table-cell table:style-name="ceBool" office:value-type="boolean" '
                'office:boolean-value="%s"/>' % ("true" if value else "false"))
    if kind == "bf":
        return ('<table:table-cell table:style-name="ceBool" table:formula="of:=%s"/>' % value)
    if kind == "e":
        return '<table:table-cell table:formula="of:=%s"/>' % fmt
    raise ValueError(kind)


def lo_row(label, kind, value, fmt):
    cells = [lo_cell("s", label, None)]
    if kind == "x":
        cells += ["<table:table-cell/>", lo_cell("s", "after", None)]
    else:
        cells.append(lo_cell(kind, value, fmt))
    return "<table:table-row>%s</table:table-row>" % "".join(cells)


def fods():
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<office:document %s office:version="1.3" '
           'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">' % NS,
           '<office:styles><style:default-style style:family="table-cell">'
           '<style:text-properties fo:language="en" fo:country="US"/>'
           '</style:default-style></office:styles>',
           "<office:automatic-styles>%s</office:automatic-styles>" % DATA_STYLES,
           '<office:body><office:spreadsheet><table:table table:name="Foaie1">']
    out += [lo_row(*r) for r in ROWS]
    out.append("</table:table></office:spreadsheet></office:body></office:document>")
    return "\n".join(out)


def libreoffice(tmp):
    src = os.path.join(tmp, "libreoffice.fods")
    with open(src, "w", encoding="utf-8") as f:
        f.write(fods())
    for fmt in ("xlsx", "ods"):
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", fmt, "--outdir", tmp, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(tmp, "libreoffice." + fmt),
                        os.path.join(OUT, "libreoffice." + fmt))


def boolean_floats(tmp):
    """LibreOffice's .ods of booleans only, rewritten with each boolean as the number 1 or 0
    under the boolean style, as ODF also allows them to be written. With every cell of
    column B a boolean, LibreOffice gives the column the boolean style and the cells none."""
    rows = [r for r in ROWS if r[1] in ("b", "bf")] * 2
    src = os.path.join(tmp, "boolean-floats.fods")
    text = fods().split("<table:table-row>")[0]
    with open(src, "w", encoding="utf-8") as f:
        f.write(text + "\n".join(lo_row(*r) for r in rows) +
                "</table:table></office:spreadsheet></office:body></office:document>")
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                    "--convert-to", "ods", "--outdir", tmp, src],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with zipfile.ZipFile(os.path.join(tmp, "boolean-floats.ods")) as z_in, \
            zipfile.ZipFile(os.path.join(OUT, "boolean-floats.ods"), "w") as z_out:
        for info in z_in.infolist():
            data = z_in.read(info.filename)
            if info.filename == "content.xml":
                content = data.decode("utf-8")
                content, n = re.subn(
                    r'office:value-type="boolean" office:boolean-value="(true|false)" '
                    r'calcext:value-type="boolean"',
                    lambda m: 'office:value-type="float" office:value="%d" '
                              'calcext:value-type="float"' % (m.group(1) == "true"),
                    content)
                if n != len(rows) or 'default-cell-style-name="ceBool"' not in content:
                    raise RuntimeError("LibreOffice wrote the booleans in another way")
                data = content.encode("utf-8")
            z_out.writestr(info, data)


# --- openpyxl ------------------------------------------------------------------------------

def openpyxl_workbook(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Foaie1"
    for r, (label, kind, value, fmt) in enumerate(ROWS, start=1):
        if kind == "bf" or label == "text:escape written":
            continue  # openpyxl writes no formula results, nor _x005F_
        ws.cell(row=r, column=1, value=label)
        if kind == "x":
            ws.cell(row=r, column=3, value="after")
        elif kind == "e":
            c = ws.cell(row=r, column=2, value=value)
            c.data_type = "e"
        elif kind == "d":
            # Numbers with the format, as a spreadsheet keeps them (openpyxl would move
            # datetimes before March 1900 by its own rule).
            c = ws.cell(row=r, column=2, value=value)
            c.number_format = fmt
        else:
            ws.cell(row=r, column=2, value=value)
    wb.save(path)


# --- libxlsxwriter -------------------------------------------------------------------------

class Options(ctypes.Structure):
    _fields_ = [("constant_memory", ctypes.c_uint8), ("tmpdir", ctypes.c_char_p),
                ("use_zip64", ctypes.c_uint8), ("spare", ctypes.c_char * 64)]


def libxlsxwriter(path):
    lib = ctypes.CDLL("libxlsxwriter.so.4")
    lib.workbook_new_opt.restype = ctypes.c_void_p
    lib.workbook_new_opt.argtypes = [ctypes.c_char_p, ctypes.POINTER(Options)]
    lib.workbook_add_worksheet.restype = ctypes.c_void_p
    lib.workbook_add_worksheet.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.workbook_add_format.restype = ctypes.c_void_p
    lib.workbook_add_format.argtypes = [ctypes.c_void_p]
    lib.format_set_num_format.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.worksheet_write_string.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16,
                                           ctypes.c_char_p, ctypes.c_void_p]
    lib.worksheet_write_number.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16,
                                           ctypes.c_double, ctypes.c_void_p]
    lib.worksheet_write_boolean.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16,
                                            ctypes.c_int, ctypes.c_void_p]
    lib.workbook_close.argtypes = [ctypes.c_void_p]
    # Constant-memory mode, as our export writes: strings inline.
    options = Options(constant_memory=1)
    wb = lib.workbook_new_opt(path.encode(), ctypes.byref(options))
    ws = lib.workbook_add_worksheet(wb, "Foaie1".encode())
    formats = {}
    for r, (label, kind, value, fmt) in enumerate(ROWS):
        if kind in ("bf", "e"):
            continue  # no formula results nor error values
        lib.worksheet_write_string(ws, r, 0, label.encode(), None)
        if kind == "x":
            lib.worksheet_write_string(ws, r, 2, b"after", None)
        elif kind == "s":
            # Underscores escaped as our export does (common/xlsx/writer.cpp).
            value = re.sub(r"_(x[0-9A-Fa-f]{4}_)", r"_x005F_\1", value)
            lib.worksheet_write_string(ws, r, 1, value.encode(), None)
        elif kind == "n":
            lib.worksheet_write_number(ws, r, 1, float(value), None)
        elif kind == "b":
            lib.worksheet_write_boolean(ws, r, 1, 1 if value else 0, None)
        elif kind == "d":
            if fmt not in formats:
                formats[fmt] = lib.workbook_add_format(wb)
                lib.format_set_num_format(formats[fmt], fmt.encode())
            lib.worksheet_write_number(ws, r, 1, float(value), formats[fmt])
    if lib.workbook_close(wb) != 0:
        raise RuntimeError("libxlsxwriter could not write " + path)


# --- gnumeric ------------------------------------------------------------------------------

def gnumeric(src):
    for fmt in ("xlsx", "ods"):
        target = os.path.join(OUT, "gnumeric." + fmt)
        subprocess.run(["ssconvert", src, target], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    os.makedirs(OUT, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="differential-")
    try:
        libreoffice(tmp)
        boolean_floats(tmp)
        openpyxl_workbook(os.path.join(OUT, "openpyxl.xlsx"))
        libxlsxwriter(os.path.join(OUT, "libxlsxwriter.xlsx"))
        gnumeric(os.path.join(OUT, "openpyxl.xlsx"))
        for name in sorted(os.listdir(OUT)):
            print("made", os.path.join("differential", name))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

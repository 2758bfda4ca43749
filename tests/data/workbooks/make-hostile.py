#!/usr/bin/python3
"""Makes the damaged and hostile workbooks of hostile/ from the LibreOffice-made ones here.

Each file changes one thing of mixed.xlsx, mixed.ods or a CSV text: a cut part, a bad
reference, a size field that lies, a repeat count that asks for too much. The small files
are kept in the repository; the large ones are made when needed:

    /usr/bin/python3 tests/data/workbooks/make-hostile.py            # hostile/*
    /usr/bin/python3 tests/data/workbooks/make-hostile.py --large DIR  # DIR/rows_2m.xlsx, ..
"""

import os
import re
import struct
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "hostile")
SHEET = "xl/worksheets/sheet1.xml"
STRINGS = "xl/sharedStrings.xml"
DATE = (2024, 1, 1, 0, 0, 0)


def parts(name):
    with zipfile.ZipFile(os.path.join(HERE, name)) as z:
        return [(i.filename, z.read(i.filename)) for i in z.infolist()]


def write(path, items, stored=("mimetype",)):
    with zipfile.ZipFile(path, "w") as z:
        for name, data in items:
            method = zipfile.ZIP_STORED if name in stored else zipfile.ZIP_DEFLATED
            z.writestr(zipfile.ZipInfo(name, DATE), data, compress_type=method)


def changed(name, part, change):
    """The parts of workbook `name` with `part` replaced by change(old bytes)."""
    return [(n, change(d) if n == part else d) for n, d in parts(name)]


def sheet_xml(rows, dimension=None):
    """A worksheet of rows given as XML text (the cells of each <row>)."""
    head = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">')
    if dimension:
        head += b'<dimension ref="%s"/>' % dimension
    return head + b"<sheetData>" + b"".join(rows) + b"</sheetData></worksheet>"


def header_row():
    return b'<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'


def xlsx_with_rows(path, rows, dimension=None):
    write(path, changed("mixed.xlsx", SHEET, lambda _: sheet_xml(rows, dimension)))


def patch_size(path, part, size):
    """Writes `size` into the uncompressed size fields of `part` (local and central)."""
    data = bytearray(open(path, "rb").read())
    name = part.encode()
    for sig, size_at, name_len_at, name_at in ((b"PK\x03\x04", 22, 26, 30),
                                               (b"PK\x01\x02", 24, 28, 46)):
        for m in re.finditer(re.escape(sig), bytes(data)):
            at = m.start()
            n = struct.unpack_from("<H", data, at + name_len_at)[0]
            if bytes(data[at + name_at:at + name_at + n]) == name:
                struct.pack_into("<I", data, at + size_at, size)
    open(path, "wb").write(bytes(data))


def ods_with_table(path, table):
    def change(content):
        return re.sub(rb"<table:table .*</table:table>", lambda _: table, content, flags=re.S)
    write(path, changed("mixed.ods", "content.xml", change))


ODS_HEADER = (b'<table:table-row><table:table-cell office:value-type="string"><text:p>cod_bare'
              b'</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>'
              b'cantitate</text:p></table:table-cell></table:table-row>')


def ods_table(rows):
    return b'<table:table table:name="Foaie1">' + ODS_HEADER + rows + b"</table:table>"


def small():
    os.makedirs(OUT, exist_ok=True)
    out = lambda n: os.path.join(OUT, n)
    # XML that ends or breaks where a parser must not read on
    write(out("truncated_part.xlsx"),
          changed("mixed.xlsx", SHEET, lambda d: d[:d.index(b'<c r="A3"') + 7]))
    write(out("entity_at_end.xlsx"),
          changed("mixed.xlsx", STRINGS, lambda d: d[:d.index(b"</t></si>") ] + b"&amp"))
    write(out("char_above_unicode.xlsx"),
          changed("mixed.xlsx", STRINGS, lambda d: d.replace(b">abc<", b">a&#x110000;c<", 1)))
    write(out("dtd_entities.xlsx"), changed("mixed.xlsx", STRINGS, lambda d: d.replace(
        b"<sst ", b'<!DOCTYPE sst [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;'
        b'&a;&a;&a;">]><sst ', 1).replace(b">abc<", b">&b;<", 1)))
    # references that lead nowhere
    write(out("shared_string_missing.xlsx"), changed("mixed.xlsx", SHEET, lambda d: d.replace(
        b'<c r="A3" s="0" t="s"><v>2</v>', b'<c r="A3" s="0" t="s"><v>9999</v>', 1)))
    write(out("shared_string_not_a_number.xlsx"), changed("mixed.xlsx", SHEET, lambda d: d.replace(
        b'<c r="A3" s="0" t="s"><v>2</v>', b'<c r="A3" s="0" t="s"><v>x</v>', 1)))
    # sheet limits: one cell in the last column on many rows (read, cheaply), past it,
    # past the last row, and on the last row (read)
    xlsx_with_rows(out("column_xfd_rows.xlsx"), [header_row()] + [
        b'<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d"><v>1</v></c><c r="XFD%d" t="str">'
        b"<v>x</v></c></row>" % (r, r, 5940000000000 + r, r, r) for r in range(2, 10002)])
    xlsx_with_rows(out("column_past_xfd.xlsx"),
                   [header_row(), b'<row r="2"><c r="XFE2"><v>1</v></c></row>'])
    xlsx_with_rows(out("row_past_limit.xlsx"),
                   [header_row(), b'<row r="1048577"><c r="A1048577"><v>1</v></c></row>'])
    xlsx_with_rows(out("last_row.xlsx"),
                   [header_row(), b'<row r="1048576"><c r="A1048576"><v>7</v></c>'
                    b'<c r="B1048576"><v>2</v></c></row>'])
    # cells of every kind, inline strings as our own export writes them; a value whose type
    # says otherwise kept as written
    xlsx_with_rows(out("inline_strings.xlsx"), [
        b'<row r="1"><c r="A1" t="inlineStr"><is><t>cod_bare</t></is></c>'
        b'<c r="B1" t="inlineStr"><is><t>cantitate</t></is></c></row>',
        b'<row r="2"><c r="A2" t="inlineStr"><is><r><t>5940000</t></r><r><t xml:space="preserve">'
        b"000017</t></r><rPh><t>x</t></rPh></is></c><c r=\"B2\" t=\"inlineStr\"><is><t>2,5</t></is>"
        b'</c></row>',
        b'<row r="3"><c r="A3" t="str"><f>A2</f><v>5940000000024</v></c><c r="B3" t="b"><v>1</v>'
        b'</c></row>',
        b'<row r="4"><c r="A4" t="e"><v>#N/A</v></c><c r="B4" t="d"><v>2024-03-05</v></c></row>',
        b'<row r="5"><c r="A5"><v>abc</v></c><c r="B5" t="x"><v>1</v></c></row>'])
    # zip size fields that lie
    path = out("part_claims_4gb.xlsx")
    write(path, parts("mixed.xlsx"))
    patch_size(path, SHEET, 0xFFFFFFFE)
    path = out("part_larger_than_declared.xlsx")
    write(path, parts("mixed.xlsx"))
    patch_size(path, SHEET, 100)
    data = open(os.path.join(HERE, "mixed.xlsx"), "rb").read()
    open(out("zip_cut.xlsx"), "wb").write(data[:len(data) // 2])
    # .ods repeat counts
    ods_with_table(out("repeat_1e9.ods"), ods_table(
        b'<table:table-row table:number-rows-repeated="1000000000"><table:table-cell '
        b'table:number-columns-repeated="1000000000" office:value-type="string"><text:p>x'
        b"</text:p></table:table-cell></table:table-row>"))
    ods_with_table(out("rows_repeat_1e9.ods"), ods_table(
        b'<table:table-row table:number-rows-repeated="1000000000"><table:table-cell '
        b'office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>'
        b"</table:table-row>"))
    ods_with_table(out("empty_repeat_1e9.ods"), ods_table(
        b'<table:table-row><table:table-cell office:value-type="string"><text:p>5940000000017'
        b'</text:p></table:table-cell><table:table-cell office:value-type="float" '
        b'office:value="2"><text:p>2</text:p></table:table-cell><table:table-cell '
        b'table:number-columns-repeated="1000000000"/></table:table-row>'
        b'<table:table-row table:number-rows-repeated="1000000000"><table:table-cell '
        b'table:number-columns-repeated="1000000000"/></table:table-row>'))
    ods_with_table(out("rows_repeated.ods"), ods_table(
        b'<table:table-row table:number-rows-repeated="1048575"><table:table-cell '
        b'office:value-type="string"><text:p>594</text:p></table:table-cell><table:table-cell '
        b'office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell>'
        b"</table:table-row>"))
    ods_with_table(out("spaces_1e9.ods"), ods_table(
        b'<table:table-row><table:table-cell office:value-type="string"><text:p>a<text:s '
        b'text:c="1000000000"/>b</text:p></table:table-cell></table:table-row>'))
    # CSV texts
    text = "cod_bare;cantitate\n5940000000017;2,5\n\u0218urub;1\n"
    open(out("utf16le.csv"), "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
    open(out("utf16be.csv"), "wb").write(b"\xfe\xff" + text.encode("utf-16-be"))
    open(out("utf8_bom.csv"), "wb").write(b"\xef\xbb\xbf" + text.encode("utf-8"))
    open(out("invalid_utf8.csv"), "wb").write(
        text.encode("utf-8") + b"5940000000024;3\n\xc8urub;1\n")
    # not "nul.csv": "nul" with any extension names a device on Windows
    open(out("nul_byte.csv"), "wb").write(b"cod_bare;cantitate\n59400\x0000017;2\n")
    open(out("unterminated_quote.csv"), "wb").write(
        b'cod_bare;cantitate\n5940000000017;2\n"5940000000024;3\n5940000000031;4\n')
    open(out("quoted_line_break.csv"), "wb").write(
        b'cod_bare;cantitate\r\n"59400\r\n00017";"2,5"\r\n"a""b";1\r\n')
    print("made", len(os.listdir(OUT)), "files in", OUT)


def large(directory):
    os.makedirs(directory, exist_ok=True)
    # 2 million rows: refused at the first row past the limit
    rows = [header_row()] + [
        b'<row r="%d"><c r="A%d"><v>%d</v></c><c r="B%d"><v>1</v></c></row>' % (
            r, r, 5940000000000 + r, r) for r in range(2, 2000001)]
    xlsx_with_rows(os.path.join(directory, "rows_2m.xlsx"), rows)
    with open(os.path.join(directory, "rows_2m.csv"), "w") as f:
        f.write("cod_bare;cantitate\n")
        f.writelines("%d;1\n" % (5940000000000 + r) for r in range(2, 2000001))
    # a workbook of the import's usual size, for comparison
    xlsx_with_rows(os.path.join(directory, "normal_20k.xlsx"), rows[:20001])
    print("made rows_2m.xlsx, rows_2m.csv, normal_20k.xlsx in", directory)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--large":
        large(sys.argv[2])
    else:
        small()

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
# Packages of only the parts the reader reads, a few cells each: they run fastest, and the
# markup edits land on few elements. Rows and cells may go without a place (r): the sheet
# then numbers them in order, which no test workbook does.
python3 - "$corpus" <<'PY'
import io, sys, zipfile

main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
rels = "http://schemas.openxmlformats.org/package/2006/relationships"
doc = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def rel(rid, kind, target):
    return '<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (rid, doc, kind, target)


def sheet(refs):
    def at(ref):
        return ' r="%s"' % ref if refs else ""

    return ('<worksheet xmlns="%s"><dimension ref="A1:B2"/><sheetData>'
            '<row%s><c%s t="s"><v>0</v></c><c%s><v>2.5</v></c></row>'
            '<row%s><c%s t="inlineStr"><is><t>x</t></is></c><c%s s="1"><v>45356</v></c>'
            '<c%s t="b"><v>1</v></c></row>'
            '</sheetData></worksheet>' % (main, at("1"), at("A1"), at("B1"), at("2"), at("A2"),
                                          at("B2"), at("C2")))


def xlsx(refs):
    return {
        "_rels/.rels": '<Relationships xmlns="%s">%s</Relationships>'
        % (rels, rel("rId1", "officeDocument", "xl/workbook.xml")),
        "xl/workbook.xml": '<workbook xmlns="%s" xmlns:r="%s"><workbookPr date1904="false"/>'
        '<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>' % (main, doc),
        "xl/_rels/workbook.xml.rels": '<Relationships xmlns="%s">%s%s%s</Relationships>'
        % (rels, rel("rId1", "worksheet", "worksheets/sheet1.xml"),
           rel("rId2", "sharedStrings", "sharedStrings.xml"), rel("rId3", "styles", "styles.xml")),
        "xl/worksheets/sheet1.xml": sheet(refs),
        "xl/sharedStrings.xml": '<sst xmlns="%s"><si><t>cod</t></si></sst>' % main,
        "xl/styles.xml": '<styleSheet xmlns="%s"><numFmts><numFmt numFmtId="164" '
        'formatCode="dd/mm/yyyy"/></numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="164"/>'
        '</cellXfs></styleSheet>' % main,
    }


ods = {
    "mimetype": "application/vnd.oasis.opendocument.spreadsheet",
    "content.xml": '<office:document-content '
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body>'
    '<office:spreadsheet><table:table table:name="S"><table:table-row>'
    '<table:table-cell office:value-type="string"><text:p>cod</text:p></table:table-cell>'
    '<table:table-cell office:value-type="float" office:value="2.5"><text:p>2,5</text:p>'
    '</table:table-cell></table:table-row><table:table-row table:number-rows-repeated="2">'
    '<table:table-cell table:number-columns-repeated="2"/></table:table-row></table:table>'
    '</office:spreadsheet></office:body></office:document-content>',
}

for name, kind, parts in [("small_refs.xlsx", 0, xlsx(True)),
                          ("small_no_refs.xlsx", 0, xlsx(False)), ("small.ods", 1, ods)]:
    package = io.BytesIO()
    with zipfile.ZipFile(package, "w", zipfile.ZIP_STORED) as z:
        for part, text in parts.items():
            z.writestr(zipfile.ZipInfo(part, (1980, 1, 1, 0, 0, 0)), text)
    with open("%s/seed-%s" % (sys.argv[1], name), "wb") as f:
        f.write(bytes([kind]) + package.getvalue())
PY
true

#!/usr/bin/python3
# Reads the first sheet of a workbook with openpyxl and prints it as JSON: per cell its value,
# its kind (text, number, date, bool, empty), its number format and whether it is bold; and the
# outline level of every row that has one (1-based row numbers).
import datetime
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = []
for row in sheet.iter_rows():
    cells = []
    for c in row:
        v = c.value
        if isinstance(v, (datetime.datetime, datetime.date)):
            kind, v = "date", v.isoformat()
        elif isinstance(v, bool):
            kind = "bool"
        elif isinstance(v, (int, float)):
            kind = "number"
        elif v is None:
            kind = "empty"
        else:
            kind = "text"
        cells.append({"v": v, "t": kind, "f": c.number_format, "b": bool(c.font and c.font.b)})
    rows.append(cells)
levels = {str(i): d.outline_level for i, d in sheet.row_dimensions.items() if d.outline_level}
print(json.dumps({"sheets": book.sheetnames, "rows": rows, "levels": levels}))

#!/usr/bin/python3
"""The oracle of the reader's differential test: what other programs read in workbooks.

    /usr/bin/python3 differential-oracle.py WORKBOOK...

prints one JSON object with, for each workbook named, "shown": its active sheet's cells as
LibreOffice shows them (LibreOffice's CSV conversion, cells as shown, UTF-8), and for .xlsx
"values": the cells' values as openpyxl reads them (cached formula results; dates and
times in ISO form, durations in seconds, booleans as TRUE and FALSE, empty cells null).
"""

import csv
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl

CSV = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true"


def value_text(v):
    if v is None:
        return None
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
        return v.isoformat()
    if isinstance(v, datetime.timedelta):
        return repr(v.total_seconds())
    if isinstance(v, (int, float)):
        return repr(v)
    return str(v)


def main(files):
    tmp = tempfile.mkdtemp(prefix="oracle-")
    try:
        # Copies under names of their own: LibreOffice names each CSV after its workbook.
        copies = []
        for i, f in enumerate(files):
            copy = os.path.join(tmp, "w%d%s" % (i, os.path.splitext(f)[1]))
            shutil.copyfile(f, copy)
            copies.append(copy)
        outdir = os.path.join(tmp, "csv")
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", CSV, "--outdir", outdir] + copies,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        result = {}
        for i, f in enumerate(files):
            with open(os.path.join(outdir, "w%d.csv" % i), newline="", encoding="utf-8") as h:
                entry = {"shown": list(csv.reader(h))}
            if f.endswith(".xlsx"):
                ws = openpyxl.load_workbook(f, data_only=True).active
                entry["values"] = [[value_text(c.value) for c in row] for row in ws.iter_rows()]
            result[f] = entry
        json.dump(result, sys.stdout, ensure_ascii=False)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

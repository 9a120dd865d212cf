#!/usr/bin/python3
"""Reads a spreadsheet with an independent reader and prints what it holds.

Usage: check_xls.py FILE [--rows N]
  .xls  through xlrd (with formatting, so fonts are reported)
  .xlsx through openpyxl
  FILE.cfb EXPECTED through olefile: prints every stream as
        "stream<TAB>name<TAB>size<TAB>match|mismatch" (compared with the bytes of EXPECTED)

Output, one item per line, fields separated by tabs:
  sheet   NAME                        (one line per worksheet)
  size    ROWS  COLS
  cell    ROW  COL  TYPE  VALUE  FONT  HEIGHT_TWIPS  CHARSET
          TYPE is text, number, bool, date, empty; VALUE is JSON (text as a
          JSON string, numbers with repr); rows and columns from 0
  warn    MESSAGE                     (anything the reader complained about)
With --rows N only the first N rows and the last row are printed.
"""
import io
import json
import sys


def out(*fields):
    sys.stdout.write("\t".join(str(f) for f in fields) + "\n")


def value_json(v):
    if isinstance(v, str):
        return json.dumps(v, ensure_ascii=False)
    return repr(float(v))


def rows_to_print(nrows, limit):
    if limit is None or nrows <= limit + 1:
        return range(nrows)
    return list(range(limit)) + [nrows - 1]


def check_xls(path, limit):
    import xlrd
    log = io.StringIO()
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log, on_demand=False)
    types = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
             xlrd.XL_CELL_BOOLEAN: "bool", xlrd.XL_CELL_DATE: "date",
             xlrd.XL_CELL_EMPTY: "empty", xlrd.XL_CELL_BLANK: "empty"}
    for sheet in book.sheets():
        out("sheet", sheet.name)
        out("size", sheet.nrows, sheet.ncols)
        for r in rows_to_print(sheet.nrows, limit):
            for c in range(sheet.row_len(r)):
                cell = sheet.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_EMPTY,):
                    continue
                xf = book.xf_list[cell.xf_index]
                font = book.font_list[xf.font_index]
                out("cell", r, c, types.get(cell.ctype, "other"), value_json(cell.value),
                    font.name, font.height, font.character_set)
    for line in log.getvalue().splitlines():
        if line.strip():
            out("warn", line.strip())


def check_xlsx(path, limit):
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    for sheet in book.worksheets:
        out("sheet", sheet.title)
        rows = list(sheet.iter_rows()) if limit is None else None
        if rows is None:
            rows = []
            last = None
            for i, row in enumerate(sheet.iter_rows()):
                if i < limit:
                    rows.append(row)
                last = row
                n = i + 1
            if last is not None and n > limit:
                rows.append(last)
            nrows = n if last is not None else 0
        else:
            nrows = len(rows)
        ncols = max((len(r) for r in rows), default=0)
        out("size", nrows, ncols)
        for r, row in enumerate(rows):
            rownum = r if limit is None or r < limit else nrows - 1
            for c, cell in enumerate(row):
                if cell.value is None:
                    continue
                kind = {"s": "text", "n": "number", "b": "bool", "d": "date"}.get(cell.data_type, "other")
                out("cell", rownum, c, kind, value_json(cell.value), cell.font.name,
                    int(round(cell.font.sz * 20)), cell.font.charset)


def check_cfb(path, expected_path):
    import olefile
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    expected = open(expected_path, "rb").read() if expected_path else None
    for entry in ole.listdir(streams=True, storages=False):
        name = "/".join(entry)
        data = ole.openstream(entry).read()
        same = "match" if data == expected else "mismatch"
        out("stream", name, len(data), same)
    for level, msg in getattr(ole, "parsing_issues", []):
        out("warn", msg)


def main():
    path = sys.argv[1]
    limit = None
    if "--rows" in sys.argv:
        limit = int(sys.argv[sys.argv.index("--rows") + 1])
    if path.endswith(".cfb"):
        check_cfb(path, sys.argv[2] if len(sys.argv) > 2 else None)
    elif path.endswith(".xlsx"):
        check_xlsx(path, limit)
    else:
        check_xls(path, limit)


if __name__ == "__main__":
    main()

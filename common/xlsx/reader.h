#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <vector>

namespace jov::xlsx {

// One sheet of a workbook as the user reads it: every cell is either empty (a null QString)
// or the text that the user's regional number format writes for it. Rows run from the first
// sheet row (index 0) to the last row that holds a non-empty cell.
class Sheet {
public:
    QString name;

    int rowCount() const { return int(rows_.size()); }
    int lastRow() const { return rowCount() - 1; } // -1 for a sheet without any cell
    int columnCount() const { return columns_; }   // widest row, up to its last non-empty cell

    // Null when the cell is empty (also outside the used range).
    QString cell(int row, int col) const;
    bool isEmpty(int row, int col) const { return cell(row, col).isNull(); }
    // The cells of a row counted up to its last non-empty cell (0 for a blank row).
    int rowCellCount(int row) const;
    // True when none of the columns [0, columns) of the row holds a value.
    bool isBlankRow(int row, int columns) const;

    // Building (the reader and tests).
    void setCell(int row, int col, const QString& text); // a null text empties the cell
    void setRow(int row, std::vector<QString> cells);    // replaces the row's cells
    void trim(); // drops trailing blank rows and trailing empty cells of each row

private:
    std::vector<std::vector<QString>> rows_;
    int columns_ = 0;
};

// A workbook read from a file: the sheet the reader works on and the names of all sheets.
struct Workbook {
    QString path;
    QString format;         // "xlsx", "ods" or "csv"
    QStringList sheetNames; // in the workbook's order
    int activeSheet = 0;    // index into sheetNames of `sheet`
    Sheet sheet;

    // The number of cells of the sheet's first row, counted up to its last non-empty cell.
    int firstRowCellCount() const { return sheet.rowCellCount(0); }
};

// Reads the workbook's active sheet (the one selected when the workbook was saved; the
// first sheet when the file does not say). The format is told by content: a zip package is
// read as .xlsx or .ods by what it holds; anything else is read as CSV text only when its
// name ends in ".csv". Numbers are written as `locale` writes them: no exponent, no group
// separator, the shortest digits that read back to the same value (5941234567890 stays
// "5941234567890"; 2.5 is "2,5" in a Romanian locale). Dates take the locale's short date
// format (with the short time when they carry one); booleans are "TRUE" and "FALSE". A CSV
// cell keeps its text exactly as written.
// Throws jov::Error with a message for the user when the file cannot be read as a workbook.
Workbook readWorkbook(const QString& path, const QLocale& locale = QLocale::system());

// The text of a number as the reader writes it (see readWorkbook).
QString numberText(double value, const QLocale& locale);

} // namespace jov::xlsx

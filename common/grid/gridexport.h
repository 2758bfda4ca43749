#pragma once

#include <QString>

class QStatusBar;
class QWidget;

namespace jov::grid {

class DataGrid;

// Writes what the grid shows to an .xlsx workbook at path, replacing a file of that name:
// the shown columns in their order with their captions, then every row that passes the filter
// in the grid's order and grouping with every group expanded (a group row with its caption and
// value, its rows, its footer with the group sums, kept as spreadsheet outline levels), and the
// footer sums last. Numbers and dates are typed cells carrying the column's display format.
// Throws jov::Error when the workbook cannot be written; an older file stays as it was.
void exportGrid(DataGrid* grid, const QString& path);

// The "Export Excel" flow of the screens: the save dialog with the filter "*.xlsx" proposing
// proposedName in the common application-data folder; nothing when the user cancels; the
// status bar cleared; the grid exported to the chosen name with its extension replaced by
// ".xlsx" (or ".xlsx" added); the chosen name, as the dialog returned it, in the status bar;
// the message "ok". Returns false when the user cancelled. A failure throws (run it as a
// handler: the status bar then stays empty and no "ok" follows).
bool exportToWorkbook(QWidget* screen, DataGrid* grid, QStatusBar* statusBar,
                      const QString& proposedName);

} // namespace jov::grid

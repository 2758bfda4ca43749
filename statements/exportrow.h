#pragma once

class QPushButton;
class QStatusBar;
class QString;
class QVBoxLayout;
class QWidget;

namespace jov::statements {

// What a statement screen has under its grid: the export button (cxButton2) at the left of its
// row, and the status bar (StatusBar1) in which the export reports.
struct ExportRow {
    QPushButton* button = nullptr;
    QStatusBar* statusBar = nullptr;
};

// Both made on `screen`; the button shows `caption`.
ExportRow makeExportRow(QWidget* screen, const QString& caption);

// The button's row, then the status bar, at the bottom of `layout`.
void addExportRow(QVBoxLayout* layout, const ExportRow& row);

} // namespace jov::statements

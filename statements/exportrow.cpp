/*
 * Makes the export button and status bar that statement screens show under their grid, then places
 * them at the bottom of a layout, with the status bar under the button's row.
 */
#include "statements/exportrow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace jov::statements {

ExportRow makeExportRow(QWidget* screen, const QString& caption) {
    ExportRow row;
    row.button = new QPushButton(caption, screen);
    row.button->setObjectName(QStringLiteral("cxButton2"));
    row.statusBar = new QStatusBar(screen);
    row.statusBar->setObjectName(QStringLiteral("StatusBar1"));
    row.statusBar->setSizeGripEnabled(false);
    return row;
}

void addExportRow(QVBoxLayout* layout, const ExportRow& row) {
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(row.button);
    // The stretch keeps the button at the left.
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(row.statusBar);
}

} // namespace jov::statements

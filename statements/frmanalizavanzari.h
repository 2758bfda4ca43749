#pragma once

#include "common/ui/screen.h"

#include <QDate>
#include <functional>

class QLabel;
class QPushButton;
class QStatusBar;

namespace jov::db {
class Dataset;
}
namespace jov::grid {
class DataGrid;
class NullableDateEdit;
} // namespace jov::grid
namespace jov::statements {
class PeriodBar;
class StatementChart;
} // namespace jov::statements

class TfrmAnalizaVanzari;
extern TfrmAnalizaVanzari* frmAnalizaVanzari;

// The partner's sales lines of stockable articles in a period (the previous month to begin
// with), to filter, group with group sums and export; beside them a chart of the value of the
// rows that pass the filter, by article group, or by month for a period over two months.
class TfrmAnalizaVanzari : public jov::ui::Screen {
    Q_OBJECT
public:
    explicit TfrmAnalizaVanzari(QWidget* parent = nullptr);

    QLabel* cxLabel1;
    jov::statements::PeriodBar* periodBar;
    QLabel* cxLabel2; // "Data inceput:"
    jov::grid::NullableDateEdit* cxDateEdit1;
    QLabel* cxLabel3; // "Data sfarsit:"
    jov::grid::NullableDateEdit* cxDateEdit2;
    QPushButton* cxButton1; // "Cauta"
    jov::grid::DataGrid* cxGrid1;
    jov::statements::StatementChart* cxChartVanzari;
    QPushButton* cxButton2; // "Exporta Excel"
    QStatusBar* StatusBar1;

    jov::db::Dataset* dsB2BVanzari;

    // The sales lines as sent.
    static const char* const kVanzariSql;

    // The day the defaults count from; the clock's date unless a test sets it.
    std::function<QDate()> today = &QDate::currentDate;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void declareDatasets();
    void makeControls();
    void layOut();
    void connectButtons();
    void search();
    void exportToExcel();
    void fillChart(jov::statements::StatementChart& chart);
};

#pragma once

#include "common/ui/screen.h"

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

class TfrmRestDePlata;
extern TfrmRestDePlata* frmRestDePlata;

// The partner's documents with an amount left to pay at a chosen date; the date goes to the
// server's view through the date-settings row of data_list.
class TfrmRestDePlata : public jov::ui::Screen {
    Q_OBJECT
public:
    explicit TfrmRestDePlata(QWidget* parent = nullptr);

    QLabel* cxLabel1;
    jov::grid::NullableDateEdit* cxDateEdit1;
    QPushButton* cxButton1; // "Cauta"
    jov::grid::DataGrid* cxGrid1;
    QPushButton* cxButton2; // "Export Excel"
    QStatusBar* StatusBar1;

    jov::db::Dataset* dsRestPlata;
    jov::db::Dataset* dsDataList;

    // The documents as sent.
    static const char* const kRestPlataSql;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void declareDatasets();
    void makeControls();
    void layOut();
    void connectButtons();
    void search();
    void exportToExcel();
};

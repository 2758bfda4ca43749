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
namespace jov::statements {
class PeriodBar;
}

class TfrmFactFurnizor;
extern TfrmFactFurnizor* frmFactFurnizor;

// The invoices the distributor issued to the partner in a period, each followed by the
// payments that settle it and the balance left after each; opens or prints the invoice of the
// current row and exports the list.
class TfrmFactFurnizor : public jov::ui::Screen {
    Q_OBJECT
public:
    explicit TfrmFactFurnizor(QWidget* parent = nullptr);

    QLabel* cxLabel1;
    jov::statements::PeriodBar* periodBar;
    jov::grid::NullableDateEdit* cxDateEdit1;
    jov::grid::NullableDateEdit* cxDateEdit2;
    QPushButton* cxButton1; // Cauta
    QPushButton* cxButton3; // Vezi factura
    QPushButton* cxButton4; // Printeaza factura
    jov::grid::DataGrid* cxGrid1;
    QPushButton* cxButton2; // Export Excel
    QStatusBar* StatusBar1;

    jov::db::Dataset* dsFactFurn;

    // The invoices with their payments, as sent.
    static const char* const kFactFurnSql;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void declareDatasets();
    void makeControls();
    void layOut();
    void connectButtons();
    void search();
    void viewInvoice();
    void printInvoice();
    void exportToExcel();
    void requireCurrentInvoice() const;
};

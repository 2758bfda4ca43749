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
    void cxButton1Click();
    void cxButton2Click();
    void cxButton3Click();
    void cxButton4Click();
    void requireCurrentInvoice() const;
};

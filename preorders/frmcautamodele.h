#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace jov::db {
class Dataset;
}
namespace jov::grid {
class DataGrid;
}

class TfrmCautaModele;
extern TfrmCautaModele* frmCautaModele;

// The models allotted to the partner, with what is already wanted on its pre-orders and what
// is left: a modal picker; "Selecteaza" confirms and the caller reads the current row.
class TfrmCautaModele : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCautaModele(QWidget* parent = nullptr);

    QLabel* cxLabel1;
    QPushButton* btnSelecteaza;
    jov::grid::DataGrid* cxGrid1DBTableView1;

    jov::db::Dataset* dsModele;

    static const char* const kModeleSql;

    // The row the caller takes: one the user sees, else an error.
    void requireCurrentModel() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void btnSelecteazaClick();
};

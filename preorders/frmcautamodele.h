#pragma once

#include <QDialog>
#include <QVariant>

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

// A model as the picker hands it over: the values of its row (null where the row has none).
struct ChosenModel {
    QVariant codModel;
    QVariant model;
    QVariant an;
    QVariant dataLivrEstim;
    QVariant dataCmdF;
    QVariant nrCmdF;
};

// The models allotted to the partner, with what is already wanted on its pre-orders and what
// is left: a modal picker; "Selecteaza" confirms and the caller takes chosenModel().
class TfrmCautaModele : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCautaModele(QWidget* parent = nullptr);

    QLabel* cxLabel1;
    QPushButton* btnSelecteaza;
    jov::grid::DataGrid* cxGrid1DBTableView1;

    jov::db::Dataset* dsModele;

    static const char* const kModeleSql;

    // The row under the cursor, one the user sees; else an error.
    ChosenModel chosenModel() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void requireCurrentModel() const;
    void confirmChoice();
};

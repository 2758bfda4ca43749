#pragma once

#include <QDialog>

class QPushButton;

namespace jov::db {
class Dataset;
}
namespace jov::grid {
class DataGrid;
}

class TfrmDealeri;
extern TfrmDealeri* frmDealeri;

// The partners with external users other than the logged-in one: the dealers a warranty can be
// handed over to. Shown modally by the warranties screen.
class TfrmDealeri : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDealeri(QWidget* parent = nullptr);

    jov::grid::DataGrid* cxGrid1;
    QPushButton* Button1;

    jov::db::Dataset* dsDealeriUserExt;

    static const char* const kDealeriUserExtSql;

    // The partner code of the row under the cursor; empty for the row of users without a
    // partner and when the list is empty.
    QString chosenDealer() const;

protected:
    void showEvent(QShowEvent* event) override;
};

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

class TfrmArticoleCuGarantie;
extern TfrmArticoleCuGarantie* frmArticoleCuGarantie;

// The units invoiced to the partner since 2021 that have no warranty yet; the warranties screen
// shows it modally and takes the article of the row under the cursor when the user confirms.
class TfrmArticoleCuGarantie : public QDialog {
    Q_OBJECT
public:
    explicit TfrmArticoleCuGarantie(QWidget* parent = nullptr);

    QLabel* heading;
    QLabel* cxLabel1;
    QPushButton* ButtonOK;
    jov::grid::DataGrid* cxGrid1;

    // Read for the logged-in partner at every showing.
    jov::db::Dataset* dsArtCuGarantieFactCi;

    static const char* const kArtCuGarantieFactCiSql;

    // The article of the row under the cursor; empty when the list shows no row.
    QString chosenArticle() const;

protected:
    void showEvent(QShowEvent* event) override;
};

#pragma once

#include "common/ui/screen.h"

class QLabel;
class QPushButton;
class HelpLabel;

namespace jov::db {
class Dataset;
class MasterDetailLink;
} // namespace jov::db
namespace jov::grid {
class DataGrid;
}

class TfrmPrecomenzi;
extern TfrmPrecomenzi* frmPrecomenzi;

// The partner's pre-orders on allotted models, newest first, with the lines of the current
// pre-order below; both lists are edited in place. A pre-order is finalised and its
// finalisation taken back by two statements, the time being the database server's.
class TfrmPrecomenzi : public jov::ui::Screen {
    Q_OBJECT
public:
    explicit TfrmPrecomenzi(QWidget* parent = nullptr);

    QLabel* cxLabel1;
    HelpLabel* Label1;
    jov::grid::DataGrid* cxGrid1DBTableView1;
    QLabel* cxLabel2;
    QPushButton* ButtonFinalizareCmd;
    QPushButton* ButtonAnulareFinalizareCmd;
    jov::grid::DataGrid* cxGrid2DBTableView1;

    jov::db::Dataset* dsPrecmd;
    jov::db::Dataset* dsPrecmdPoz;

    // Texts sent as written.
    static const char* const kPrecmdSql;
    static const char* const kPrecmdPozSql;
    static const char* const kFinalizareCmdSql;
    static const char* const kAnulareFinalizareCmdSql;

    // The model picker of a line's code and model cells.
    void pickModel();
    void finishPreorder(); // "Finalizare comanda"
    void reopenPreorder(); // "Anulare finalizare comanda"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillNewPreorder();
    void fillNewLine();
    void savePendingPreorder();
    void runOnCurrentPreorder(const char* sql);

    jov::db::MasterDetailLink* link_;
};

#pragma once

#include "common/ui/screen.h"

class QLabel;
class QPushButton;
class HelpLabel;

namespace jov::db {
class Dataset;
}
namespace jov::grid {
class DataGrid;
class NullableDateEdit;
} // namespace jov::grid

class TfrmAlocariPrecomenzi;
extern TfrmAlocariPrecomenzi* frmAlocariPrecomenzi;

// The articles the distributor has allocated to the lines of the partner's pre-orders, by
// goods receipts dated on or after a chosen day; read-only.
class TfrmAlocariPrecomenzi : public jov::ui::Screen {
    Q_OBJECT
public:
    explicit TfrmAlocariPrecomenzi(QWidget* parent = nullptr);

    QLabel* cxLabel1;
    jov::grid::NullableDateEdit* cxDateEdit1;
    QPushButton* Button1;
    HelpLabel* Label1;
    jov::grid::DataGrid* cxGrid1DBTableView1;

    jov::db::Dataset* dsAlocari;

    static const char* const kAlocariSql;

    void search(); // "Cauta"
};

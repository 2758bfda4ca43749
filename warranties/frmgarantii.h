#pragma once

#include "common/ui/screen.h"

class QLabel;
class QPushButton;

namespace jov::db {
class Dataset;
class MasterDetailLink;
} // namespace jov::db
namespace jov::grid {
class DataGrid;
}

class TfrmGarantii;
extern TfrmGarantii* frmGarantii;

// The warranties of the units the partner sold on (or that were handed over to it), with the
// documents of the current warranty below: files kept whole in the database, loaded from disk
// and opened with the desktop's program for their type.
class TfrmGarantii : public jov::ui::Screen {
    Q_OBJECT
public:
    explicit TfrmGarantii(QWidget* parent = nullptr);

    QLabel* heading;
    QPushButton* cxButtonCauta;
    jov::grid::DataGrid* cxGrid1;
    QLabel* cxLabel1;
    QPushButton* ButtonVizualizeazaDoc;
    jov::grid::DataGrid* cxGrid2;

    jov::db::Dataset* dsEGarantii;
    jov::db::Dataset* dsEGarantiiDoc;
    jov::db::Dataset* dsScopAchizitie;

    static const char* const kEGarantiiSql;
    static const char* const kEGarantiiDocSql;
    static const char* const kScopAchizitieSql;

    // The most a document may hold: its bytes travel to the server as hex text, which must
    // fit in one server allocation (1 GB) together with the rest of the row.
    static constexpr qint64 kMaxDocumentBytes = 500LL * 1024 * 1024;

    // The handlers of the buttons and of the cell buttons (articol, dealer_nou, continut_doc).
    void cauta();
    void chooseArticle();
    void chooseNewDealer();
    void loadDocument();
    void viewDocument();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillPurposes();

    jov::db::MasterDetailLink* link_;
};

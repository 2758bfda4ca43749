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
namespace jov::statements {
class StatementChart;
}

class TfrmRestDePlataCurent;
extern TfrmRestDePlataCurent* frmRestDePlataCurent;

// What the partner owes today per article price group, against its credit limits: a summary
// by group, the documents of the current group, the advances not yet allotted, and how old
// the current group's debt is, with two charts: that age by bucket, and the amount left to pay
// against the credit limit per group. Everything is read from the materialized view, which each
// search has the database recompute.
class TfrmRestDePlataCurent : public jov::ui::Screen {
    Q_OBJECT
public:
    explicit TfrmRestDePlataCurent(QWidget* parent = nullptr);

    QLabel* cxLabel1; // "Rest de plata curent pe grupa articol pret"
    QLabel* cxLabel2; // "Avansuri platite si nerepartizate"
    QLabel* cxLabel3; // "Rest de plata detaliat pe grupa articol pret"
    QLabel* cxLabelVechime;
    QPushButton* cxButton1;                          // "Cauta"
    jov::grid::DataGrid* cxGrid1;                    // summary
    jov::grid::DataGrid* cxGrid2;                    // documents of the current group
    jov::grid::DataGrid* cxGrid3;                    // advances
    jov::grid::DataGrid* cxGridVechime;              // age of the current group's debt
    jov::statements::StatementChart* cxChartVechime; // the same as bars
    jov::statements::StatementChart* cxChartLimita;  // owed against the limit, per group

    jov::db::Dataset* dsDocComRestCurentGapAgg;
    jov::db::Dataset* dsDocComRestCurentGap;
    jov::db::Dataset* dsDocFin;
    jov::db::Dataset* dsVechimeRest;

    // The statements as sent.
    static const char* const kRefreshSql;
    static const char* const kAggSql;
    static const char* const kDocSql;
    static const char* const kDocFinSql;
    static const char* const kVechimeSql;

private:
    void declareDatasets();
    void makeHeadings();
    void makeGrids();
    void makeCharts();
    void layOut();
    void search();
    void addDocumentFields(jov::db::Dataset* ds, bool advances);
    void fillChartVechime(jov::statements::StatementChart& chart);
    void fillChartLimita(jov::statements::StatementChart& chart);
};

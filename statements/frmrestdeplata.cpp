/*
 * Lists the current partner's documents that still have an amount to pay at a date the user picks.
 * search checks the date, writes it as both data_sf and data_sf_f through the data_list dataset,
 * then reopens dsRestPlata with the partner read from dmCon. The query has no date parameter, so
 * the date reaches it only through that write. The grid shows the dataset with summed footers for
 * value and remainder, the export row saves the grid to a workbook, and closing the screen closes
 * the dataset.
 */
#include "statements/frmrestdeplata.h"

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/grid/gridexport.h"
#include "common/grid/gridview.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "session/dmcon.h"
#include "statements/exportrow.h"
#include "statements/statementperiod.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

using jov::db::Dataset;
using jov::db::FieldType;

// Starts null; nothing in this file sets it.
TfrmRestDePlata* frmRestDePlata = nullptr;

// Which documents are open at the date is the view's decision: no condition on the amount.
const char* const TfrmRestDePlata::kRestPlataSql = R"SQL(select data_doc,
       tip_doc,
       nr_doc,
       partener,
       moneda,
       curs,
       val_mon,
       rest_mon_com,
       data_scadenta,
       --zile_intirziere,
       data_sf,
       data_sf_f
from view_doc_com_rest
where partener = :pPartener
and urm_incasare
order by data_doc desc,
         tip_doc desc,
         nr_doc desc)SQL";

// The order matters: the grid binds dsRestPlata, so the datasets come first; the layout places
// widgets that makeControls creates; the handlers call methods that use all of them.
TfrmRestDePlata::TfrmRestDePlata(QWidget* parent)
    : Screen(QStringLiteral("frmRestDePlata"), QSize(900, 600), parent) {
    declareDatasets();
    makeControls();
    layOut();
    connectButtons();
}

// The field list sets the types and string sizes the grid sees; data_sf and data_sf_f are declared
// although the grid shows neither.
void TfrmRestDePlata::declareDatasets() {
    dsRestPlata = new Dataset(dmCon->conJov, this);
    dsRestPlata->setObjectName(QStringLiteral("dsRestPlata"));
    dsRestPlata->setSql(QString::fromUtf8(kRestPlataSql));
    dsRestPlata->addField({.name = "data_doc", .type = FieldType::Date});
    dsRestPlata->addField({.name = "tip_doc", .type = FieldType::String, .size = 7});
    dsRestPlata->addField({.name = "nr_doc", .type = FieldType::String, .size = 15});
    dsRestPlata->addField({.name = "partener", .type = FieldType::String, .size = 100});
    dsRestPlata->addField({.name = "moneda", .type = FieldType::String, .size = 3});
    dsRestPlata->addField({.name = "curs", .type = FieldType::Double});
    dsRestPlata->addField({.name = "val_mon", .type = FieldType::Double});
    dsRestPlata->addField({.name = "rest_mon_com", .type = FieldType::Double});
    dsRestPlata->addField({.name = "data_scadenta", .type = FieldType::Date});
    dsRestPlata->addField({.name = "data_sf", .type = FieldType::Date});
    dsRestPlata->addField({.name = "data_sf_f", .type = FieldType::Date});

    // A separate dataset over data_list, used only by search to hand the chosen date to the view.
    dsDataList = jov::statements::makeDataList(this);
}

void TfrmRestDePlata::makeControls() {
    cxLabel1 = jov::ui::makeHeading(QStringLiteral("cxLabel1"),
                                    QStringLiteral("Rest de plata la data"), this);
    cxDateEdit1 = jov::statements::makeDateBox(this, QStringLiteral("cxDateEdit1"));
    cxButton1 = new QPushButton(QStringLiteral("Cauta"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));

    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->addColumn("data_doc");
    cxGrid1->addColumn("tip_doc");
    cxGrid1->addColumn("nr_doc");
    cxGrid1->addColumn("moneda");
    cxGrid1->addColumn("curs");
    // The two amount columns sum in the footer over the rows shown, e.g. remainders 100.00 and
    // 250.50 give 350.50.
    cxGrid1->addColumn("val_mon").footerSum("#,##0.00");
    cxGrid1->addColumn("rest_mon_com").footerSum("#,##0.00");
    cxGrid1->addColumn("data_scadenta");
    cxGrid1->setDataset(dsRestPlata);

    const jov::statements::ExportRow exportRow =
        jov::statements::makeExportRow(this, QStringLiteral("Export Excel"));
    cxButton2 = exportRow.button;
    StatusBar1 = exportRow.statusBar;
}

void TfrmRestDePlata::layOut() {
    auto* top = new QHBoxLayout;
    top->addWidget(cxLabel1);
    top->addSpacing(20);
    top->addWidget(cxDateEdit1);
    top->addWidget(cxButton1);
    top->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(cxGrid1, 1);
    // The export row is created in makeControls and only placed here, under the grid.
    jov::statements::addExportRow(layout, {cxButton2, StatusBar1});
}

void TfrmRestDePlata::connectButtons() {
    jov::ui::onClicked(cxButton1, [this] { search(); });
    jov::ui::onClicked(cxButton2, [this] { exportToExcel(); });
}

// Without a date nothing is written or queried: the error leaves data_list and the open list as
// they were.
void TfrmRestDePlata::search() {
    if (cxDateEdit1->isEmpty())
        throw jov::Error(QStringLiteral("Completati data!"));
    const QDate date = cxDateEdit1->date();
    // The view reads its reference dates from data_list: a refused write leaves the list as it
    // was.
    jov::statements::writeDataList(
        dsDataList, {{QStringLiteral("data_sf"), date}, {QStringLiteral("data_sf_f"), date}});
    // Closing first makes the open run the query again, so a second search with a new date reads
    // the new data_list values and not the old rows.
    dsRestPlata->close();
    // The partner is read at each search, so a partner changed elsewhere since the last search is
    // used here.
    dsRestPlata->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
    dsRestPlata->open();
}

void TfrmRestDePlata::exportToExcel() {
    jov::grid::exportToWorkbook(this, cxGrid1, StatusBar1, QStringLiteral("RestDePlata.xlsx"));
}

void TfrmRestDePlata::closeEvent(QCloseEvent* event) {
    dsRestPlata->close(); // shown again, the list is empty until the next search
    QWidget::closeEvent(event);
}

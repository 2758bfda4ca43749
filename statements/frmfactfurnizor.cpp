/*
 * Lists, one row per payment, the partner's invoices in a period whose document type has
 * urm_incasare, with a data_listare and no data_anulare. They appear in a read-only grid with
 * group sums and an Excel export. A search binds the partner and the two dates, then opens
 * dsFactFurn. Two more buttons open or print the invoice of the current row, once
 * requireCurrentInvoice has made sure the grid has one. The heading is filled in with the company
 * name on each show.
 */
#include "statements/frmfactfurnizor.h"

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/grid/gridexport.h"
#include "common/grid/gridview.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "session/dmcon.h"
#include "statements/exportrow.h"
#include "statements/frmunafactci.h"
#include "statements/invoiceprint.h"
#include "statements/periodbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

using jov::db::Dataset;
using jov::db::FieldType;

TfrmFactFurnizor* frmFactFurnizor = nullptr;

// One row per payment of each invoice (one row when nothing was collected); the *_p columns
// carry the invoice's values on its first row only, so that a sum counts an invoice once, and
// sold is what is left of the invoice after the payments up to the row.
const char* const TfrmFactFurnizor::kFactFurnSql = R"SQL(select case when nr_crt = 1
       then data_doc
       end as data_doc_p,
       
       case when nr_crt = 1
       then tip_doc
       end as tip_doc_p,
       
       case when nr_crt = 1
       then nr_doc
       end as nr_doc_p,
       
       case when nr_crt = 1
       then partener
       end as partener,
       
       case when nr_crt = 1
       then moneda
       end as moneda_p,

       case when nr_crt = 1
       then val_mon
       end as val_mon_p,

       *
from
(select doc.data_doc,
       doc.tip_doc,
       doc.nr_doc,
       doc.partener,
       doc.moneda,
       doc.val_mon,

       view_doc_fin_dimin_comp.data_doc_fin,
       view_doc_fin_dimin_comp.tip_doc_fin,
       view_doc_fin_dimin_comp.nr_doc_fin,
       view_doc_fin_dimin_comp.val_incasata,
       view_doc_fin_dimin_comp.data_repartizare,
       (doc.val_mon - coalesce(sum(val_incasata) over w, 0))::numeric(18,2)::double precision as sold,
       row_number() over w as nr_crt
from doc left outer join view_doc_fin_dimin_comp on view_doc_fin_dimin_comp.data_doc = doc.data_doc 
                                                and view_doc_fin_dimin_comp.tip_doc  = doc.tip_doc 
                                                and view_doc_fin_dimin_comp.nr_doc   = doc.nr_doc 
                             left outer join tip_doc on doc.tip_doc = tip_doc.tip_doc
where doc.partener = :pPartener
  and doc.data_doc between :pDataIncep and :pDataSf
  and tip_doc.urm_incasare
  and doc.data_listare is not null
  and doc.data_anulare is null
window w as (partition by doc.data_doc,
                          doc.tip_doc,
                          doc.nr_doc
          order by doc.data_doc,
                   doc.tip_doc,
                   doc.nr_doc,
                   view_doc_fin_dimin_comp.data_repartizare,
                   view_doc_fin_dimin_comp.data_doc_fin,
                   view_doc_fin_dimin_comp.tip_doc_fin,
                   view_doc_fin_dimin_comp.nr_doc_fin
         )
order by doc.data_doc,
       doc.tip_doc,
       doc.nr_doc,
       view_doc_fin_dimin_comp.data_repartizare,
       view_doc_fin_dimin_comp.data_doc_fin,
       view_doc_fin_dimin_comp.tip_doc_fin,
       view_doc_fin_dimin_comp.nr_doc_fin
) as a
;)SQL";

// makeControls hands dsFactFurn to the grid, so the dataset is declared first; layOut and
// connectButtons need the widgets.
TfrmFactFurnizor::TfrmFactFurnizor(QWidget* parent)
    : Screen(QStringLiteral("frmFactFurnizor"), QSize(1100, 650), parent) {
    declareDatasets();
    makeControls();
    layOut();
    connectButtons();
}

// Every column is read only: the list is a report of the invoices and their payments.
void TfrmFactFurnizor::declareDatasets() {
    // Uses conJov, the connection that the login re-points at the company's database.
    dsFactFurn = new Dataset(dmCon->conJov, this);
    dsFactFurn->setObjectName(QStringLiteral("dsFactFurn"));
    dsFactFurn->setSql(QString::fromUtf8(kFactFurnSql));
    // The first six fields are the outer select's case columns, which are empty on every row but
    // an invoice's first.
    dsFactFurn->addField({.name = "data_doc_p", .type = FieldType::Date, .readOnly = true});
    dsFactFurn->addField({.name = "tip_doc_p", .type = FieldType::Memo, .readOnly = true});
    dsFactFurn->addField({.name = "nr_doc_p", .type = FieldType::Memo, .readOnly = true});
    dsFactFurn->addField({.name = "partener", .type = FieldType::Memo, .readOnly = true});
    dsFactFurn->addField({.name = "moneda_p", .type = FieldType::Memo, .readOnly = true});
    dsFactFurn->addField({.name = "val_mon_p", .type = FieldType::Double, .readOnly = true});
    dsFactFurn->addField({.name = "data_doc", .type = FieldType::Date, .readOnly = true});
    dsFactFurn->addField(
        {.name = "tip_doc", .type = FieldType::String, .size = 7, .readOnly = true});
    dsFactFurn->addField(
        {.name = "nr_doc", .type = FieldType::String, .size = 15, .readOnly = true});
    // The inner query's partener comes again through the outer *, so its second copy is declared
    // as partener_1.
    dsFactFurn->addField(
        {.name = "partener_1", .type = FieldType::String, .size = 100, .readOnly = true});
    dsFactFurn->addField(
        {.name = "moneda", .type = FieldType::String, .size = 3, .readOnly = true});
    dsFactFurn->addField({.name = "val_mon", .type = FieldType::Double, .readOnly = true});
    dsFactFurn->addField({.name = "data_doc_fin", .type = FieldType::Date, .readOnly = true});
    dsFactFurn->addField(
        {.name = "tip_doc_fin", .type = FieldType::String, .size = 7, .readOnly = true});
    dsFactFurn->addField(
        {.name = "nr_doc_fin", .type = FieldType::String, .size = 15, .readOnly = true});
    dsFactFurn->addField({.name = "val_incasata", .type = FieldType::Double, .readOnly = true});
    dsFactFurn->addField({.name = "data_repartizare", .type = FieldType::Date, .readOnly = true});
    dsFactFurn->addField({.name = "sold", .type = FieldType::Double, .readOnly = true});
    // row_number() yields a bigint in PostgreSQL, hence BigInt; 1 marks an invoice's first row.
    dsFactFurn->addField({.name = "nr_crt", .type = FieldType::BigInt, .readOnly = true});
}

void TfrmFactFurnizor::makeControls() {
    // Left empty here; showEvent fills it with the company name.
    cxLabel1 = jov::ui::makeHeading(QStringLiteral("cxLabel1"), QString(), this);

    periodBar = new jov::statements::PeriodBar(this);
    cxDateEdit1 = periodBar->start();
    cxDateEdit2 = periodBar->end();
    cxButton1 = periodBar->addButton(QStringLiteral("cxButton1"), QStringLiteral("Cauta"));
    // The invoice buttons sit on the period bar beside Cauta.
    cxButton3 = periodBar->addButton(QStringLiteral("cxButton3"), QStringLiteral("Vezi factura"));
    cxButton4 =
        periodBar->addButton(QStringLiteral("cxButton4"), QStringLiteral("Printeaza factura"));

    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    // The invoice columns come from the *_p fields, so each invoice's number, currency and value
    // show once, on its first row, and the footer sum of val_mon_p counts each invoice once.
    cxGrid1->addColumn("data_doc_p", "data_doc");
    cxGrid1->addColumn("tip_doc_p", "tip_doc");
    cxGrid1->addColumn("nr_doc_p", "nr_doc");
    cxGrid1->addColumn("moneda_p", "moneda");
    // The sums of a period run to millions: room for them in the footers.
    cxGrid1->addColumn("val_mon_p", "val_mon")
        .width(110)
        .footerSum(QStringLiteral("#,##0.00"))
        .groupFooterSum(QStringLiteral("#,##.00"));
    cxGrid1->addColumn("data_repartizare");
    cxGrid1->addColumn("data_doc_fin");
    cxGrid1->addColumn("tip_doc_fin");
    cxGrid1->addColumn("nr_doc_fin");
    // There is one row per payment, so this sum is the total collected; an invoice with no payment
    // has no val_incasata on its row.
    cxGrid1->addColumn("val_incasata")
        .width(110)
        .footerSum(QStringLiteral("#,##0.00"))
        .groupFooterSum(QStringLiteral("#,##0.00"));
    // No sum here, because sold is what is left of one invoice after the payments up to its row.
    // For example, an invoice of 100 paid 30 and then 20 has rows of 70 and 50, and summing them
    // would give 120 where 50 is owed.
    cxGrid1->addColumn("sold");
    // Editing is off in the grid too, matching the read-only fields.
    cxGrid1->setEditable(false);
    cxGrid1->setFooterVisible(true);
    cxGrid1->setGroupByBoxVisible(true);
    // Group footers show their sums for whatever grouping the user drags into the group-by box.
    cxGrid1->setGroupFootersAlways(true);
    cxGrid1->setDataset(dsFactFurn);

    const jov::statements::ExportRow exportRow =
        jov::statements::makeExportRow(this, QStringLiteral("Export Excel"));
    cxButton2 = exportRow.button;
    StatusBar1 = exportRow.statusBar;
}

void TfrmFactFurnizor::layOut() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxLabel1);
    layout->addWidget(periodBar);
    layout->addWidget(cxGrid1, 1);
    jov::statements::addExportRow(layout, {cxButton2, StatusBar1});
}

void TfrmFactFurnizor::connectButtons() {
    jov::ui::onClicked(cxButton1, [this] { search(); });
    jov::ui::onClicked(cxButton2, [this] { exportToExcel(); });
    jov::ui::onClicked(cxButton3, [this] { viewInvoice(); });
    jov::ui::onClicked(cxButton4, [this] { printInvoice(); });
}

void TfrmFactFurnizor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Set on every show, so the heading follows the company of the current session.
    cxLabel1->setText(QStringLiteral("Facturi furnizor de la ") + dmCon->glCompany +
                      QStringLiteral(" in perioada"));
    // Called without a day, unlike the sales screen, which passes its own today.
    periodBar->defaultToPreviousMonth();
}

void TfrmFactFurnizor::search() {
    periodBar->requireBothDates(QStringLiteral("Completati data inceput si data sfarsit!"));
    dsFactFurn->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
    // Bound as date-times from the boxes, where the sales screen binds plain dates.
    dsFactFurn->setParam(QStringLiteral("pDataIncep"), cxDateEdit1->dateTime());
    dsFactFurn->setParam(QStringLiteral("pDataSf"), cxDateEdit2->dateTime());
    dsFactFurn->open(); // an open query runs again with the new values
}

// Throws before viewInvoice or printInvoice reads the current row, so neither acts on a row that
// is not there.
void TfrmFactFurnizor::requireCurrentInvoice() const {
    // The invoice the buttons act on is one the user sees: none before a search, after an
    // empty one, or when the filter row hides every row.
    if (!cxGrid1->hasCurrentRecord())
        throw jov::Error(QStringLiteral("Nu este selectata nici o factura"));
}

void TfrmFactFurnizor::viewInvoice() {
    requireCurrentInvoice();
    // The previous window stays open; afterwards frmUnaFactCI names only the newest.
    TfrmUnaFactCI* previous = frmUnaFactCI;
    // Parented to this screen, so Qt deletes it along with the screen.
    auto* invoice = new TfrmUnaFactCI(this);
    frmUnaFactCI = invoice;
    if (previous && previous->isVisible()) // a little aside, so that both can be seen
        invoice->move(previous->pos() + QPoint(32, 32));
    // Reads data_doc, tip_doc and nr_doc rather than the *_p columns, which are empty past an
    // invoice's first row, so any payment row opens its invoice.
    invoice->pDataDoc = dsFactFurn->value(QStringLiteral("data_doc")).toDate();
    invoice->pTipDoc = dsFactFurn->asString(QStringLiteral("tip_doc"));
    invoice->pNrDoc = dsFactFurn->asString(QStringLiteral("nr_doc"));
    invoice->show();
}

void TfrmFactFurnizor::printInvoice() {
    requireCurrentInvoice();
    // Same keys as viewInvoice, taken from the plain columns that are filled on every row.
    jov::statements::printInvoice(dsFactFurn->value(QStringLiteral("data_doc")).toDate(),
                                  dsFactFurn->asString(QStringLiteral("tip_doc")),
                                  dsFactFurn->asString(QStringLiteral("nr_doc")));
}

void TfrmFactFurnizor::exportToExcel() {
    // A fixed name, unlike the sales export, which adds the partner code.
    jov::grid::exportToWorkbook(this, cxGrid1, StatusBar1, QStringLiteral("RestDePlata.xlsx"));
}

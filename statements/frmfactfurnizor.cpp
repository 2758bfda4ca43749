#include "statements/frmfactfurnizor.h"

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/grid/gridexport.h"
#include "common/grid/gridview.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "session/dmcon.h"
#include "statements/frmunafactci.h"
#include "statements/invoiceprint.h"
#include "statements/statementperiod.h"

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
const char* const TfrmFactFurnizor::kFactFurnSql =
    "select case when nr_crt = 1\n"
    "       then data_doc\n"
    "       end as data_doc_p,\n"
    "       \n"
    "       case when nr_crt = 1\n"
    "       then tip_doc\n"
    "       end as tip_doc_p,\n"
    "       \n"
    "       case when nr_crt = 1\n"
    "       then nr_doc\n"
    "       end as nr_doc_p,\n"
    "       \n"
    "       case when nr_crt = 1\n"
    "       then partener\n"
    "       end as partener,\n"
    "       \n"
    "       case when nr_crt = 1\n"
    "       then moneda\n"
    "       end as moneda_p,\n"
    "\n"
    "       case when nr_crt = 1\n"
    "       then val_mon\n"
    "       end as val_mon_p,\n"
    "\n"
    "       *\n"
    "from\n"
    "(select doc.data_doc,\n"
    "       doc.tip_doc,\n"
    "       doc.nr_doc,\n"
    "       doc.partener,\n"
    "       doc.moneda,\n"
    "       doc.val_mon,\n"
    "\n"
    "       view_doc_fin_dimin_comp.data_doc_fin,\n"
    "       view_doc_fin_dimin_comp.tip_doc_fin,\n"
    "       view_doc_fin_dimin_comp.nr_doc_fin,\n"
    "       view_doc_fin_dimin_comp.val_incasata,\n"
    "       view_doc_fin_dimin_comp.data_repartizare,\n"
    "       (doc.val_mon - coalesce(sum(val_incasata) over w, 0))::numeric(18,2)::double "
    "precision as sold,\n"
    "       row_number() over w as nr_crt\n"
    "from doc left outer join view_doc_fin_dimin_comp on view_doc_fin_dimin_comp.data_doc = "
    "doc.data_doc \n"
    "                                                and view_doc_fin_dimin_comp.tip_doc  = "
    "doc.tip_doc \n"
    "                                                and view_doc_fin_dimin_comp.nr_doc   = "
    "doc.nr_doc \n"
    "                             left outer join tip_doc on doc.tip_doc = tip_doc.tip_doc\n"
    "where doc.partener = :pPartener\n"
    "  and doc.data_doc between :pDataIncep and :pDataSf\n"
    "  and tip_doc.urm_incasare\n"
    "  and doc.data_listare is not null\n"
    "  and doc.data_anulare is null\n"
    "window w as (partition by doc.data_doc,\n"
    "                          doc.tip_doc,\n"
    "                          doc.nr_doc\n"
    "          order by doc.data_doc,\n"
    "                   doc.tip_doc,\n"
    "                   doc.nr_doc,\n"
    "                   view_doc_fin_dimin_comp.data_repartizare,\n"
    "                   view_doc_fin_dimin_comp.data_doc_fin,\n"
    "                   view_doc_fin_dimin_comp.tip_doc_fin,\n"
    "                   view_doc_fin_dimin_comp.nr_doc_fin\n"
    "         )\n"
    "order by doc.data_doc,\n"
    "       doc.tip_doc,\n"
    "       doc.nr_doc,\n"
    "       view_doc_fin_dimin_comp.data_repartizare,\n"
    "       view_doc_fin_dimin_comp.data_doc_fin,\n"
    "       view_doc_fin_dimin_comp.tip_doc_fin,\n"
    "       view_doc_fin_dimin_comp.nr_doc_fin\n"
    ") as a\n"
    ";";

TfrmFactFurnizor::TfrmFactFurnizor(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmFactFurnizor"));
    setWindowTitle(QStringLiteral("frmFactFurnizor"));
    resize(1100, 650);

    dsFactFurn = new Dataset(dmCon->conJov, this);
    dsFactFurn->setObjectName(QStringLiteral("dsFactFurn"));
    dsFactFurn->setSql(QString::fromUtf8(kFactFurnSql));
    dsFactFurn->addField("data_doc_p", FieldType::Date, 0, false, true);
    dsFactFurn->addField("tip_doc_p", FieldType::Memo, 0, false, true);
    dsFactFurn->addField("nr_doc_p", FieldType::Memo, 0, false, true);
    dsFactFurn->addField("partener", FieldType::Memo, 0, false, true);
    dsFactFurn->addField("moneda_p", FieldType::Memo, 0, false, true);
    dsFactFurn->addField("val_mon_p", FieldType::Double, 0, false, true);
    dsFactFurn->addField("data_doc", FieldType::Date, 0, false, true);
    dsFactFurn->addField("tip_doc", FieldType::String, 7, false, true);
    dsFactFurn->addField("nr_doc", FieldType::String, 15, false, true);
    dsFactFurn->addField("partener_1", FieldType::String, 100, false, true);
    dsFactFurn->addField("moneda", FieldType::String, 3, false, true);
    dsFactFurn->addField("val_mon", FieldType::Double, 0, false, true);
    dsFactFurn->addField("data_doc_fin", FieldType::Date, 0, false, true);
    dsFactFurn->addField("tip_doc_fin", FieldType::String, 7, false, true);
    dsFactFurn->addField("nr_doc_fin", FieldType::String, 15, false, true);
    dsFactFurn->addField("val_incasata", FieldType::Double, 0, false, true);
    dsFactFurn->addField("data_repartizare", FieldType::Date, 0, false, true);
    dsFactFurn->addField("sold", FieldType::Double, 0, false, true);
    dsFactFurn->addField("nr_crt", FieldType::BigInt, 0, false, true);

    // --- controls --------------------------------------------------------------------------
    cxLabel1 = jov::ui::makeHeading(QStringLiteral("cxLabel1"), QString(), this);

    cxDateEdit1 = jov::statements::makeDateBox(this, QStringLiteral("cxDateEdit1"));
    cxDateEdit2 = jov::statements::makeDateBox(this, QStringLiteral("cxDateEdit2"));
    cxButton1 = new QPushButton(QStringLiteral("Cauta"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton3 = new QPushButton(QStringLiteral("Vezi factura"), this);
    cxButton3->setObjectName(QStringLiteral("cxButton3"));
    cxButton4 = new QPushButton(QStringLiteral("Printeaza factura"), this);
    cxButton4->setObjectName(QStringLiteral("cxButton4"));

    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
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
    cxGrid1->addColumn("val_incasata")
        .width(110)
        .footerSum(QStringLiteral("#,##0.00"))
        .groupFooterSum(QStringLiteral("#,##0.00"));
    cxGrid1->addColumn("sold");
    cxGrid1->setEditable(false);
    cxGrid1->setFooterVisible(true);
    cxGrid1->setGroupByBoxVisible(true);
    cxGrid1->setGroupFootersAlways(true);
    cxGrid1->setDataset(dsFactFurn);

    cxButton2 = new QPushButton(QStringLiteral("Export Excel"), this);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto* period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Data inceput:"), this));
    period->addWidget(cxDateEdit1);
    period->addSpacing(12);
    period->addWidget(new QLabel(QStringLiteral("Data sfarsit:"), this));
    period->addWidget(cxDateEdit2);
    period->addSpacing(12);
    period->addWidget(cxButton1);
    period->addWidget(cxButton3);
    period->addWidget(cxButton4);
    period->addStretch();

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cxButton2);
    bottom->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxLabel1);
    layout->addLayout(period);
    layout->addWidget(cxGrid1, 1);
    layout->addLayout(bottom);
    layout->addWidget(StatusBar1);

    jov::ui::onClicked(cxButton1, [this] { cxButton1Click(); });
    jov::ui::onClicked(cxButton2, [this] { cxButton2Click(); });
    jov::ui::onClicked(cxButton3, [this] { cxButton3Click(); });
    jov::ui::onClicked(cxButton4, [this] { cxButton4Click(); });
}

void TfrmFactFurnizor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    cxLabel1->setText(QStringLiteral("Facturi furnizor de la ") + dmCon->glCompany +
                      QStringLiteral(" in perioada"));
    jov::statements::defaultToPreviousMonth(cxDateEdit1, cxDateEdit2);
}

void TfrmFactFurnizor::cxButton1Click() {
    if (cxDateEdit1->isEmpty() || cxDateEdit2->isEmpty())
        throw jov::Error(QStringLiteral("Completati data inceput si data sfarsit!"));
    dsFactFurn->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
    dsFactFurn->setParam(QStringLiteral("pDataIncep"), cxDateEdit1->dateTime());
    dsFactFurn->setParam(QStringLiteral("pDataSf"), cxDateEdit2->dateTime());
    dsFactFurn->open(); // an open query runs again with the new values
}

void TfrmFactFurnizor::requireCurrentInvoice() const {
    // The invoice the buttons act on is one the user sees: none before a search, after an
    // empty one, or when the filter row hides every row.
    if (!cxGrid1->hasCurrentRecord())
        throw jov::Error(QStringLiteral("Nu este selectata nici o factura"));
}

void TfrmFactFurnizor::cxButton3Click() {
    requireCurrentInvoice();
    TfrmUnaFactCI* previous = frmUnaFactCI;
    auto* invoice = new TfrmUnaFactCI(this);
    frmUnaFactCI = invoice;
    if (previous && previous->isVisible()) // a little aside, so that both can be seen
        invoice->move(previous->pos() + QPoint(32, 32));
    invoice->pDataDoc = dsFactFurn->value(QStringLiteral("data_doc")).toDate();
    invoice->pTipDoc = dsFactFurn->asString(QStringLiteral("tip_doc"));
    invoice->pNrDoc = dsFactFurn->asString(QStringLiteral("nr_doc"));
    invoice->show();
}

void TfrmFactFurnizor::cxButton4Click() {
    requireCurrentInvoice();
    jov::statements::printInvoice(dsFactFurn->value(QStringLiteral("data_doc")).toDate(),
                                  dsFactFurn->asString(QStringLiteral("tip_doc")),
                                  dsFactFurn->asString(QStringLiteral("nr_doc")));
}

void TfrmFactFurnizor::cxButton2Click() {
    jov::grid::exportToWorkbook(this, cxGrid1, StatusBar1, QStringLiteral("RestDePlata.xlsx"));
}

/*
 * Shows the lines of one invoice, keyed by pDataDoc, pTipDoc and pNrDoc, and prints that invoice
 * on request. The constructor declares the query and its fields, binds the grid to the dataset and
 * wires the button to printInvoice. showEvent rewrites the heading on every showing, but opens the
 * dataset with the three key parameters only while it is still closed. The key must therefore be
 * set before the first showing: later changes reach the heading and the print, but not the lines.
 */
#include "statements/frmunafactci.h"

#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "session/dmcon.h"
#include "statements/invoiceprint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

using jov::db::Dataset;
using jov::db::FieldType;

// The destructor clears this only while it still points at the window being destroyed, so closing
// an older window leaves the pointer on the newer one.
TfrmUnaFactCI* frmUnaFactCI = nullptr;

const char* const TfrmUnaFactCI::kDocPozSql = R"SQL(select scv,
       articol,
       detaliu_articol,
       cant,
       um,
       pret,
       proc_tva,
       tip_tratare_tva
from doc_poz
where data_doc = :pDataDoc
  and tip_doc  = :pTipDoc
  and nr_doc   = :pNrDoc
order by scv
;)SQL";

TfrmUnaFactCI::TfrmUnaFactCI(QWidget* parent)
    : Screen(QStringLiteral("frmUnaFactCI"), QSize(900, 500), parent, Qt::Window) {
    dsDocPoz = new Dataset(dmCon->conJov, this);
    dsDocPoz->setObjectName(QStringLiteral("dsDocPoz"));
    dsDocPoz->setSql(QString::fromUtf8(kDocPozSql));
    // The fields declared here follow the columns of kDocPozSql one by one, and the grid columns
    // below use the same names.
    dsDocPoz->addField({.name = "scv", .type = FieldType::Integer, .required = true});
    dsDocPoz->addField(
        {.name = "articol", .type = FieldType::String, .size = 200, .required = true});
    dsDocPoz->addField({.name = "detaliu_articol", .type = FieldType::String, .size = 100});
    dsDocPoz->addField({.name = "cant", .type = FieldType::Double});
    dsDocPoz->addField({.name = "um", .type = FieldType::String, .size = 5, .required = true});
    dsDocPoz->addField({.name = "pret", .type = FieldType::Double});
    dsDocPoz->addField({.name = "proc_tva", .type = FieldType::Double});
    dsDocPoz->addField({.name = "tip_tratare_tva", .type = FieldType::String, .size = 10});

    cxLabel1 = jov::ui::makeHeading(QStringLiteral("cxLabel1"), QString(), this);

    cxButton1 = new QPushButton(QStringLiteral("Printeaza factura"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));

    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    for (const char* f :
         {"scv", "articol", "detaliu_articol", "cant", "um", "pret", "proc_tva", "tip_tratare_tva"})
        cxGrid1->addColumn(QString::fromLatin1(f));
    // The grid only shows the lines: editing, its navigator and its footer are all off.
    cxGrid1->setEditable(false);
    cxGrid1->setNavigatorVisible(false);
    cxGrid1->setFooterVisible(false);
    cxGrid1->setDataset(dsDocPoz);

    auto* top = new QHBoxLayout;
    top->addWidget(cxLabel1);
    top->addStretch();
    top->addWidget(cxButton1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // Stretch factor 1 gives the grid all the height left under the heading row.
    layout->addWidget(cxGrid1, 1);

    // printInvoice reads the key members when the button is clicked, so it prints the key as it
    // stands then.
    jov::ui::onClicked(cxButton1, [this] { printInvoice(); });
}

TfrmUnaFactCI::~TfrmUnaFactCI() {
    if (frmUnaFactCI == this)
        frmUnaFactCI = nullptr;
}

void TfrmUnaFactCI::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rebuilt on every showing, so the heading follows the key even once the lines are loaded; the
    // date uses the default locale's short format.
    cxLabel1->setText(QStringLiteral("Factura ") + pTipDoc + QStringLiteral(", nr. ") + pNrDoc +
                      QStringLiteral(", din ") +
                      QLocale().toString(pDataDoc, QLocale::ShortFormat));
    if (dsDocPoz->isOpen())
        return; // the lines of an invoice are read once
    // The three parameters are bound by the names used in kDocPozSql before the query opens, all
    // inside runHandler.
    jov::ui::runHandler([this] {
        dsDocPoz->setParam(QStringLiteral("pDataDoc"), pDataDoc);
        dsDocPoz->setParam(QStringLiteral("pTipDoc"), pTipDoc);
        dsDocPoz->setParam(QStringLiteral("pNrDoc"), pNrDoc);
        dsDocPoz->open();
    });
}

void TfrmUnaFactCI::printInvoice() {
    jov::statements::printInvoice(pDataDoc, pTipDoc, pNrDoc);
}

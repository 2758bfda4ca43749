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

TfrmUnaFactCI* frmUnaFactCI = nullptr;

const char* const TfrmUnaFactCI::kDocPozSql = "select scv,\n"
                                              "       articol,\n"
                                              "       detaliu_articol,\n"
                                              "       cant,\n"
                                              "       um,\n"
                                              "       pret,\n"
                                              "       proc_tva,\n"
                                              "       tip_tratare_tva\n"
                                              "from doc_poz\n"
                                              "where data_doc = :pDataDoc\n"
                                              "  and tip_doc  = :pTipDoc\n"
                                              "  and nr_doc   = :pNrDoc\n"
                                              "order by scv\n"
                                              ";";

TfrmUnaFactCI::TfrmUnaFactCI(QWidget* parent) : Screen(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmUnaFactCI"));
    setWindowTitle(QStringLiteral("frmUnaFactCI"));
    resize(900, 500);

    dsDocPoz = new Dataset(dmCon->conJov, this);
    dsDocPoz->setObjectName(QStringLiteral("dsDocPoz"));
    dsDocPoz->setSql(QString::fromUtf8(kDocPozSql));
    dsDocPoz->addField("scv", FieldType::Integer, 0, true);
    dsDocPoz->addField("articol", FieldType::String, 200, true);
    dsDocPoz->addField("detaliu_articol", FieldType::String, 100);
    dsDocPoz->addField("cant", FieldType::Double);
    dsDocPoz->addField("um", FieldType::String, 5, true);
    dsDocPoz->addField("pret", FieldType::Double);
    dsDocPoz->addField("proc_tva", FieldType::Double);
    dsDocPoz->addField("tip_tratare_tva", FieldType::String, 10);

    cxLabel1 = jov::ui::makeHeading(QStringLiteral("cxLabel1"), QString(), this);

    cxButton1 = new QPushButton(QStringLiteral("Printeaza factura"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));

    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    for (const char* f :
         {"scv", "articol", "detaliu_articol", "cant", "um", "pret", "proc_tva", "tip_tratare_tva"})
        cxGrid1->addColumn(QString::fromLatin1(f));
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
    layout->addWidget(cxGrid1, 1);

    jov::ui::onClicked(cxButton1, [this] { cxButton1Click(); });
}

TfrmUnaFactCI::~TfrmUnaFactCI() {
    if (frmUnaFactCI == this)
        frmUnaFactCI = nullptr;
}

void TfrmUnaFactCI::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    cxLabel1->setText(QStringLiteral("Factura ") + pTipDoc + QStringLiteral(", nr. ") + pNrDoc +
                      QStringLiteral(", din ") +
                      QLocale().toString(pDataDoc, QLocale::ShortFormat));
    if (dsDocPoz->isOpen())
        return; // the lines of an invoice are read once
    jov::ui::runHandler([this] {
        dsDocPoz->setParam(QStringLiteral("pDataDoc"), pDataDoc);
        dsDocPoz->setParam(QStringLiteral("pTipDoc"), pTipDoc);
        dsDocPoz->setParam(QStringLiteral("pNrDoc"), pNrDoc);
        dsDocPoz->open();
    });
}

void TfrmUnaFactCI::cxButton1Click() {
    jov::statements::printInvoice(pDataDoc, pTipDoc, pNrDoc);
}

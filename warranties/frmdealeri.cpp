/*
 * Builds the dealer-choice dialog: a read-only grid over one dataset of the distinct partner codes
 * of external users other than the logged-in partner, with an OK button that accepts. Each showing
 * made by the program binds the current partner and opens or refreshes the list, and chosenDealer
 * reads the code under the cursor once the caller's exec returns.
 */
#include "warranties/frmdealeri.h"

#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/ui/interaction.h"
#include "session/dmcon.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using jov::db::Dataset;
using jov::db::FieldType;

TfrmDealeri* frmDealeri = nullptr;

// "is distinct from": users without a partner code give one row with an empty code.
const char* const TfrmDealeri::kDealeriUserExtSql = R"SQL(select distinct partener 
from user_ext
where partener is distinct from :pPartener
order by partener
;)SQL";

TfrmDealeri::TfrmDealeri(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDealeri"));
    setWindowTitle(QStringLiteral("frmDealeri"));
    resize(420, 480);

    dsDealeriUserExt = new Dataset(dmCon->conJov, this);
    dsDealeriUserExt->setObjectName(QStringLiteral("dsDealeriUserExt"));
    dsDealeriUserExt->setSql(QString::fromUtf8(kDealeriUserExtSql));
    dsDealeriUserExt->addField(
        {.name = "partener", .type = FieldType::String, .size = 100, .required = true});

    // A bare list to choose from.
    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->addColumn(QStringLiteral("partener"));
    cxGrid1->setEditable(false);
    cxGrid1->setFilterRowVisible(false);
    cxGrid1->setNavigatorVisible(false);
    cxGrid1->setIndicatorVisible(false);
    cxGrid1->setFooterVisible(false);
    cxGrid1->setGridStyleSheet(QString()); // the platform's plain look, as it has always had
    cxGrid1->setDataset(dsDealeriUserExt);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Neither default nor auto-default, so pressing Enter in the grid does not accept the dialog
    // through this button; only a click does.
    Button1->setAutoDefault(false);
    Button1->setDefault(false);

    auto* bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxGrid1, 1);
    layout->addLayout(bar);

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

// Nothing is read before the first showing, so a closed dataset gives an empty code instead of a
// field read from no rows.
QString TfrmDealeri::chosenDealer() const {
    if (!dsDealeriUserExt->isOpen())
        return {};
    return dsDealeriUserExt->asString(QStringLiteral("partener"));
}

void TfrmDealeri::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return; // restored by the window system, not shown by the program
    jov::ui::runHandler([this] {
        // The partner is bound again at every showing, so the list follows whoever is logged in
        // when the dialog opens, not when it was built.
        dsDealeriUserExt->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
        if (dsDealeriUserExt->isOpen())
            dsDealeriUserExt->refresh();
        else
            dsDealeriUserExt->open();
    });
}

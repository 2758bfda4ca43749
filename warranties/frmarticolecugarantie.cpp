/*
 * A pick-list dialog showing the current partner's invoiced articles that have no warranty record,
 * from a fixed start date onward. The constructor builds the query dataset and binds a read-only
 * grid to it, but runs no query. Each program-driven showing sets the partner parameter, then
 * opens or refreshes the dataset. After OK closes the dialog, chosenArticle reads the article from
 * the grid's current row.
 */
#include "warranties/frmarticolecugarantie.h"

#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/ui/heading.h"
#include "common/ui/interaction.h"
#include "session/dmcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using jov::db::Dataset;
using jov::db::FieldType;

TfrmArticoleCuGarantie* frmArticoleCuGarantie = nullptr;

// The date literal reads the same day-first and month-first.
const char* const TfrmArticoleCuGarantie::kArtCuGarantieFactCiSql =
    R"SQL(select view_unitati_facturate.*
from view_unitati_facturate left outer join e_garantii on view_unitati_facturate.articol = e_garantii.articol
where view_unitati_facturate.partener = :pPartener 
  and e_garantii.articol is null
  and view_unitati_facturate.data_doc >= '01.01.2021'
order by view_unitati_facturate.articol
;)SQL";

TfrmArticoleCuGarantie::TfrmArticoleCuGarantie(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmArticoleCuGarantie"));
    setWindowTitle(QStringLiteral("frmArticoleCuGarantie"));
    resize(900, 550);

    // The dataset uses the shared connection dmCon->conJov, so dmCon must exist before this dialog
    // is built.
    dsArtCuGarantieFactCi = new Dataset(dmCon->conJov, this);
    dsArtCuGarantieFactCi->setObjectName(QStringLiteral("dsArtCuGarantieFactCi"));
    dsArtCuGarantieFactCi->setSql(QString::fromUtf8(kArtCuGarantieFactCiSql));
    dsArtCuGarantieFactCi->addField({.name = "data_doc", .type = FieldType::Date});
    dsArtCuGarantieFactCi->addField({.name = "tip_doc", .type = FieldType::String, .size = 7});
    dsArtCuGarantieFactCi->addField({.name = "nr_doc", .type = FieldType::String, .size = 15});
    dsArtCuGarantieFactCi->addField({.name = "partener", .type = FieldType::String, .size = 100});
    dsArtCuGarantieFactCi->addField({.name = "scv", .type = FieldType::Integer});
    dsArtCuGarantieFactCi->addField({.name = "articol", .type = FieldType::String, .size = 200});
    dsArtCuGarantieFactCi->addField({.name = "cant", .type = FieldType::Double});
    dsArtCuGarantieFactCi->addField({.name = "sum_cant", .type = FieldType::Double});
    dsArtCuGarantieFactCi->addField({.name = "producator", .type = FieldType::String, .size = 100});
    dsArtCuGarantieFactCi->addField(
        {.name = "grupa_articol", .type = FieldType::String, .size = 30});
    // Eleven fields are loaded but only seven become grid columns; scv, sum_cant, partener and
    // este_dealer are fetched without being shown.
    dsArtCuGarantieFactCi->addField({.name = "este_dealer", .type = FieldType::Boolean});
    // An invoice line: the cursor keeps to it when the list is read again.
    dsArtCuGarantieFactCi->setKeyFields({QStringLiteral("data_doc"), QStringLiteral("tip_doc"),
                                         QStringLiteral("nr_doc"), QStringLiteral("articol")});

    heading = jov::ui::makeHeading(QStringLiteral("Adauga garantie"), this);
    heading->setObjectName(QStringLiteral("heading"));
    cxLabel1 = new QLabel(QStringLiteral("Articole cu garantie facturate de Talvora "), this);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    // With no default button, Enter does not close the dialog through OK; inside the grid it moves
    // to the next cell instead.
    ButtonOK->setAutoDefault(false);
    ButtonOK->setDefault(false);

    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    for (const char* f :
         {"data_doc", "tip_doc", "nr_doc", "articol", "cant", "producator", "grupa_articol"})
        cxGrid1->addColumn(QLatin1String(f));
    // A list to choose from: nothing in it is changed.
    cxGrid1->setEditable(false);
    cxGrid1->setInsertVisible(false);
    cxGrid1->setEnterMovesToNextCell(true);
    cxGrid1->setDataset(dsArtCuGarantieFactCi);

    auto* bar = new QHBoxLayout;
    bar->addWidget(cxLabel1);
    bar->addWidget(ButtonOK);
    // The stretch keeps the label and button packed to the left.
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(bar);
    // Stretch factor 1 gives the grid all spare height when the dialog is resized.
    layout->addWidget(cxGrid1, 1);

    // OK only accepts the dialog; the chosen article is read afterwards through chosenArticle.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
}

// Returns an empty string when the grid has no current row, for example when the list is empty. It
// relies on the grid and dataset sharing one cursor.
QString TfrmArticoleCuGarantie::chosenArticle() const {
    if (!cxGrid1->hasCurrentRecord())
        return {};
    return dsArtCuGarantieFactCi->asString(QStringLiteral("articol"));
}

void TfrmArticoleCuGarantie::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return; // restored by the window system, not shown by the program
    // Warranties recorded since the last showing drop out of the list.
    jov::ui::runHandler([this] {
        // The partner is read again on each showing, so a reused dialog lists the articles of
        // whichever partner is current then.
        dsArtCuGarantieFactCi->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
        // The first showing opens the dataset. Later showings refresh it, and the key fields keep
        // the cursor on the same invoice line.
        if (dsArtCuGarantieFactCi->isOpen())
            dsArtCuGarantieFactCi->refresh();
        else
            dsArtCuGarantieFactCi->open();
    });
}

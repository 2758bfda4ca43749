/*
 * Builds the modal model picker. It is a read-only grid of the models allotted to the session's
 * partner, each with the quantity already wanted on pre-orders and what remains. Each
 * non-spontaneous show rebinds the partner parameter from the session and then opens or refreshes
 * the query, so the list follows the current partner. "Selecteaza" accepts the dialog only while a
 * row is current. The caller then calls chosenModel(), which checks again and copies six values of
 * that row.
 */
#include "preorders/frmcautamodele.h"

#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/grid/datasetmodel.h"
#include "common/ui/handler.h"
#include "session/dmcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using jov::db::Dataset;
using jov::db::FieldType;

TfrmCautaModele* frmCautaModele = nullptr;

// The available quantity counts a null wanted quantity as zero: 10 allotted with none wanted gives
// 10, and 10 allotted with 4 wanted gives 6. The left join keeps a model that has no e_model row,
// with a null code.
const char* const TfrmCautaModele::kModeleSql =
    R"SQL(select view_modele_cant_disp.*,
       cant_repartiz_dealer - coalesce(cant_dorita, 0) as cant_disponibila, 
       e_model.cod_model
from view_modele_cant_disp
left outer join e_model on view_modele_cant_disp.model = e_model.model
where partener = :pPartener
order by e_model.cod_model
;)SQL";

TfrmCautaModele::TfrmCautaModele(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmCautaModele"));
    setWindowTitle(QStringLiteral("frmCautaModele"));
    setModal(true);
    resize(900, 500);

    // Parented to the dialog, so the dataset lives exactly as long as the picker.
    dsModele = new Dataset(dmCon->conJov, this);
    dsModele->setObjectName(QStringLiteral("dsModele"));
    dsModele->setSql(QString::fromUtf8(kModeleSql));
    dsModele->addField({.name = "partener", .type = FieldType::String, .size = 100});
    dsModele->addField({.name = "model", .type = FieldType::String, .size = 200});
    dsModele->addField({.name = "an", .type = FieldType::Integer});
    dsModele->addField({.name = "data_cmd_f", .type = FieldType::Date});
    dsModele->addField({.name = "nr_cmd_f", .type = FieldType::String, .size = 15});
    dsModele->addField({.name = "data_livr_estim", .type = FieldType::Date});
    dsModele->addField({.name = "cant_repartiz_dealer", .type = FieldType::Double});
    dsModele->addField({.name = "cant_dorita", .type = FieldType::Double});
    // Computed by the query, so it has no column to write to.
    dsModele->addField({.name = "cant_disponibila", .type = FieldType::Double, .readOnly = true});
    // The code comes only from the e_model join.
    dsModele->addField({.name = "cod_model",
                        .type = FieldType::String,
                        .size = 27,
                        .required = true,
                        .readOnly = true});

    cxLabel1 = new QLabel(QStringLiteral("Modele disponibile"), this);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
    QFont heading = cxLabel1->font();
    heading.setBold(true);
    cxLabel1->setFont(heading);
    btnSelecteaza = new QPushButton(QStringLiteral("Selecteaza"), this);
    btnSelecteaza->setObjectName(QStringLiteral("btnSelecteaza"));
    // Enter moves between cells, and with auto-default the focused button could take it as a press
    // and close the picker.
    btnSelecteaza->setAutoDefault(false);

    cxGrid1DBTableView1 = new jov::grid::DataGrid(this);
    auto* g = cxGrid1DBTableView1;
    g->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    g->addColumn("cod_model", "codModel");
    g->addColumn("model");
    g->addColumn("an");
    g->addColumn("cant_repartiz_dealer");
    g->addColumn("cant_dorita");
    g->addColumn("cant_disponibila");
    g->addColumn("data_cmd_f");
    g->addColumn("nr_cmd_f");
    g->addColumn("data_livr_estim");
    // A list to choose from: nothing typed into it is saved.
    g->setEditable(false);
    g->setInsertVisible(false);
    g->setEnterMovesToNextCell(true);
    g->setDataset(dsModele);

    auto* top = new QHBoxLayout;
    top->addWidget(cxLabel1);
    top->addWidget(btnSelecteaza);
    top->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(g, 1);

    // An error thrown by requireCurrentModel stops before accept(), so the picker stays open.
    jov::ui::onClicked(btnSelecteaza, [this] { confirmChoice(); });
}

void TfrmCautaModele::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) // the window manager restoring it, not a show
        return;
    // A failure leaves the list as it was; the picker still opens.
    jov::ui::runHandler([this] {
        // The parameter is set before opening or refreshing, so the query reads the partner of the
        // current session rather than the one of the last show.
        dsModele->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
        if (dsModele->isOpen())
            dsModele->refresh();
        else
            dsModele->open();
    });
}

void TfrmCautaModele::requireCurrentModel() const {
    // An empty list, or a filter row that hides every row, leaves nothing to copy.
    if (!cxGrid1DBTableView1->hasCurrentRecord())
        throw jov::Error(QStringLiteral("Nu este selectat nici un model"));
}

// The braces follow the member order of ChosenModel, so reordering either one silently swaps
// values.
ChosenModel TfrmCautaModele::chosenModel() const {
    requireCurrentModel();
    auto value = [this](const char* field) { return dsModele->value(QLatin1String(field)); };
    return {value("cod_model"),       value("model"),      value("an"),
            value("data_livr_estim"), value("data_cmd_f"), value("nr_cmd_f")};
}

// Throws before accept() when nothing is current, so an accepted dialog always has a row for
// chosenModel().
void TfrmCautaModele::confirmChoice() {
    requireCurrentModel();
    accept();
}

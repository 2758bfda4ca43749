/*
 * Runs the pre-orders screen. A master dataset holds the partner's pre-orders from e_precmd with
 * figures joined from a view, and a detail dataset holds the lines of the current pre-order,
 * linked by date, number and partner. Both grids edit in place, and saves write only to each
 * dataset's base table, finding rows by its key fields. New rows take their keys from the session
 * and the master (fillNewPreorder, fillNewLine), and the code and model cells open the shared
 * picker, whose choice fills the current line. The two buttons first end whatever is pending,
 * check the finalisation state, run one update on the current pre-order and re-read the list.
 */
#include "preorders/frmprecomenzi.h"

#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "preorders/frmcautamodele.h"
#include "preorders/helplabel.h"
#include "session/dmcon.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using jov::db::Dataset;
using jov::db::FieldType;
using State = jov::db::Dataset::State;

TfrmPrecomenzi* frmPrecomenzi = nullptr;

// The view is left-joined on the three key fields, so a pre-order the view has no row for still
// shows, with its computed columns null.
const char* const TfrmPrecomenzi::kPrecmdSql =
    R"SQL(select e_precmd.*,
       view_precmd.data_scadenta,
       view_precmd.val_factci_avans,
       view_precmd.zile_intarziere,
       view_precmd.rest_inc_factci_avans,
       view_precmd.data_anulare_factci_avans,
       view_precmd.data_doc_rosu,
       view_precmd.tip_doc_rosu,
       view_precmd.nr_doc_rosu,
       view_precmd.stare_calc 
from e_precmd
left outer join view_precmd on e_precmd.data_precmd = view_precmd.data_precmd
                           and e_precmd.nr_precmd   = view_precmd.nr_precmd
                           and e_precmd.partener    = view_precmd.partener 
where e_precmd.partener = :pPartener
order by e_precmd.data_precmd desc,
         e_precmd.nr_precmd desc
;
)SQL";

// The catalogue gives the code and the view gives the allocation and prices, joined on all eight
// key fields of a line. Both joins are outer, so a line missing from either still lists, with
// those columns null.
const char* const TfrmPrecomenzi::kPrecmdPozSql =
    R"SQL(select e_precmd_poz.*,
       e_model.cod_model,
       view_precmd_poz.cant_alocata,
       view_precmd_poz.pret_end_user,
       view_precmd_poz.moneda,
       view_precmd_poz.proc_reducere,
       view_precmd_poz.pret_dealer,
       view_precmd_poz.val_dealer,
       view_precmd_poz.proc_avans,
       view_precmd_poz.val_avans
from e_precmd_poz
left outer join e_model on e_precmd_poz.model = e_model.model
left outer join view_precmd_poz on e_precmd_poz.data_precmd     = view_precmd_poz.data_precmd
                               and e_precmd_poz.nr_precmd       = view_precmd_poz.nr_precmd
                               and e_precmd_poz.partener        = view_precmd_poz.partener
                               and e_precmd_poz.data_cmd_f      = view_precmd_poz.data_cmd_f
                               and e_precmd_poz.nr_cmd_f        = view_precmd_poz.nr_cmd_f
                               and e_precmd_poz.model           = view_precmd_poz.model
                               and e_precmd_poz.an              = view_precmd_poz.an
                               and e_precmd_poz.data_livr_estim = view_precmd_poz.data_livr_estim
where e_precmd_poz.data_precmd = :data_precmd
  and e_precmd_poz.nr_precmd   = :nr_precmd
  and e_precmd_poz.partener    = :partener
order by e_model.cod_model,
         e_precmd_poz.model,
         e_precmd_poz.an
;)SQL";

// The time of the finalisation is the database server's clock.
const char* const TfrmPrecomenzi::kFinalizareCmdSql =
    R"SQL(update e_precmd set data_finalizare = clock_timestamp()
where data_precmd = :pDataPrecmd
  and nr_precmd   = :pNrPrecmd
  and partener    = :pPartener
;)SQL";

// Clearing data_finalizare is what marks a pre-order as no longer finalised; reopenPreorder checks
// the preconditions first.
const char* const TfrmPrecomenzi::kAnulareFinalizareCmdSql =
    R"SQL(update e_precmd set data_finalizare = null
where data_precmd = :pDataPrecmd
  and nr_precmd   = :pNrPrecmd
  and partener    = :pPartener
;)SQL";

namespace {

// Shared by fillNewLine and pickModel, the two places that need a current pre-order.
const QString kNoPreorder = QStringLiteral("Nu este selectata nici o precomanda");

} // namespace

TfrmPrecomenzi::TfrmPrecomenzi(QWidget* parent)
    : Screen(QStringLiteral("frmPrecomenzi"), QSize(1200, 750), parent) {
    // --- pre-orders ------------------------------------------------------------------------
    dsPrecmd = new Dataset(dmCon->conJov, this);
    dsPrecmd->setObjectName(QStringLiteral("dsPrecmd"));
    dsPrecmd->setSql(QString::fromUtf8(kPrecmdSql));
    dsPrecmd->addField({.name = "data_precmd", .type = FieldType::Date, .required = true});
    dsPrecmd->addField({.name = "nr_precmd", .type = FieldType::String, .size = 15});
    dsPrecmd->addField(
        {.name = "partener", .type = FieldType::String, .size = 100, .required = true});
    dsPrecmd->addField(
        {.name = "user_ext", .type = FieldType::String, .size = 50, .required = true});
    dsPrecmd->addField({.name = "data_finalizare", .type = FieldType::DateTime});
    // The advance invoice, state and view fields are marked read-only: they are shown but never
    // set by this screen.
    dsPrecmd->addField(
        {.name = "data_doc_factci_avans", .type = FieldType::Date, .readOnly = true});
    dsPrecmd->addField(
        {.name = "tip_doc_factci_avans", .type = FieldType::String, .size = 7, .readOnly = true});
    dsPrecmd->addField(
        {.name = "nr_doc_factci_avans", .type = FieldType::String, .size = 15, .readOnly = true});
    dsPrecmd->addField({.name = "obs", .type = FieldType::Memo});
    dsPrecmd->addField({.name = "stare", .type = FieldType::String, .size = 27, .readOnly = true});
    dsPrecmd->addField(
        {.name = "cine_stare", .type = FieldType::String, .size = 100, .readOnly = true});
    dsPrecmd->addField({.name = "cand_stare", .type = FieldType::Date, .readOnly = true});
    dsPrecmd->addField({.name = "obs_stare", .type = FieldType::Memo, .readOnly = true});
    dsPrecmd->addField({.name = "data_scadenta", .type = FieldType::Date, .readOnly = true});
    dsPrecmd->addField({.name = "val_factci_avans", .type = FieldType::Double, .readOnly = true});
    dsPrecmd->addField({.name = "zile_intarziere", .type = FieldType::Integer, .readOnly = true});
    dsPrecmd->addField(
        {.name = "rest_inc_factci_avans", .type = FieldType::Double, .readOnly = true});
    dsPrecmd->addField({.name = "data_doc_rosu", .type = FieldType::Date, .readOnly = true});
    dsPrecmd->addField(
        {.name = "tip_doc_rosu", .type = FieldType::String, .size = 7, .readOnly = true});
    dsPrecmd->addField(
        {.name = "nr_doc_rosu", .type = FieldType::String, .size = 15, .readOnly = true});
    dsPrecmd->addField({.name = "stare_calc", .type = FieldType::Memo, .readOnly = true});
    dsPrecmd->addField(
        {.name = "data_anulare_factci_avans", .type = FieldType::DateTime, .readOnly = true});
    // Saves go to e_precmd alone, keyed by the three fields that also join the view and link the
    // lines.
    dsPrecmd->setUpdateTable(QStringLiteral("e_precmd"));
    dsPrecmd->setKeyFields(
        {QStringLiteral("data_precmd"), QStringLiteral("nr_precmd"), QStringLiteral("partener")});
    // Runs on each new pre-order row to give it its date, user and partner.
    dsPrecmd->onNewRecord = [this](Dataset&) { fillNewPreorder(); };

    // --- lines -----------------------------------------------------------------------------
    dsPrecmdPoz = new Dataset(dmCon->conJov, this);
    dsPrecmdPoz->setObjectName(QStringLiteral("dsPrecmdPoz"));
    dsPrecmdPoz->setSql(QString::fromUtf8(kPrecmdPozSql));
    dsPrecmdPoz->addField({.name = "data_precmd", .type = FieldType::Date});
    dsPrecmdPoz->addField({.name = "nr_precmd", .type = FieldType::String, .size = 15});
    dsPrecmdPoz->addField({.name = "partener", .type = FieldType::String, .size = 100});
    dsPrecmdPoz->addField({.name = "data_cmd_f", .type = FieldType::Date, .required = true});
    dsPrecmdPoz->addField(
        {.name = "nr_cmd_f", .type = FieldType::String, .size = 15, .required = true});
    dsPrecmdPoz->addField(
        {.name = "model", .type = FieldType::String, .size = 200, .required = true});
    dsPrecmdPoz->addField({.name = "an", .type = FieldType::Integer, .required = true});
    dsPrecmdPoz->addField({.name = "data_livr_estim", .type = FieldType::Date, .required = true});
    dsPrecmdPoz->addField({.name = "cant_dorita", .type = FieldType::Double, .required = true});
    // From the catalogue join, never written; required so that a line is saved only once the
    // picker (or the user) has given its code.
    dsPrecmdPoz->addField(
        {.name = "cod_model", .type = FieldType::String, .size = 27, .required = true});
    dsPrecmdPoz->addField({.name = "cant_alocata", .type = FieldType::BigInt, .readOnly = true});
    dsPrecmdPoz->addField({.name = "pret_end_user", .type = FieldType::Double, .readOnly = true});
    dsPrecmdPoz->addField(
        {.name = "moneda", .type = FieldType::String, .size = 3, .readOnly = true});
    dsPrecmdPoz->addField({.name = "proc_reducere", .type = FieldType::Double, .readOnly = true});
    dsPrecmdPoz->addField({.name = "pret_dealer", .type = FieldType::Double, .readOnly = true});
    dsPrecmdPoz->addField({.name = "val_dealer", .type = FieldType::Double, .readOnly = true});
    dsPrecmdPoz->addField({.name = "proc_avans", .type = FieldType::Double, .readOnly = true});
    dsPrecmdPoz->addField({.name = "val_avans", .type = FieldType::Double, .readOnly = true});
    // All eight fields make up a line's key, the same ones that join the view. A pre-order can
    // therefore hold the same model twice only with a different order, year or delivery date.
    dsPrecmdPoz->setUpdateTable(QStringLiteral("e_precmd_poz"));
    dsPrecmdPoz->setKeyFields({QStringLiteral("data_precmd"), QStringLiteral("nr_precmd"),
                               QStringLiteral("partener"), QStringLiteral("data_cmd_f"),
                               QStringLiteral("nr_cmd_f"), QStringLiteral("model"),
                               QStringLiteral("an"), QStringLiteral("data_livr_estim")});
    // Runs on each new line, which gets its pre-order's keys or is refused.
    dsPrecmdPoz->onNewRecord = [this](Dataset&) { fillNewLine(); };
    // The code, the allocation, the prices and the values are the server's: every save
    // re-reads the lines (dsPrecmdPozAfterPost).
    dsPrecmdPoz->afterPost = [](Dataset& ds) { ds.refresh(); };
    // The field names match the :data_precmd, :nr_precmd and :partener parameters of the line
    // query, so the lines shown are those of the current pre-order.
    link_ = new jov::db::MasterDetailLink(
        dsPrecmd, dsPrecmdPoz,
        {{QStringLiteral("data_precmd"), QStringLiteral("data_precmd")},
         {QStringLiteral("nr_precmd"), QStringLiteral("nr_precmd")},
         {QStringLiteral("partener"), QStringLiteral("partener")}},
        this);

    // --- controls --------------------------------------------------------------------------
    cxLabel1 = jov::ui::makeHeading(QStringLiteral("cxLabel1"), QString(), this);
    Label1 = new HelpLabel(QStringLiteral("Help Precomenzi"),
                           QStringLiteral("DocumentatieB2B_Precomenzi.htm"), this);
    Label1->setObjectName(QStringLiteral("Label1"));

    cxGrid1DBTableView1 = new jov::grid::DataGrid(this);
    auto* g1 = cxGrid1DBTableView1;
    g1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    g1->addColumn("data_precmd");
    g1->addColumn("nr_precmd");
    // Set by fillNewPreorder and by the finalisation buttons only, so the user cannot type into
    // these columns.
    g1->addColumn("user_ext").readOnly();
    g1->addColumn("obs");
    g1->addColumn("data_finalizare").readOnly();
    g1->addColumn("data_doc_factci_avans", "data_avans");
    g1->addColumn("nr_doc_factci_avans", "nr_avans");
    g1->addColumn("data_anulare_factci_avans", "data_anulare_avans");
    g1->addColumn("val_factci_avans", "val_avans_lei");
    g1->addColumn("rest_inc_factci_avans", "rest_inc_avans");
    g1->addColumn("data_scadenta", "scadenta");
    g1->addColumn("zile_intarziere", "zile_intarz");
    g1->addColumn("data_doc_rosu", "data_av_rosu");
    g1->addColumn("nr_doc_rosu", "nr_av_rosu");
    g1->addColumn("stare_calc");
    g1->addColumn("stare");
    g1->addColumn("cine_stare");
    g1->addColumn("cand_stare");
    g1->addColumn("obs_stare");
    // Edited in place, with an append row for starting a new pre-order.
    g1->setEditable(true);
    g1->setAppendVisible(true);
    g1->setEnterMovesToNextCell(true);
    g1->setFooterVisible(false);
    g1->setDataset(dsPrecmd);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    cxLabel2 = new QLabel(QStringLiteral("Pozitii precomanda"), this);
    cxLabel2->setObjectName(QStringLiteral("cxLabel2"));
    ButtonFinalizareCmd = new QPushButton(QStringLiteral("Finalizare comanda"), this);
    ButtonFinalizareCmd->setObjectName(QStringLiteral("ButtonFinalizareCmd"));
    ButtonAnulareFinalizareCmd =
        new QPushButton(QStringLiteral("Anulare finalizare comanda"), this);
    ButtonAnulareFinalizareCmd->setObjectName(QStringLiteral("ButtonAnulareFinalizareCmd"));

    cxGrid2DBTableView1 = new jov::grid::DataGrid(this);
    auto* g2 = cxGrid2DBTableView1;
    g2->setObjectName(QStringLiteral("cxGrid2DBTableView1"));
    // Both the code and the model cell open the same picker, which fills code, model, year, dates
    // and order number together.
    g2->addColumn("cod_model", "codModel").editor(jov::grid::Editor::Ellipsis, [this] {
        pickModel();
    });
    g2->addColumn("model").editor(jov::grid::Editor::Ellipsis, [this] { pickModel(); });
    g2->addColumn("an");
    g2->addColumn("cant_dorita");
    g2->addColumn("cant_alocata");
    g2->addColumn("pret_dealer");
    // The footer totals the dealer values and advances of the current pre-order's lines.
    g2->addColumn("val_dealer").footerSum("#,##0.00");
    g2->addColumn("proc_avans", "%avans");
    g2->addColumn("val_avans").footerSum("#,##0.00");
    g2->addColumn("moneda");
    g2->addColumn("pret_end_user");
    g2->addColumn("proc_reducere", "%reducere");
    g2->addColumn("data_livr_estim");
    g2->addColumn("data_cmd_f");
    g2->addColumn("nr_cmd_f");
    g2->setEditable(true);
    g2->setAppendVisible(true);
    g2->setEnterMovesToNextCell(true);
    g2->setDataset(dsPrecmdPoz);

    auto* top = new QHBoxLayout;
    top->addWidget(cxLabel1);
    top->addStretch();
    top->addWidget(Label1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxLabel2);
    buttons->addStretch();
    buttons->addWidget(ButtonFinalizareCmd);
    buttons->addWidget(ButtonAnulareFinalizareCmd);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(g1);
    // A fixed height for the pre-orders grid, so the lines grid, added with stretch 1, takes the
    // remaining height.
    g1->setFixedHeight(260);
    layout->addWidget(line);
    layout->addLayout(buttons);
    layout->addWidget(g2, 1);

    jov::ui::onClicked(ButtonFinalizareCmd, [this] { finishPreorder(); });
    jov::ui::onClicked(ButtonAnulareFinalizareCmd, [this] { reopenPreorder(); });
}

void TfrmPrecomenzi::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) // the window manager restoring it, not a show
        return;
    // Set at each show, since the session's company can differ from the one of the previous show.
    cxLabel1->setText(QStringLiteral("Precomenzi catre ") + dmCon->glCompany);
    // Loading failures are handled inside runHandler. The partner parameter is set before the
    // master opens or refreshes.
    jov::ui::runHandler([this] {
        dsPrecmd->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
        if (dsPrecmd->isOpen())
            dsPrecmd->refresh();
        else
            dsPrecmd->open();
        // Opened after the pre-orders, so that the link already has a current pre-order whose keys
        // select the lines.
        if (dsPrecmdPoz->isOpen())
            dsPrecmdPoz->refresh();
        else
            dsPrecmdPoz->open();
    });
}

// Runs inside the new row's event, so these values are the defaults the user sees and may change,
// except the user and partner, which have no editable column.
void TfrmPrecomenzi::fillNewPreorder() {
    // The number is the database's: it fills an empty one on insert and it is read back.
    dsPrecmd->setValue(QStringLiteral("data_precmd"), QDate::currentDate());
    dsPrecmd->setValue(QStringLiteral("user_ext"), dmCon->glUserExt);
    dsPrecmd->setValue(QStringLiteral("partener"), dmCon->glPartener);
}

void TfrmPrecomenzi::fillNewLine() {
    // An empty pre-order list leaves no pre-order to attach the line to. The insertion is
    // cancelled before the error, so no keyless row stays in the grid.
    if (dsPrecmd->currentRow() < 0) {
        dsPrecmdPoz->cancel();
        throw jov::Error(kNoPreorder);
    }
    if (dsPrecmd->state() != State::Browse) {
        // A line needs its pre-order's number, which the database gives when the pre-order
        // is saved: save it first. Its number then moves the lines to it and drops this new
        // row, so the line is started again, on the saved pre-order.
        try {
            // A failing save, such as a required field left empty, cancels the new line if it is
            // still inserting. The error then goes on to the caller.
            dsPrecmd->post();
        } catch (...) {
            if (dsPrecmdPoz->state() == State::Insert)
                dsPrecmdPoz->cancel();
            throw;
        }
        // Trace: the master goes from Insert to Browse, and the link re-selects lines and drops
        // the new row. append() then raises this event again, finds the master in Browse and falls
        // through to the key copy; this call then returns.
        if (dsPrecmdPoz->state() != State::Insert) {
            dsPrecmdPoz->append(); // takes the keys through this event again
            return;
        }
    }
    // The three master keys become the line's first three key fields.
    for (const char* f : {"data_precmd", "nr_precmd", "partener"})
        dsPrecmdPoz->setValue(QLatin1String(f), dsPrecmd->value(QLatin1String(f)));
}

// The lines grid can be reached with the pre-orders still closed or empty. Either case stops here
// before the picker opens.
void TfrmPrecomenzi::pickModel() {
    if (!dsPrecmd->isOpen() || dsPrecmd->currentRow() < 0)
        throw jov::Error(kNoPreorder);
    // Closing the picker without "Selecteaza" leaves the line untouched.
    if (frmCautaModele->exec() != QDialog::Accepted)
        return;
    // chosenModel() checks for a current row again and throws if it finds none.
    const ChosenModel m = frmCautaModele->chosenModel();
    // A line needs the saved pre-order's number, as in fillNewLine, so a pre-order being added or
    // changed is saved first.
    if (dsPrecmd->state() != State::Browse)
        dsPrecmd->post();
    // A line being inserted stays in insertion; on a pre-order without lines this starts one.
    if (dsPrecmdPoz->state() == State::Browse)
        dsPrecmdPoz->edit();
    dsPrecmdPoz->setValue(QStringLiteral("cod_model"), m.codModel);
    dsPrecmdPoz->setValue(QStringLiteral("model"), m.model);
    dsPrecmdPoz->setValue(QStringLiteral("an"), m.an);
    // A chosen model starts with a wanted quantity of 1.
    dsPrecmdPoz->setValue(QStringLiteral("cant_dorita"), 1.0);
    dsPrecmdPoz->setValue(QStringLiteral("data_livr_estim"), m.dataLivrEstim);
    dsPrecmdPoz->setValue(QStringLiteral("data_cmd_f"), m.dataCmdF);
    dsPrecmdPoz->setValue(QStringLiteral("nr_cmd_f"), m.nrCmdF);
    // Not saved: the user may change the quantity before leaving the line.
}

void TfrmPrecomenzi::savePendingPreorder() {
    // The buttons act on the pre-order the user sees, as typed: a pending line is ended as
    // leaving it would end it, then a pre-order being added or changed is saved.
    if (dsPrecmdPoz->state() != State::Browse) {
        // A line the user changed is saved, and afterPost re-reads the lines. An untouched one,
        // such as a freshly appended row, is dropped rather than saved with its required fields
        // empty.
        if (dsPrecmdPoz->isModified())
            dsPrecmdPoz->post();
        else
            dsPrecmdPoz->cancel();
    }
    // Saved last, so the finalisation checks read the stored pre-order.
    if (dsPrecmd->state() != State::Browse)
        dsPrecmd->post();
}

void TfrmPrecomenzi::runOnCurrentPreorder(const char* sql) {
    // With no pre-order the fields read as empty and the statement matches no row.
    QVariantMap params;
    // The number and partner go as strings and the date as its stored value. The names match the
    // :pDataPrecmd, :pNrPrecmd and :pPartener parameters of both update statements.
    params.insert(QStringLiteral("pDataPrecmd"), dsPrecmd->value(QStringLiteral("data_precmd")));
    params.insert(QStringLiteral("pNrPrecmd"), dsPrecmd->asString(QStringLiteral("nr_precmd")));
    params.insert(QStringLiteral("pPartener"), dsPrecmd->asString(QStringLiteral("partener")));
    // Executed on the connection, outside the dataset, so the grid learns of the change only
    // through the refresh that follows.
    dmCon->conJov->execute(QString::fromUtf8(sql), params);
    // Re-read so data_finalizare shows the server's time, or null after a reopen.
    dsPrecmd->refresh();
}

// A failing save of pending edits raises its error before the check, and nothing is updated.
void TfrmPrecomenzi::finishPreorder() {
    savePendingPreorder();
    // A finalised pre-order has a non-null data_finalizare, so finishing twice is refused.
    if (!dsPrecmd->isNull(QStringLiteral("data_finalizare")))
        throw jov::Error(QStringLiteral("Comanda deja finalizata"));
    runOnCurrentPreorder(kFinalizareCmdSql);
}

// The pending edits are saved first, as for finishing.
void TfrmPrecomenzi::reopenPreorder() {
    savePendingPreorder();
    // Only a finalised pre-order can be reopened.
    if (dsPrecmd->isNull(QStringLiteral("data_finalizare")))
        throw jov::Error(QStringLiteral("Comanda nu este finalizata"));
    // Checked after the finalisation test. A pre-order with an advance invoice number stays
    // finalised.
    if (!dsPrecmd->isNull(QStringLiteral("nr_doc_factci_avans")))
        throw jov::Error(QStringLiteral(
            "S-a emis factura de avans, nu se mai poate anula finalizarea comenzii."));
    runOnCurrentPreorder(kAnulareFinalizareCmdSql);
}

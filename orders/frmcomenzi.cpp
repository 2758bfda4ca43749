#include "orders/frmcomenzi.h"

#include "common/db/textarray.h"
#include "common/db/transaction.h"
#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/grid/datasetmodel.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "common/ui/interaction.h"
#include "orders/frmcautaarticolb2b.h"
#include "orders/frmimportcmdcpoz.h"
#include "orders/orderlinesink.h"
#include "session/dmcon.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using jov::db::Dataset;
using jov::db::FieldType;

TfrmComenzi* frmComenzi = nullptr;

const QString TfrmComenzi::kLinesReadOnly = QStringLiteral(
    "Pozitiile comenzilor pot fi doar citite: tabela b2b_cmd_poz nu are o cheie primara sau "
    "unica printre coloanele citite");

const char* const TfrmComenzi::kCmdSql =
    R"SQL(select b2b_cmd.*,
       doc.data_inchidere,
       doc.emitent
from b2b_cmd left outer join doc on b2b_cmd.data_doc = doc.data_doc
                                and b2b_cmd.tip_doc  = doc.tip_doc
                                and b2b_cmd.nr_doc   = doc.nr_doc
where b2b_cmd.partener = :pPartener
order by b2b_cmd.data_crono desc
;)SQL";

// The value with VAT is the value without VAT plus the VAT, each rounded to 4 decimals first.
// round(..::numeric, 4) rounds as a cast to numeric(18,4) would, but a line whose value is
// beyond 18 digits (written by a program the database does not bound) still reads, so its
// order opens and the line can be deleted.
const char* const TfrmComenzi::kCmdPozSql =
    R"SQL(select b2b_cmd_poz.*,
       a.pret_pp_mon,
       a.moneda,
       articol.proc_tva,
       articol.um,

       round((cant * pret_pp_mon)::numeric, 4)::double precision as val_fara_tva,
       round((cant * pret_pp_mon *  proc_tva/100)::numeric, 4)::double precision as val_tva,
       round((cant * pret_pp_mon)::numeric, 4)::double precision +
       round((cant * pret_pp_mon *  proc_tva/100)::numeric, 4)::double precision as val_cu_tva
       
from b2b_cmd_poz left outer join (select * 
                                  from view_pret_politica_pret_client_gr
                                  where partener = :pPartener
                                 ) as a on b2b_cmd_poz.articol = a.articol
                 left outer join articol on b2b_cmd_poz.articol = articol.articol
where b2b_cmd_poz.data_crono = :data_crono
order by b2b_cmd_poz.articol
;)SQL";

// Same columns, defaults and checks as a line saved alone; the statement is all or nothing.
const char* const TfrmComenzi::kImportPozSql =
    R"SQL(insert into b2b_cmd_poz (data_crono, articol, cant)
select :data_crono, l.articol, l.cant
from unnest(:articole::text[], :cantitati::double precision[]) with ordinality
     as l (articol, cant, nr)
order by l.nr
;)SQL";

const char* const TfrmComenzi::kImportPozLineSql =
    R"SQL(insert into b2b_cmd_poz (data_crono, articol, cant) values (:data_crono, :articol, :cant);)SQL";

const char* const TfrmComenzi::kRepetaCmdSql =
    R"SQL(insert into b2b_cmd (partener, user_ext) values (:partener, :user_ext)
returning data_crono;)SQL";

const char* const TfrmComenzi::kRepetaPozSql = R"SQL(select articol,
       cant
from b2b_cmd_poz
where data_crono = :data_crono
order by articol, cant
;)SQL";

namespace {

// A save that the database refuses: the row goes back to what it was, then the failure is
// raised again with the database's own text.
void postOrCancel(Dataset* ds) {
    try {
        ds->post();
    } catch (const jov::Error& e) {
        ds->cancel();
        throw jov::Error(e.message());
    }
}

// How a refused import line is named to the user: its place in the import and its values.
QString importLineName(const ImportedLine& line, int r) {
    return QStringLiteral("Pozitia %1 din import: cod bare %2, articol %3, cant %4")
        .arg(r + 1)
        .arg(QString::fromUtf8(line.codBare), QString::fromUtf8(line.articol),
             QString::fromUtf8(line.cant));
}

// A quantity beyond this bound gives a line values past the 14 whole digits an order's
// values are meant to hold (numeric(18,4)). The database holds every writer to the same bound.
constexpr double kMaxQuantity = 1e9;

bool quantityFits(double q) {
    return std::isfinite(q) && std::fabs(q) <= kMaxQuantity;
}

QString quantityRefused(const QString& typed) {
    return QStringLiteral("Cantitatea %1 nu este acceptata: cantitatea unei pozitii este un "
                          "numar de cel mult 1000000000 in valoare absoluta")
        .arg(typed);
}

void checkQuantity(const Dataset& ds) {
    const QVariant v = ds.value(QStringLiteral("cant"));
    if (v.isNull())
        return; // the required check says so
    if (!quantityFits(v.toDouble()))
        throw jov::Error(quantityRefused(ds.asString(QStringLiteral("cant"))));
}

} // namespace

// The lines the article search adds go to the order current in this screen, saved one by one
// as a line typed into the grid is.
class TfrmComenzi::LineSink final : public OrderLineSink {
public:
    explicit LineSink(TfrmComenzi* screen) : OrderLineSink(screen), screen_(screen) {}

    void startLine(const OrderLine& line) override {
        Dataset* lines = screen_->dsCmdPoz;
        if (!lines->isOpen())
            throw jov::Error(QString::fromUtf8(kOpenTheOrdersFirst));
        screen_->requireEditableLines();
        lines->append();
        lines->setValue(QStringLiteral("articol"), line.articol);
        lines->setValue(QStringLiteral("cant"), line.cant);
    }
    void saveLine() override { postOrCancel(screen_->dsCmdPoz); }

private:
    TfrmComenzi* screen_;
};

TfrmComenzi::TfrmComenzi(QWidget* parent)
    : Screen(QStringLiteral("frmComenzi"), QSize(1000, 700), parent) {
    // --- orders ---------------------------------------------------------------------------
    dsCmd = new Dataset(dmCon->conJov, this);
    dsCmd->setObjectName(QStringLiteral("dsCmd"));
    dsCmd->setSql(QString::fromUtf8(kCmdSql));
    dsCmd->addField({.name = "data_crono", .type = FieldType::DateTime});
    dsCmd->addField({.name = "partener", .type = FieldType::String, .size = 100, .required = true});
    dsCmd->addField({.name = "user_ext", .type = FieldType::String, .size = 50, .required = true});
    dsCmd->addField({.name = "data_finalizare", .type = FieldType::DateTime});
    dsCmd->addField({.name = "err_msg", .type = FieldType::String, .size = 1000});
    dsCmd->addField({.name = "data_doc", .type = FieldType::Date});
    dsCmd->addField({.name = "tip_doc", .type = FieldType::String, .size = 7});
    dsCmd->addField({.name = "nr_doc", .type = FieldType::String, .size = 15});
    dsCmd->addField({.name = "data_inchidere", .type = FieldType::Date, .readOnly = true});
    dsCmd->addField({.name = "emitent", .type = FieldType::String, .size = 100, .readOnly = true});
    dsCmd->setUpdateTable(QStringLiteral("b2b_cmd"));
    dsCmd->setKeyFields({QStringLiteral("data_crono")});
    dsCmd->onNewRecord = [this](Dataset&) { saveNewOrder(); };

    // --- lines -----------------------------------------------------------------------------
    dsCmdPoz = new Dataset(dmCon->conJov, this);
    dsCmdPoz->setObjectName(QStringLiteral("dsCmdPoz"));
    dsCmdPoz->setSql(QString::fromUtf8(kCmdPozSql));
    dsCmdPoz->addField({.name = "data_crono", .type = FieldType::DateTime, .required = true});
    dsCmdPoz->addField(
        {.name = "articol", .type = FieldType::String, .size = 200, .required = true});
    dsCmdPoz->addField({.name = "cant", .type = FieldType::Double, .required = true});
    dsCmdPoz->addField({.name = "pret_pp_mon", .type = FieldType::Double, .readOnly = true});
    dsCmdPoz->addField({.name = "moneda", .type = FieldType::String, .size = 3, .readOnly = true});
    dsCmdPoz->addField({.name = "proc_tva", .type = FieldType::Double, .readOnly = true});
    dsCmdPoz->addField({.name = "um", .type = FieldType::String, .size = 5, .readOnly = true});
    dsCmdPoz->addField({.name = "val_fara_tva", .type = FieldType::Double, .readOnly = true});
    dsCmdPoz->addField({.name = "val_tva", .type = FieldType::Double, .readOnly = true});
    dsCmdPoz->addField({.name = "val_cu_tva", .type = FieldType::Double, .readOnly = true});
    dsCmdPoz->setUpdateTable(QStringLiteral("b2b_cmd_poz"));
    // A line is found again by the key the database gives the table (its own surrogate key, or
    // its order and article), found at run time; the screen declares none.
    dsCmdPoz->beforePost = [](Dataset& ds) { checkQuantity(ds); };
    // Prices and values are the server's: every save re-reads the lines.
    dsCmdPoz->afterPost = [](Dataset& ds) { ds.refresh(); };
    link_ = new jov::db::MasterDetailLink(
        dsCmd, dsCmdPoz, {{QStringLiteral("data_crono"), QStringLiteral("data_crono")}}, this);
    lineSink_ = new LineSink(this);

    // --- controls --------------------------------------------------------------------------
    cxLabel1 = jov::ui::makeHeading(QStringLiteral("cxLabel1"), QString(), this);

    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->addColumn("data_crono", "dataComanda");
    cxGrid1->addColumn("user_ext", "user");
    cxGrid1->addColumn("data_finalizare", "dataFinalizare");
    cxGrid1->addColumn("data_doc", "dataCmdJOV");
    cxGrid1->addColumn("nr_doc", "nrCmdJOV");
    cxGrid1->addColumn("data_inchidere", "dataInchidereJOV");
    cxGrid1->addColumn("emitent", "emitentJOV");
    cxGrid1->setEditable(false);
    cxGrid1->setDataset(dsCmd);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    cxLabel2 = new QLabel(QStringLiteral("Pozitii comanda"), this);
    cxLabel2->setObjectName(QStringLiteral("cxLabel2"));
    cxButton3 = new QPushButton(QStringLiteral("Adauga articole"), this);
    cxButton3->setObjectName(QStringLiteral("cxButton3"));
    btnImpCmdcPoz = new QPushButton(QStringLiteral("Import pozitii comanda din Excel"), this);
    btnImpCmdcPoz->setObjectName(QStringLiteral("btnImpCmdcPoz"));
    cxButton1 = new QPushButton(QStringLiteral("Finalizare Comanda"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    cxButton2 = new QPushButton(QStringLiteral("Anulare Finalizare Comanda"), this);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    btnRepetaCmd = new QPushButton(QStringLiteral("Repeta comanda"), this);
    btnRepetaCmd->setObjectName(QStringLiteral("btnRepetaCmd"));

    cxGrid2 = new jov::grid::DataGrid(this);
    cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
    cxGrid2->addColumn("articol", "articol");
    cxGrid2->addColumn("cant", "cant");
    cxGrid2->addColumn("um", "um");
    cxGrid2->addColumn("pret_pp_mon", "pret_moneda");
    cxGrid2->addColumn("moneda", "moneda");
    cxGrid2->addColumn("val_fara_tva", "val_fara_tva").footerSum("#,##0.00");
    cxGrid2->addColumn("val_tva", "val_tva").footerSum("#,##0.00");
    cxGrid2->addColumn("val_cu_tva", "val_cu_tva").footerSum("#,##0.00");
    cxGrid2->addColumn("proc_tva", "proc_tva");
    cxGrid2->setEditable(true);
    cxGrid2->setAppendVisible(true);
    cxGrid2->setDataset(dsCmdPoz);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cxLabel2);
    buttons->addWidget(cxButton3);
    buttons->addWidget(btnImpCmdcPoz);
    buttons->addWidget(cxButton1);
    buttons->addWidget(cxButton2);
    buttons->addWidget(btnRepetaCmd);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxLabel1);
    layout->addWidget(cxGrid1, 2);
    layout->addWidget(line);
    layout->addLayout(buttons);
    layout->addWidget(cxGrid2, 3);

    jov::ui::onClicked(cxButton1, [this] { finishOrder(); });
    jov::ui::onClicked(cxButton2, [this] { reopenOrder(); });
    jov::ui::onClicked(cxButton3, [this] { openArticleSearch(); });
    jov::ui::onClicked(btnImpCmdcPoz, [this] { importLines(); });
    jov::ui::onClicked(btnRepetaCmd, [this] { repeatOrder(); });
}

void TfrmComenzi::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    cxLabel1->setText(QStringLiteral("Comenzi catre ") + dmCon->glCompany);
    // The article search adds its lines here once the orders are shown.
    if (frmCautaArticolB2B)
        frmCautaArticolB2B->setLineSink(lineSink_);
    if (dsCmd->isOpen())
        return; // read once; the navigator's refresh re-reads
    jov::ui::runHandler([this] {
        dsCmd->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
        dsCmd->open();
        dsCmdPoz->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
        dsCmdPoz->open();
        showWhetherLinesCanChange();
    });
}

void TfrmComenzi::showWhetherLinesCanChange() {
    // A company database whose order lines have no key the rows can be found by: the lines
    // are shown, and nothing on this screen offers to change them.
    linesReadOnly_ = dsCmdPoz->keyFields().isEmpty();
    cxGrid2->setEditable(!linesReadOnly_);
    cxGrid2->setAppendVisible(!linesReadOnly_);
    if (linesReadOnly_)
        jov::ui::Interaction::instance().message(kLinesReadOnly);
}

void TfrmComenzi::requireEditableLines() const {
    if (linesReadOnly_)
        throw jov::Error(kLinesReadOnly);
}

void TfrmComenzi::saveNewOrder() {
    // A new order is saved at once with its partner and user; the database gives data_crono.
    dsCmd->setValue(QStringLiteral("user_ext"), dmCon->glUserExt);
    dsCmd->setValue(QStringLiteral("partener"), dmCon->glPartener);
    postOrCancel(dsCmd); // a refused order leaves no half-made row behind
}

void TfrmComenzi::requireCurrentOrder() const {
    // The order the buttons act on is one the user sees: none when the filter row hides all.
    if (!cxGrid1->hasCurrentRecord())
        throw jov::Error(QStringLiteral("Nu este selectata nici o comanda"));
}

void TfrmComenzi::finishOrder() {
    requireCurrentOrder();
    if (!dsCmd->isNull(QStringLiteral("data_finalizare")))
        throw jov::Error(QStringLiteral("Comanda deja finalizata"));
    dsCmd->edit();
    dsCmd->setValue(QStringLiteral("data_finalizare"), QDateTime::currentDateTime());
    postOrCancel(dsCmd);
}

void TfrmComenzi::reopenOrder() {
    requireCurrentOrder();
    if (dsCmd->isNull(QStringLiteral("data_finalizare"))) {
        jov::ui::Interaction::instance().message(
            QStringLiteral("Comanda a fost deja deschisa pentru preluare date"));
        return;
    }
    dsCmd->refreshRecord();
    dsCmd->edit();
    dsCmd->setValue(QStringLiteral("data_finalizare"), QVariant());
    postOrCancel(dsCmd);
}

void TfrmComenzi::openArticleSearch() {
    frmCautaArticolB2B->setLineSink(lineSink_);
    frmCautaArticolB2B->show();
    frmCautaArticolB2B->raise();
    frmCautaArticolB2B->activateWindow();
}

void TfrmComenzi::importLines() {
    requireCurrentOrder();
    requireEditableLines();
    // Lines shown for another order, or none after a failed re-read, say nothing about this
    // one: read them again first.
    if (!dsCmdPoz->isOpen() || !link_->inStep())
        dsCmdPoz->refresh();
    if (!dsCmdPoz->isEmpty()) {
        jov::ui::Interaction::instance().message(
            QStringLiteral("Aveti deja pozitii in comanda, stergeti-le"));
        return;
    }
    frmImportCmdcPoz->exec();
    if (const auto rows = frmImportCmdcPoz->cleanLines())
        copyImportedLines(*rows);
}

// The rows reach the server as one statement, so a refused line leaves the order as it was
// (keeping the lines before it would strand the user: an order with lines takes no import).
// The lines are re-read once, at the end.
void TfrmComenzi::copyImportedLines(const QList<ImportedLine>& rows) {
    if (rows.isEmpty())
        return;
    for (int r = 0; r < rows.size(); ++r)
        for (const auto& [name, text] :
             {std::pair{"articol", &rows[r].articol}, std::pair{"cant", &rows[r].cant}})
            if (text->isEmpty())
                throw jov::Error(QStringLiteral("Field '%1' must have a value\n%2")
                                     .arg(QLatin1String(name), importLineName(rows[r], r)));
    // The same bound as a line saved alone, said before anything is written.
    for (int r = 0; r < rows.size(); ++r)
        if (!quantityFits(rows[r].quantity))
            throw jov::Error(quantityRefused(QString::fromUtf8(rows[r].cant)) + QLatin1Char('\n') +
                             importLineName(rows[r], r));

    const QVariantMap order{
        {QStringLiteral("data_crono"),
         QVariant::fromValue(jov::db::RawText{dsCmd->rawText(
             dsCmd->currentRow(), dsCmd->fieldIndex(QStringLiteral("data_crono")))})}};
    jov::db::TextArray articole(rows.size());
    jov::db::TextArray cantitati(rows.size());
    for (const ImportedLine& line : rows) {
        articole.add(line.articol);
        cantitati.add(line.cant);
    }
    QVariantMap params = order;
    params.insert(QStringLiteral("articole"),
                  QVariant::fromValue(jov::db::RawText{articole.take()}));
    params.insert(QStringLiteral("cantitati"),
                  QVariant::fromValue(jov::db::RawText{cantitati.take()}));
    try {
        dsCmdPoz->connection()->exec(jov::db::SqlText(QString::fromUtf8(kImportPozSql)), params);
    } catch (const jov::db::DbError& e) {
        throw jov::Error(refusedImportLine(rows, order, e.message()));
    }
    dsCmdPoz->refresh();
    dsCmdPoz->first();
}

// The database's message with the line it refused: the lines are written again one by one
// inside a transaction that is always rolled back. Should the connection drop meanwhile, the
// search stops there (a new session would write without the transaction).
QString TfrmComenzi::refusedImportLine(const QList<ImportedLine>& rows, const QVariantMap& order,
                                       const QString& setMessage) {
    jov::db::PgConnection* con = dsCmdPoz->connection();
    const jov::db::SqlText line(QString::fromUtf8(kImportPozLineSql));
    QString message = setMessage;
    try {
        const jov::db::Transaction tx(*con); // never committed
        for (int r = 0; r < rows.size(); ++r) {
            if (!tx.isActive())
                break;
            QVariantMap params = order;
            params.insert(QStringLiteral("articol"),
                          QVariant::fromValue(jov::db::RawText{rows[r].articol}));
            params.insert(QStringLiteral("cant"),
                          QVariant::fromValue(jov::db::RawText{rows[r].cant}));
            try {
                con->exec(line, params);
            } catch (const jov::db::DbError& e) {
                message = e.message() + QLatin1Char('\n') + importLineName(rows[r], r);
                break;
            }
        }
    } catch (const jov::db::DbError&) {
        // the search itself failed: the set's message stands alone
    }
    return message;
}

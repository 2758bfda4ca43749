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
    "select b2b_cmd.*,\n"
    "       doc.data_inchidere,\n"
    "       doc.emitent\n"
    "from b2b_cmd left outer join doc on b2b_cmd.data_doc = doc.data_doc\n"
    "                                and b2b_cmd.tip_doc  = doc.tip_doc\n"
    "                                and b2b_cmd.nr_doc   = doc.nr_doc\n"
    "where b2b_cmd.partener = :pPartener\n"
    "order by b2b_cmd.data_crono desc\n"
    ";";

// The value with VAT is the value without VAT plus the VAT, each rounded to 4 decimals first.
// round(..::numeric, 4) rounds as a cast to numeric(18,4) would, but a line whose value is
// beyond 18 digits (written by a program the database does not bound) still reads, so its
// order opens and the line can be deleted.
const char* const TfrmComenzi::kCmdPozSql =
    "select b2b_cmd_poz.*,\n"
    "       a.pret_pp_mon,\n"
    "       a.moneda,\n"
    "       articol.proc_tva,\n"
    "       articol.um,\n"
    "\n"
    "       round((cant * pret_pp_mon)::numeric, 4)::double precision as val_fara_tva,\n"
    "       round((cant * pret_pp_mon *  proc_tva/100)::numeric, 4)::double precision as val_tva,\n"
    "       round((cant * pret_pp_mon)::numeric, 4)::double precision +\n"
    "       round((cant * pret_pp_mon *  proc_tva/100)::numeric, 4)::double precision as "
    "val_cu_tva\n"
    "       \n"
    "from b2b_cmd_poz left outer join (select * \n"
    "                                  from view_pret_politica_pret_client_gr\n"
    "                                  where partener = :pPartener\n"
    "                                 ) as a on b2b_cmd_poz.articol = a.articol\n"
    "                 left outer join articol on b2b_cmd_poz.articol = articol.articol\n"
    "where b2b_cmd_poz.data_crono = :data_crono\n"
    "order by b2b_cmd_poz.articol\n"
    ";";

// Same columns, defaults and checks as a line saved alone; the statement is all or nothing.
const char* const TfrmComenzi::kImportPozSql =
    "insert into b2b_cmd_poz (data_crono, articol, cant)\n"
    "select :data_crono, l.articol, l.cant\n"
    "from unnest(:articole::text[], :cantitati::double precision[]) with ordinality\n"
    "     as l (articol, cant, nr)\n"
    "order by l.nr\n"
    ";";

const char* const TfrmComenzi::kImportPozLineSql =
    "insert into b2b_cmd_poz (data_crono, articol, cant) values (:data_crono, :articol, :cant);";

const char* const TfrmComenzi::kRepetaCmdSql =
    "insert into b2b_cmd (partener, user_ext) values (:partener, :user_ext)\n"
    "returning data_crono;";

const char* const TfrmComenzi::kRepetaPozSql = "select articol,\n"
                                               "       cant\n"
                                               "from b2b_cmd_poz\n"
                                               "where data_crono = :data_crono\n"
                                               "order by articol, cant\n"
                                               ";";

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
QString importLineName(const Dataset& rows, int r) {
    auto text = [&](const char* field) {
        return QString::fromUtf8(rows.rawText(r, rows.fieldIndex(QLatin1String(field))));
    };
    return QStringLiteral("Pozitia %1 din import: cod bare %2, articol %3, cant %4")
        .arg(r + 1)
        .arg(text("cod_bare"), text("articol"), text("cant"));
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

TfrmComenzi::TfrmComenzi(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmComenzi"));
    setWindowTitle(QStringLiteral("frmComenzi"));
    resize(1000, 700);

    // --- orders ---------------------------------------------------------------------------
    dsCmd = new Dataset(dmCon->conJov, this);
    dsCmd->setObjectName(QStringLiteral("dsCmd"));
    dsCmd->setSql(QString::fromUtf8(kCmdSql));
    dsCmd->addField("data_crono", FieldType::DateTime);
    dsCmd->addField("partener", FieldType::String, 100, true);
    dsCmd->addField("user_ext", FieldType::String, 50, true);
    dsCmd->addField("data_finalizare", FieldType::DateTime);
    dsCmd->addField("err_msg", FieldType::String, 1000);
    dsCmd->addField("data_doc", FieldType::Date);
    dsCmd->addField("tip_doc", FieldType::String, 7);
    dsCmd->addField("nr_doc", FieldType::String, 15);
    dsCmd->addField("data_inchidere", FieldType::Date, 0, false, true);
    dsCmd->addField("emitent", FieldType::String, 100, false, true);
    dsCmd->setUpdateTable(QStringLiteral("b2b_cmd"));
    dsCmd->setKeyFields({QStringLiteral("data_crono")});
    dsCmd->onNewRecord = [this](Dataset&) { dsCmdNewRecord(); };

    // --- lines -----------------------------------------------------------------------------
    dsCmdPoz = new Dataset(dmCon->conJov, this);
    dsCmdPoz->setObjectName(QStringLiteral("dsCmdPoz"));
    dsCmdPoz->setSql(QString::fromUtf8(kCmdPozSql));
    dsCmdPoz->addField("data_crono", FieldType::DateTime, 0, true);
    dsCmdPoz->addField("articol", FieldType::String, 200, true);
    dsCmdPoz->addField("cant", FieldType::Double, 0, true);
    dsCmdPoz->addField("pret_pp_mon", FieldType::Double, 0, false, true);
    dsCmdPoz->addField("moneda", FieldType::String, 3, false, true);
    dsCmdPoz->addField("proc_tva", FieldType::Double, 0, false, true);
    dsCmdPoz->addField("um", FieldType::String, 5, false, true);
    dsCmdPoz->addField("val_fara_tva", FieldType::Double, 0, false, true);
    dsCmdPoz->addField("val_tva", FieldType::Double, 0, false, true);
    dsCmdPoz->addField("val_cu_tva", FieldType::Double, 0, false, true);
    dsCmdPoz->setUpdateTable(QStringLiteral("b2b_cmd_poz"));
    // A line is found again by the key the database gives the table (its own surrogate key, or
    // its order and article), found at run time; the screen declares none.
    dsCmdPoz->beforePost = [](Dataset& ds) { checkQuantity(ds); };
    // Prices and values are the server's: every save re-reads the lines.
    dsCmdPoz->afterPost = [](Dataset& ds) { ds.refresh(); };
    link_ = new jov::db::MasterDetailLink(
        dsCmd, dsCmdPoz, {{QStringLiteral("data_crono"), QStringLiteral("data_crono")}}, this);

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

    jov::ui::onClicked(cxButton1, [this] { cxButton1Click(); });
    jov::ui::onClicked(cxButton2, [this] { cxButton2Click(); });
    jov::ui::onClicked(cxButton3, [this] { cxButton3Click(); });
    jov::ui::onClicked(btnImpCmdcPoz, [this] { btnImpCmdcPozClick(); });
    jov::ui::onClicked(btnRepetaCmd, [this] { btnRepetaCmdClick(); });
}

void TfrmComenzi::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    cxLabel1->setText(QStringLiteral("Comenzi catre ") + dmCon->glCompany);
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

void TfrmComenzi::dsCmdNewRecord() {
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

void TfrmComenzi::cxButton1Click() {
    requireCurrentOrder();
    if (!dsCmd->isNull(QStringLiteral("data_finalizare")))
        throw jov::Error(QStringLiteral("Comanda deja finalizata"));
    dsCmd->edit();
    dsCmd->setValue(QStringLiteral("data_finalizare"), QDateTime::currentDateTime());
    postOrCancel(dsCmd);
}

void TfrmComenzi::cxButton2Click() {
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

void TfrmComenzi::cxButton3Click() {
    frmCautaArticolB2B->show();
    frmCautaArticolB2B->raise();
    frmCautaArticolB2B->activateWindow();
}

void TfrmComenzi::btnImpCmdcPozClick() {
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
    if (frmImportCmdcPoz->vExistaErr)
        return;

    copyImportedLines(*frmImportCmdcPoz->dsTempImportB2B);
}

// The rows reach the server as one statement, so a refused line leaves the order as it was
// (keeping the lines before it would strand the user: an order with lines takes no import).
// The lines are re-read once, at the end.
void TfrmComenzi::copyImportedLines(const Dataset& rows) {
    const int articol = rows.fieldIndex(QStringLiteral("articol"));
    const int cant = rows.fieldIndex(QStringLiteral("cant"));
    if (rows.rowCount() == 0)
        return;
    for (int r = 0; r < rows.rowCount(); ++r)
        for (const int f : {articol, cant})
            if (rows.isNull(r, f) || rows.rawLength(r, f) == 0)
                throw jov::Error(QStringLiteral("Field '%1' must have a value\n%2")
                                     .arg(rows.fields()[f].name, importLineName(rows, r)));
    // The same bound as a line saved alone, said before anything is written.
    for (int r = 0; r < rows.rowCount(); ++r)
        if (!quantityFits(rows.value(r, cant).toDouble()))
            throw jov::Error(quantityRefused(QString::fromUtf8(rows.rawText(r, cant))) +
                             QLatin1Char('\n') + importLineName(rows, r));

    const QVariantMap order{
        {QStringLiteral("data_crono"),
         QVariant::fromValue(jov::db::RawText{dsCmd->rawText(
             dsCmd->currentRow(), dsCmd->fieldIndex(QStringLiteral("data_crono")))})}};
    QVariantMap params = order;
    params.insert(QStringLiteral("articole"),
                  QVariant::fromValue(jov::db::RawText{rows.columnArrayText(articol)}));
    params.insert(QStringLiteral("cantitati"),
                  QVariant::fromValue(jov::db::RawText{rows.columnArrayText(cant)}));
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
QString TfrmComenzi::refusedImportLine(const Dataset& rows, const QVariantMap& order,
                                       const QString& setMessage) {
    jov::db::PgConnection* con = dsCmdPoz->connection();
    const int articol = rows.fieldIndex(QStringLiteral("articol"));
    const int cant = rows.fieldIndex(QStringLiteral("cant"));
    const jov::db::SqlText line(QString::fromUtf8(kImportPozLineSql));
    QString message = setMessage;
    try {
        const jov::db::Transaction tx(*con); // never committed
        for (int r = 0; r < rows.rowCount(); ++r) {
            if (!tx.isActive())
                break;
            QVariantMap params = order;
            params.insert(QStringLiteral("articol"),
                          QVariant::fromValue(jov::db::RawText{rows.rawText(r, articol)}));
            params.insert(QStringLiteral("cant"),
                          QVariant::fromValue(jov::db::RawText{rows.rawText(r, cant)}));
            try {
                con->exec(line, params);
            } catch (const jov::db::DbError& e) {
                message = e.message() + QLatin1Char('\n') + importLineName(rows, r);
                break;
            }
        }
    } catch (const jov::db::DbError&) {
        // the search itself failed: the set's message stands alone
    }
    return message;
}

// --- repeating an order ----------------------------------------------------------------------

namespace {

// The cells of some rows of a column as a server array: the one-statement insert takes its
// lines so.
QByteArray arrayOfRows(const Dataset& ds, int field, const QList<int>& rows) {
    jov::db::TextArray array(rows.size());
    for (const int r : rows) {
        if (ds.isNull(r, field))
            array.addNull();
        else
            array.add(ds.rawText(r, field));
    }
    return array.take();
}

// A statement of the transaction goes only to the session that began it: a connection that
// dropped and would open anew would write outside it, part of the order without the rest.
void requireTransaction(const jov::db::Transaction& tx) {
    if (!tx.isActive())
        throw jov::db::DbError(
            QStringLiteral("Legatura cu serverul s-a pierdut; comanda nu a fost facuta"));
}

QVariant raw(const QByteArray& text) {
    return QVariant::fromValue(jov::db::RawText{text});
}

} // namespace

// The current order again, as a new order of the partner with the same articles and
// quantities: the order and its lines are written in one transaction (the lines by the
// import's one statement), so either all of it is made or nothing. Lines the database no
// longer takes are named; the order is made without them only if the user agrees.
void TfrmComenzi::btnRepetaCmdClick() {
    requireCurrentOrder();
    requireEditableLines();
    Dataset lines(dsCmd->connection());
    lines.setSql(QString::fromUtf8(kRepetaPozSql));
    lines.addField("articol", FieldType::String, 200);
    lines.addField("cant", FieldType::Double);
    lines.setParam(
        QStringLiteral("data_crono"),
        raw(dsCmd->rawText(dsCmd->currentRow(), dsCmd->fieldIndex(QStringLiteral("data_crono")))));
    lines.open();
    if (lines.isEmpty())
        throw jov::Error(QStringLiteral("Comanda nu are pozitii de repetat"));
    QList<int> rows;
    for (int r = 0; r < lines.rowCount(); ++r)
        rows << r;

    QByteArray key;
    try {
        key = insertRepeatedOrder(lines, rows);
    } catch (const jov::db::DbError& e) {
        const QList<std::pair<int, QString>> refused = refusedRepeatedLines(lines);
        if (refused.isEmpty()) // not a line's fault: the database's message alone
            throw jov::Error(e.message());
        QString named;
        for (const auto& [row, message] : refused)
            named += QLatin1Char('\n') +
                     lines.value(row, lines.fieldIndex(QStringLiteral("articol"))).toString() +
                     QStringLiteral(": ") + message;
        if (refused.size() == rows.size())
            throw jov::Error(
                QStringLiteral("Comanda nu a fost repetata: nici un articol al ei nu mai poate fi "
                               "comandat") +
                named);
        if (!jov::ui::Interaction::instance().question(
                QStringLiteral("Articole care nu mai pot fi comandate:") + named +
                QStringLiteral("\nSe face comanda fara ele?")))
            return;
        for (const auto& r : refused)
            rows.removeOne(r.first);
        try {
            key = insertRepeatedOrder(lines, rows);
        } catch (const jov::db::DbError& again) {
            throw jov::Error(again.message());
        }
    }
    showNewOrder(key);
}

QByteArray TfrmComenzi::insertRepeatedOrder(const Dataset& lines, const QList<int>& rows) {
    jov::db::PgConnection* con = dsCmd->connection();
    jov::db::Transaction tx(*con);
    requireTransaction(tx);
    const jov::db::PgResult order = con->exec(jov::db::SqlText(QString::fromUtf8(kRepetaCmdSql)),
                                              {{QStringLiteral("partener"), dmCon->glPartener},
                                               {QStringLiteral("user_ext"), dmCon->glUserExt}});
    const QByteArray key(order.value(0, 0), order.length(0, 0));
    requireTransaction(tx);
    con->exec(jov::db::SqlText(QString::fromUtf8(kImportPozSql)),
              {{QStringLiteral("data_crono"), raw(key)},
               {QStringLiteral("articole"),
                raw(arrayOfRows(lines, lines.fieldIndex(QStringLiteral("articol")), rows))},
               {QStringLiteral("cantitati"),
                raw(arrayOfRows(lines, lines.fieldIndex(QStringLiteral("cant")), rows))}});
    tx.commit();
    return key;
}

// The lines the database refuses, each with its message: they are written one by one to a new
// order inside a transaction that is always rolled back. Empty when the search itself fails
// (the order is refused, the connection drops).
QList<std::pair<int, QString>> TfrmComenzi::refusedRepeatedLines(const Dataset& lines) {
    jov::db::PgConnection* con = dsCmd->connection();
    const int articol = lines.fieldIndex(QStringLiteral("articol"));
    const int cant = lines.fieldIndex(QStringLiteral("cant"));
    const jov::db::SqlText line(QString::fromUtf8(kImportPozLineSql));
    QList<std::pair<int, QString>> refused;
    try {
        // Never committed: rolled back when it leaves this scope, whatever was tried in it.
        jov::db::Transaction tx(*con);
        requireTransaction(tx);
        const jov::db::PgResult order =
            con->exec(jov::db::SqlText(QString::fromUtf8(kRepetaCmdSql)),
                      {{QStringLiteral("partener"), dmCon->glPartener},
                       {QStringLiteral("user_ext"), dmCon->glUserExt}});
        const QByteArray key(order.value(0, 0), order.length(0, 0));
        for (int r = 0; r < lines.rowCount(); ++r) {
            requireTransaction(tx);
            con->execute(QStringLiteral("savepoint repeta_poz"));
            try {
                con->exec(line, {{QStringLiteral("data_crono"), raw(key)},
                                 {QStringLiteral("articol"), raw(lines.rawText(r, articol))},
                                 {QStringLiteral("cant"), raw(lines.rawText(r, cant))}});
            } catch (const jov::db::DbError& e) {
                refused.append({r, e.message()});
            }
            con->execute(QStringLiteral("rollback to savepoint repeta_poz"));
        }
    } catch (const jov::db::DbError&) {
        refused.clear();
    }
    return refused;
}

// The new order is selected, in sight of the filter row, and its lines are shown.
void TfrmComenzi::showNewOrder(const QByteArray& key) {
    dsCmd->refresh();
    const int field = dsCmd->fieldIndex(QStringLiteral("data_crono"));
    for (int r = 0; r < dsCmd->rowCount(); ++r) {
        if (dsCmd->rawText(r, field) != key)
            continue;
        if (cxGrid1->model()->recordNumber(r) == 0)
            cxGrid1->clearFilter();
        dsCmd->setCurrentRow(r);
        break;
    }
    if (!link_->inStep())
        dsCmdPoz->refresh();
    dsCmdPoz->first();
}

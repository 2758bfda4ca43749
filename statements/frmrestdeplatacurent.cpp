/*
 * Shows what the current partner has left to pay, grouped by price group, from a materialized view
 * that search refreshes first. The summary dataset gives one row per group with its total, credit
 * limit, excess over the limit and largest delay. Three detail datasets hang off it through
 * master-detail links: the open documents and the age buckets of the summary's current group, and
 * the partner's advances. Four grids show the datasets, and two charts redraw from the summary
 * grid and the age grid whenever their rows or sums change.
 */
#include "statements/frmrestdeplatacurent.h"

#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/grid/datasetmodel.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "common/ui/interaction.h"
#include "session/dmcon.h"
#include "statements/statementchart.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using jov::db::Dataset;
using jov::db::FieldType;
using jov::db::MasterDetailLink;
using jov::statements::StatementChart;

// Starts null; nothing in this file sets it.
TfrmRestDePlataCurent* frmRestDePlataCurent = nullptr;

// Run by search before any query, so every dataset reads the view as it stands at that moment.
const char* const TfrmRestDePlataCurent::kRefreshSql =
    "refresh materialized view view_m_doc_com_rest_curent_gap";

// One row per price group whose amounts left to pay do not sum to zero.
const char* const TfrmRestDePlataCurent::kAggSql =
    R"SQL(select distinct on (partener, gr_articol_pret)
       partener,
       coalesce(gr_articol_pret, cast('' as varchar(30))) as gr_articol_pret,
       rest_mon_com_lei_part_gap,
       limita_creditare_lei,
       case when rest_mon_com_lei_part_gap > limita_creditare_lei then cast(cast(rest_mon_com_lei_part_gap - limita_creditare_lei as numeric(23, 6)) as double precision) end as depasire_limita_creditare_lei,
       zile_intirziere_max
from
(
select *,
       sum(rest_mon_com_lei) over w as rest_mon_com_lei_part_gap,
       max(zile_intirziere) over w as zile_intirziere_max
from view_m_doc_com_rest_curent_gap
window w as (partition by partener, gr_articol_pret)
) as a
where partener = :pPartener
  and rest_mon_com_lei_part_gap <> 0
order by partener,
         gr_articol_pret
;)SQL";

const char* const TfrmRestDePlataCurent::kDocSql = R"SQL(select *
from
(
select partener,
       data_doc,
       tip_doc,
       nr_doc,
       val_mon,
       val_mon_avans,
       rest_mon_com,
       moneda,
       curs,
       urm_incasare,
       urm_incasare_doc_com,
       data_scadenta,
       zile_intirziere,
       data_curs,
       curs_bnr,
       val_mon_lei,
       val_mon_avans_lei,
       rest_mon_com_lei,
       coalesce(gr_articol_pret, cast('' as varchar(30))) as gr_articol_pret,
       limita_creditare_lei
from view_m_doc_com_rest_curent_gap
) as a
where partener        = :pPartener
  and gr_articol_pret = :gr_articol_pret
  and urm_incasare_doc_com
order by partener,
         gr_articol_pret,
         urm_incasare_doc_com desc,
         data_doc,
         tip_doc,
         nr_doc
;)SQL";

const char* const TfrmRestDePlataCurent::kDocFinSql = R"SQL(select *
from view_m_doc_com_rest_curent_gap
where partener        = :pPartener
  and not urm_incasare_doc_com
order by partener,
         data_doc,
         tip_doc,
         nr_doc
;)SQL";

// The amounts left to pay in lei of the summary's current group by days overdue, over the same
// rows the summary sums (its advances owe nothing), so the buckets add up to its amount.
const char* const TfrmRestDePlataCurent::kVechimeSql =
    R"SQL(select cast(:pPartener as varchar(100)) as partener,
       cast(:gr_articol_pret as varchar(30)) as gr_articol_pret,
       b.ordine,
       b.vechime,
       coalesce(sum(v.rest_mon_com_lei), 0) as rest_mon_com_lei
from (values (1, 'Nescadent',     null::integer, 0),
             (2, '1-30 zile',     1,             30),
             (3, '31-60 zile',    31,            60),
             (4, '61-90 zile',    61,            90),
             (5, 'Peste 90 zile', 91,            null::integer))
     as b(ordine, vechime, zile_de_la, zile_pana_la)
left join view_m_doc_com_rest_curent_gap v
       on v.partener = :pPartener
      and coalesce(v.gr_articol_pret, '') = :gr_articol_pret
      and (b.zile_de_la is null or coalesce(v.zile_intirziere, 0) >= b.zile_de_la)
      and (b.zile_pana_la is null or coalesce(v.zile_intirziere, 0) <= b.zile_pana_la)
group by b.ordine,
         b.vechime
order by b.ordine
;)SQL";

namespace {

// One money format for display fields, footers and chart-bound columns alike.
const QString kMoney = QStringLiteral("#,##0.00");

// Groups come from the queries as '' where the view has none, so this is the only case that gets
// the placeholder name.
QString groupName(const QString& group) {
    return group.isEmpty() ? QStringLiteral("(fara grupa)") : group;
}

// The chart follows every change of the rows its grid shows.
void follow(jov::grid::DataGrid* grid, StatementChart* chart) {
    // Both signals only mark the chart stale; the chart itself calls back its source function to
    // read the grid again.
    QObject::connect(grid->model(), &jov::grid::DatasetModel::rowsRebuilt, chart,
                     &StatementChart::invalidate);
    QObject::connect(grid->model(), &jov::grid::DatasetModel::sumsChanged, chart,
                     &StatementChart::invalidate);
    // The first invalidate draws the chart from whatever the grid holds when they are connected,
    // before any signal arrives.
    chart->invalidate();
}

} // namespace

// The order matters: grids bind datasets, the charts follow the grids' models, and the layout
// places every widget already made.
TfrmRestDePlataCurent::TfrmRestDePlataCurent(QWidget* parent)
    : Screen(QStringLiteral("frmRestDePlataCurent"), QSize(1250, 850), parent) {
    declareDatasets();
    makeHeadings();
    makeGrids();
    makeCharts();
    layOut();
    jov::ui::onClicked(cxButton1, [this] { search(); });
}

// The summary by price group is the master: the documents and the age of the debt follow its
// partner and group, the advances its partner.
void TfrmRestDePlataCurent::declareDatasets() {
    // Pairs of field names joining master to detail; the advances list needs only the partner, the
    // other two lists also the group.
    const MasterDetailLink::Pairs byPartner = {
        {QStringLiteral("partener"), QStringLiteral("partener")}};
    const MasterDetailLink::Pairs byGroup = {
        {QStringLiteral("partener"), QStringLiteral("partener")},
        {QStringLiteral("gr_articol_pret"), QStringLiteral("gr_articol_pret")}};

    // --- summary by price group ------------------------------------------------------------
    dsDocComRestCurentGapAgg = new Dataset(dmCon->conJov, this);
    // Its SQL takes distinct on partner and group after a window sum over the whole view, so each
    // group row carries its total; the partner filter and the nonzero test come after the sum.
    // Example: remainders 5000 and -5000 in one group sum to 0 and the group is dropped; a sum of
    // 12000 with a limit of 10000 gives an excess of 2000, and a sum of 8000 leaves the excess
    // null.
    dsDocComRestCurentGapAgg->setObjectName(QStringLiteral("dsDocComRestCurentGapAgg"));
    dsDocComRestCurentGapAgg->setSql(QString::fromUtf8(kAggSql));
    // Every summary field is read-only: its values are sums and picks, not rows of the view.
    dsDocComRestCurentGapAgg->addField(
        {.name = "partener", .type = FieldType::String, .size = 100, .readOnly = true});
    dsDocComRestCurentGapAgg->addField(
        {.name = "gr_articol_pret", .type = FieldType::String, .size = 30, .readOnly = true});
    dsDocComRestCurentGapAgg->addField({.name = "rest_mon_com_lei_part_gap",
                                        .type = FieldType::Double,
                                        .readOnly = true,
                                        .displayFormat = kMoney});
    dsDocComRestCurentGapAgg->addField({.name = "limita_creditare_lei",
                                        .type = FieldType::Double,
                                        .readOnly = true,
                                        .displayFormat = kMoney});
    dsDocComRestCurentGapAgg->addField({.name = "depasire_limita_creditare_lei",
                                        .type = FieldType::Double,
                                        .readOnly = true,
                                        .displayFormat = kMoney});
    dsDocComRestCurentGapAgg->addField(
        {.name = "zile_intirziere_max", .type = FieldType::Integer, .readOnly = true});

    // --- documents of the current group, advances --------------------------------------------
    dsDocComRestCurentGap = new Dataset(dmCon->conJov, this);
    dsDocComRestCurentGap->setObjectName(QStringLiteral("dsDocComRestCurentGap"));
    dsDocComRestCurentGap->setSql(QString::fromUtf8(kDocSql));
    addDocumentFields(dsDocComRestCurentGap, false);
    // search sets only pPartener on this set; its :gr_articol_pret is set nowhere in this file, so
    // it comes only through this link.
    new MasterDetailLink(dsDocComRestCurentGapAgg, dsDocComRestCurentGap, byGroup, this);

    // The advances are the view's rows whose urm_incasare_doc_com is false, without a group
    // filter, so they list for the whole partner whatever group the summary's current row is.
    dsDocFin = new Dataset(dmCon->conJov, this);
    dsDocFin->setObjectName(QStringLiteral("dsDocFin"));
    dsDocFin->setSql(QString::fromUtf8(kDocFinSql));
    addDocumentFields(dsDocFin, true);
    new MasterDetailLink(dsDocComRestCurentGapAgg, dsDocFin, byPartner, this);

    // --- age of the current group's debt ------------------------------------------------------
    dsVechimeRest = new Dataset(dmCon->conJov, this);
    // The bucket table's left join keeps all five buckets even when none of the group's documents
    // falls in one, and coalesce turns their empty sum into 0. A document with no delay or a
    // negative delay counts as 0 and lands in Nescadent; one 45 days late lands in bucket 3, 31-60
    // days.
    dsVechimeRest->setObjectName(QStringLiteral("dsVechimeRest"));
    dsVechimeRest->setSql(QString::fromUtf8(kVechimeSql));
    dsVechimeRest->addField(
        {.name = "partener", .type = FieldType::String, .size = 100, .readOnly = true});
    dsVechimeRest->addField(
        {.name = "gr_articol_pret", .type = FieldType::String, .size = 30, .readOnly = true});
    dsVechimeRest->addField({.name = "ordine", .type = FieldType::Integer, .readOnly = true});
    dsVechimeRest->addField(
        {.name = "vechime", .type = FieldType::String, .size = 20, .readOnly = true});
    dsVechimeRest->addField({.name = "rest_mon_com_lei",
                             .type = FieldType::Double,
                             .readOnly = true,
                             .displayFormat = kMoney});
    // Linked by group like the documents, so its buckets always describe the summary's current
    // row.
    new MasterDetailLink(dsDocComRestCurentGapAgg, dsVechimeRest, byGroup, this);
}

void TfrmRestDePlataCurent::makeHeadings() {
    using jov::ui::makeHeading;
    cxLabel1 = makeHeading(QStringLiteral("cxLabel1"),
                           QStringLiteral("Rest de plata curent pe grupa articol pret"), this);
    cxLabel2 = makeHeading(QStringLiteral("cxLabel2"),
                           QStringLiteral("Avansuri platite si nerepartizate"), this);
    cxLabel3 = makeHeading(QStringLiteral("cxLabel3"),
                           QStringLiteral("Rest de plata detaliat pe grupa articol pret"), this);
    cxLabelVechime = makeHeading(QStringLiteral("cxLabelVechime"),
                                 QStringLiteral("Vechime rest de plata"), this);
    cxButton1 = new QPushButton(QStringLiteral("Cauta"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
}

void TfrmRestDePlataCurent::makeGrids() {
    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->addColumn("gr_articol_pret", "GrupaArticolPret");
    // Footers sum over the rows shown; the excess column's footer adds only the groups over their
    // limit, since the others hold null.
    cxGrid1->addColumn("rest_mon_com_lei_part_gap", "RestDePlataLei)").footerSum(kMoney);
    cxGrid1->addColumn("limita_creditare_lei", "LimitaCreditare(Lei)");
    cxGrid1->addColumn("depasire_limita_creditare_lei", "DepasireLimita").footerSum(kMoney);
    cxGrid1->addColumn("zile_intirziere_max", "ZileIntMax");
    cxGrid1->setDataset(dsDocComRestCurentGapAgg);

    cxGrid2 = new jov::grid::DataGrid(this);
    cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
    cxGrid2->addColumn("data_doc", "DataDoc");
    cxGrid2->addColumn("tip_doc", "TipDoc");
    cxGrid2->addColumn("nr_doc", "NrDoc");
    cxGrid2->addColumn("val_mon", "ValMon");
    cxGrid2->addColumn("rest_mon_com", "RestMonCom");
    cxGrid2->addColumn("moneda", "Moneda");
    cxGrid2->addColumn("curs", "Curs");
    cxGrid2->addColumn("data_scadenta", "DataScadenta");
    cxGrid2->addColumn("zile_intirziere", "ZileIntirziere");
    cxGrid2->addColumn("val_mon_lei", "ValMon(Lei)");
    cxGrid2->addColumn("rest_mon_com_lei", "RestDeIncasat(Lei)").footerSum(kMoney);
    cxGrid2->addColumn("data_curs", "DataCurs");
    cxGrid2->addColumn("curs_bnr", "CursBnr");
    cxGrid2->setDataset(dsDocComRestCurentGap);

    cxGrid3 = new jov::grid::DataGrid(this);
    cxGrid3->setObjectName(QStringLiteral("cxGrid3"));
    cxGrid3->addColumn("data_doc", "DataDoc");
    cxGrid3->addColumn("tip_doc", "TipDoc");
    cxGrid3->addColumn("nr_doc", "NrDoc");
    cxGrid3->addColumn("val_mon_avans", "Avans");
    cxGrid3->addColumn("moneda", "Moneda");
    cxGrid3->addColumn("val_mon_avans_lei", "Avans(Lei)").footerSum(kMoney);
    cxGrid3->setDataset(dsDocFin);

    cxGridVechime = new jov::grid::DataGrid(this);
    cxGridVechime->setObjectName(QStringLiteral("cxGridVechime"));
    cxGridVechime->addColumn("vechime", "Vechime");
    // The five bucket rows add up to the summary's amount for the group, so this footer repeats
    // it.
    cxGridVechime->addColumn("rest_mon_com_lei", "RestDePlata(Lei)").footerSum(kMoney);
    // Five rows that are always there: nothing to filter or page through.
    cxGridVechime->setFilterRowVisible(false);
    cxGridVechime->setNavigatorVisible(false);
    // Fixed width keeps the middle column of the top row at 250 whatever the window size; layOut
    // gives that column no stretch.
    cxGridVechime->setFixedWidth(250);
    cxGridVechime->setDataset(dsVechimeRest);
}

void TfrmRestDePlataCurent::makeCharts() {
    // Horizontal bars, one per age bucket, drawn from fillChartVechime.
    cxChartVechime = new StatementChart(QStringLiteral("cxChartVechime"), Qt::Horizontal, this);
    cxChartVechime->source = [this](StatementChart& chart) { fillChartVechime(chart); };
    // The suggested file name carries the partner as it is when the name is asked for, not as it
    // was at the last search.
    cxChartVechime->proposedName = [] {
        return QStringLiteral("Vechime_Rest_") + dmCon->glPartener + QStringLiteral(".png");
    };
    follow(cxGridVechime, cxChartVechime);
    // One category per summary group with two bars, remainder and limit, drawn from
    // fillChartLimita.
    cxChartLimita = new StatementChart(QStringLiteral("cxChartLimita"), Qt::Horizontal, this);
    cxChartLimita->source = [this](StatementChart& chart) { fillChartLimita(chart); };
    cxChartLimita->proposedName = [] {
        return QStringLiteral("Limita_Creditare_") + dmCon->glPartener + QStringLiteral(".png");
    };
    follow(cxGrid1, cxChartLimita);
}

void TfrmRestDePlataCurent::layOut() {
    // The summary, the age of its current group and the advances side by side, of fixed
    // height; the documents under them take what the window gives.
    constexpr int topHeight = 260;
    // The three top grids share one height so the row lines up; extra window height goes to the
    // documents below.
    for (jov::grid::DataGrid* g : {cxGrid1, cxGridVechime, cxGrid3})
        g->setFixedHeight(topHeight);

    auto* summaryHead = new QHBoxLayout;
    summaryHead->addWidget(cxLabel1);
    summaryHead->addStretch();
    summaryHead->addWidget(cxButton1);

    auto* top = new QGridLayout;
    top->addLayout(summaryHead, 0, 0);
    top->addWidget(cxLabelVechime, 0, 1);
    top->addWidget(cxLabel2, 0, 2);
    top->addWidget(cxGrid1, 1, 0);
    top->addWidget(cxGridVechime, 1, 1);
    top->addWidget(cxGrid3, 1, 2);
    // Stretch 3 against 2 shares the spare width between the summary and the advances; the age
    // grid in column 1 keeps its fixed width.
    top->setColumnStretch(0, 3);
    top->setColumnStretch(2, 2);

    // Under them the documents, and beside the documents the two charts one above the other.
    auto* charts = new QVBoxLayout;
    // The limit chart takes three parts of the height, the age chart two, e.g. 500 spare pixels
    // give 300 and 200.
    charts->addWidget(cxChartLimita, 3);
    charts->addWidget(cxChartVechime, 2);
    for (StatementChart* c : {cxChartLimita, cxChartVechime})
        c->setFixedWidth(440);
    auto* bottom = new QHBoxLayout;
    // The document grid takes all the width the fixed-width charts leave.
    bottom->addWidget(cxGrid2, 1);
    bottom->addLayout(charts);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(cxLabel3);
    layout->addLayout(bottom, 1);
}

// The twenty columns of the view that both document lists declare; the advances show their
// amounts in money format, the documents their values and rates.
void TfrmRestDePlataCurent::addDocumentFields(Dataset* ds, bool advances) {
    // Exactly one of the two formats is kMoney: the documents get it on values, rates and
    // remainders, the advances only on the two avans columns.
    const QString docMoney = advances ? QString() : kMoney;
    const QString advanceMoney = advances ? kMoney : QString();
    ds->addField({.name = "partener", .type = FieldType::String, .size = 100});
    ds->addField({.name = "data_doc", .type = FieldType::Date});
    ds->addField({.name = "tip_doc", .type = FieldType::String, .size = 7});
    ds->addField({.name = "nr_doc", .type = FieldType::String, .size = 15});
    ds->addField({.name = "val_mon", .type = FieldType::Double, .displayFormat = docMoney});
    ds->addField(
        {.name = "val_mon_avans", .type = FieldType::Double, .displayFormat = advanceMoney});
    ds->addField({.name = "rest_mon_com", .type = FieldType::Double, .displayFormat = docMoney});
    ds->addField({.name = "moneda", .type = FieldType::String, .size = 3});
    ds->addField({.name = "curs", .type = FieldType::Double, .displayFormat = docMoney});
    ds->addField({.name = "urm_incasare", .type = FieldType::Boolean});
    ds->addField({.name = "urm_incasare_doc_com", .type = FieldType::Boolean});
    ds->addField({.name = "data_scadenta", .type = FieldType::Date});
    ds->addField({.name = "zile_intirziere", .type = FieldType::Integer});
    ds->addField({.name = "data_curs", .type = FieldType::Date});
    ds->addField({.name = "curs_bnr", .type = FieldType::Double, .displayFormat = docMoney});
    ds->addField({.name = "val_mon_lei", .type = FieldType::Double, .displayFormat = docMoney});
    ds->addField(
        {.name = "val_mon_avans_lei", .type = FieldType::Double, .displayFormat = advanceMoney});
    ds->addField(
        {.name = "rest_mon_com_lei", .type = FieldType::Double, .displayFormat = docMoney});
    ds->addField({.name = "gr_articol_pret", .type = FieldType::String, .size = 30});
    // limita_creditare_lei gets no display format in either list, and neither list's grid shows
    // it.
    ds->addField({.name = "limita_creditare_lei", .type = FieldType::Double});
}

// Refreshes the view, sets the partner on every set, then opens or refreshes them in master-first
// order.
void TfrmRestDePlataCurent::search() {
    {
        // The wait cursor lives only in this block, so it ends when the refresh returns and is not
        // shown while the datasets load.
        jov::ui::WaitCursor wait; // the database recomputes the view for every partner
        dmCon->conJov->execute(QString::fromUtf8(kRefreshSql));
    }
    // All parameters are set before any set opens, so a detail reopened by the master's first row
    // already has the new partner.
    for (Dataset* ds : {dsDocComRestCurentGapAgg, dsDocComRestCurentGap, dsDocFin, dsVechimeRest})
        ds->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
    // The details follow the summary's current row; the age of the debt comes last.
    for (Dataset* ds : {dsDocComRestCurentGapAgg, dsDocComRestCurentGap, dsDocFin, dsVechimeRest}) {
        // The first search opens each set; later ones refresh the sets already open.
        if (ds->isOpen())
            ds->refresh();
        else
            ds->open();
    }
}

// The age buckets of the current group as the grid shows them.
void TfrmRestDePlataCurent::fillChartVechime(StatementChart& chart) {
    // The bucket text is read by dataset field index and the amount by grid column, both at the
    // record the grid puts at each position.
    jov::grid::DatasetModel* m = cxGridVechime->model();
    const int bucket = dsVechimeRest->fieldIndex(QStringLiteral("vechime"));
    const int amount = m->columnOf(QStringLiteral("rest_mon_com_lei"));
    QStringList categories;
    QList<double> values;
    // With the set closed or the amount column not in the grid, the chart gets empty lists and
    // draws no bars.
    if (dsVechimeRest->isOpen() && amount >= 0)
        for (int i = 0; i < m->recordCount(); ++i) {
            // recordAt maps the grid position to the dataset record, so the bars follow the grid's
            // order and filter.
            const int r = m->recordAt(i);
            categories << dsVechimeRest->value(r, bucket).toString();
            const double v = m->numberKey(r, amount);
            // A NaN is the only value not equal to itself, so it becomes a 0 bar instead of
            // breaking the chart.
            values << (v == v ? v : 0.0);
        }
    // Its rows carry the group they are of.
    QString title = QStringLiteral("Vechime rest de plata");
    // Every row carries the same group cast from the parameter, so row 0 names it; with no rows
    // the title has no group.
    if (dsVechimeRest->isOpen() && dsVechimeRest->rowCount() > 0)
        title +=
            QStringLiteral(": ") +
            groupName(dsVechimeRest
                          ->value(0, dsVechimeRest->fieldIndex(QStringLiteral("gr_articol_pret")))
                          .toString());
    chart.setBars(title, categories, {{QStringLiteral("Rest de plata (lei)"), values}});
}

// What is left to pay against the credit limit, for each group the summary shows.
void TfrmRestDePlataCurent::fillChartLimita(StatementChart& chart) {
    // Draws one category per summary row in the grid's order; the owed and limit lists stay the
    // same length because each row adds to both.
    jov::grid::DatasetModel* m = cxGrid1->model();
    Dataset* ds = dsDocComRestCurentGapAgg;
    const int group = ds->fieldIndex(QStringLiteral("gr_articol_pret"));
    const int owed = m->columnOf(QStringLiteral("rest_mon_com_lei_part_gap"));
    const int limit = m->columnOf(QStringLiteral("limita_creditare_lei"));
    QStringList categories;
    QList<double> owedValues, limitValues;
    // Either amount column missing from the grid leaves all three lists empty.
    if (ds->isOpen() && owed >= 0 && limit >= 0)
        for (int i = 0; i < m->recordCount(); ++i) {
            const int r = m->recordAt(i);
            categories << groupName(ds->value(r, group).toString());
            const double o = m->numberKey(r, owed);
            const double l = m->numberKey(r, limit);
            owedValues << (o == o ? o : 0.0);
            // A NaN limit is drawn as 0, so a group with no limit shows a remainder bar beside an
            // empty one.
            limitValues << (l == l ? l : 0.0);
        }
    chart.setBars(QStringLiteral("Rest de plata si limita de creditare"), categories,
                  {{QStringLiteral("Rest de plata (lei)"), owedValues},
                   {QStringLiteral("Limita creditare (lei)"), limitValues}});
}

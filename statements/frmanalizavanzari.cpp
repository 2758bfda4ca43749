/*
 * Shows the partner's sales lines for a period in a grouping grid, with a bar chart of their value
 * beside it and an Excel export under both. The constructor declares dsB2BVanzari, then builds,
 * lays out and wires the controls. A search binds the partner and the dates, then opens or
 * refreshes the dataset. The model's signals mark the chart stale, and fillChart, the chart's
 * source, reads rows through that model, so only rows that pass the grid's filter count.
 */
#include "statements/frmanalizavanzari.h"

#include "common/db/dataset.h"
#include "common/grid/datagrid.h"
#include "common/grid/datasetmodel.h"
#include "common/grid/gridexport.h"
#include "common/grid/gridview.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "session/dmcon.h"
#include "statements/exportrow.h"
#include "statements/periodbar.h"
#include "statements/statementchart.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

using jov::db::Dataset;
using jov::db::FieldType;
using jov::statements::ChartSum;
using jov::statements::StatementChart;

TfrmAnalizaVanzari* frmAnalizaVanzari = nullptr;

// Both ends of the period are included; only stockable articles.
const char* const TfrmAnalizaVanzari::kVanzariSql = R"SQL(select *
from view_b2b_vanzari
where data_doc between :pDataIncep and :pDataSf
  and da_nu_stocabil
  and partener = :pPartener
order by partener,
         grupa_articol,
         articol,
         data_doc,
         tip_doc,
         nr_doc
;)SQL";

// The order matters: makeControls hands dsB2BVanzari to the grid, so the dataset must exist first,
// and layOut and connectButtons use widgets that makeControls creates.
TfrmAnalizaVanzari::TfrmAnalizaVanzari(QWidget* parent)
    : Screen(QStringLiteral("frmAnalizaVanzari"), QSize(1250, 650), parent) {
    declareDatasets();
    makeControls();
    layOut();
    connectButtons();
}

void TfrmAnalizaVanzari::declareDatasets() {
    // Uses conJov, the connection that the login re-points at the company's database.
    dsB2BVanzari = new Dataset(dmCon->conJov, this);
    dsB2BVanzari->setObjectName(QStringLiteral("dsB2BVanzari"));
    dsB2BVanzari->setSql(QString::fromUtf8(kVanzariSql));
    dsB2BVanzari->addField({.name = "partener", .type = FieldType::String, .size = 100});
    dsB2BVanzari->addField({.name = "grupa_articol", .type = FieldType::String, .size = 30});
    dsB2BVanzari->addField({.name = "articol", .type = FieldType::String, .size = 200});
    dsB2BVanzari->addField({.name = "data_doc", .type = FieldType::Date});
    dsB2BVanzari->addField({.name = "tip_doc", .type = FieldType::String, .size = 7});
    dsB2BVanzari->addField({.name = "nr_doc", .type = FieldType::String, .size = 15});
    dsB2BVanzari->addField({.name = "cant", .type = FieldType::Double});
    dsB2BVanzari->addField({.name = "pret_lei", .type = FieldType::Double});
    dsB2BVanzari->addField({.name = "val_lei", .type = FieldType::Double});
    dsB2BVanzari->addField({.name = "da_nu_stocabil", .type = FieldType::Boolean});
}

void TfrmAnalizaVanzari::makeControls() {
    cxLabel1 = jov::ui::makeHeading(QStringLiteral("cxLabel1"),
                                    QStringLiteral("Analiza vanzari in perioada"), this);
    periodBar = new jov::statements::PeriodBar(this);
    cxLabel2 = periodBar->startLabel();
    cxLabel2->setObjectName(QStringLiteral("cxLabel2"));
    cxDateEdit1 = periodBar->start();
    cxLabel3 = periodBar->endLabel();
    cxLabel3->setObjectName(QStringLiteral("cxLabel3"));
    cxDateEdit2 = periodBar->end();
    cxButton1 = periodBar->addButton(QStringLiteral("cxButton1"), QStringLiteral("Cauta"));

    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->addColumn("grupa_articol", "grupaArticol");
    cxGrid1->addColumn("articol", "articol");
    cxGrid1->addColumn("data_doc", "dataDoc");
    cxGrid1->addColumn("tip_doc", "tipDoc");
    cxGrid1->addColumn("nr_doc", "nrDoc");
    // Quantity and value get a grand total in the footer and, because group footers are always
    // shown, a subtotal under each group the user builds.
    cxGrid1->addColumn("cant", "cant").footerSum("#,##0.##").groupFooterSum("#,##0.##");
    cxGrid1->addColumn("pret_lei", "pretLei");
    cxGrid1->addColumn("val_lei", "valoareLei")
        .footerSum("#,###.######")
        .groupFooterSum("#,###.######");
    cxGrid1->addColumn("da_nu_stocabil", "stocabil");
    cxGrid1->setGroupByBoxVisible(true);
    cxGrid1->setGroupFootersAlways(true);
    cxGrid1->setDataset(dsB2BVanzari);

    cxChartVanzari = new StatementChart(QStringLiteral("cxChartVanzari"), Qt::Horizontal, this);
    // The chart takes its bars from fillChart, so they come from the rows the grid's model holds.
    cxChartVanzari->source = [this](StatementChart& chart) { fillChart(chart); };
    cxChartVanzari->proposedName = [] {
        // The partner is read when a name is proposed, not when the screen is built, so the name
        // follows the current session.
        return QStringLiteral("Analiza_Vanzari_") + dmCon->glPartener + QStringLiteral(".png");
    };
    // Every change of the shown rows: new data, the filter, an edit of a sum.
    connect(cxGrid1->model(), &jov::grid::DatasetModel::rowsRebuilt, cxChartVanzari,
            &StatementChart::invalidate);
    connect(cxGrid1->model(), &jov::grid::DatasetModel::sumsChanged, cxChartVanzari,
            &StatementChart::invalidate);
    // Marked stale once at the start; before any search the dataset is closed, so fillChart gives
    // an empty chart.
    cxChartVanzari->invalidate();

    const jov::statements::ExportRow exportRow =
        jov::statements::makeExportRow(this, QStringLiteral("Exporta Excel"));
    cxButton2 = exportRow.button;
    StatusBar1 = exportRow.statusBar;
}

// The heading and the period above the grid with its chart beside it; the export under them.
void TfrmAnalizaVanzari::layOut() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxLabel1);
    layout->addWidget(periodBar);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("splitVanzari"));
    split->addWidget(cxGrid1);
    split->addWidget(cxChartVanzari);
    // On extra width the grid gets three parts and the chart two; the first sizes split the
    // 1250-wide screen about the same way, and neither side can be dragged shut.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setSizes({760, 460});
    split->setChildrenCollapsible(false);
    // Stretch 1 gives the splitter all the spare height, so the rows above and below keep their
    // natural height.
    layout->addWidget(split, 1);
    jov::statements::addExportRow(layout, {cxButton2, StatusBar1});
}

void TfrmAnalizaVanzari::connectButtons() {
    jov::ui::onClicked(cxButton1, [this] { search(); });
    jov::ui::onClicked(cxButton2, [this] { exportToExcel(); });
}

void TfrmAnalizaVanzari::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The previous month while the start is empty; dates the user chose stay.
    periodBar->defaultToPreviousMonth(today());
}

void TfrmAnalizaVanzari::search() {
    periodBar->requireBothDates(QStringLiteral("Completati data inceput si data sfarsit!"));
    dsB2BVanzari->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
    // Bound as QDate values. fillChart reads these parameters back, so the chart follows the
    // period last searched, not what the boxes show now.
    dsB2BVanzari->setParam(QStringLiteral("pDataIncep"), cxDateEdit1->date());
    dsB2BVanzari->setParam(QStringLiteral("pDataSf"), cxDateEdit2->date());
    // An open dataset is refreshed with the new parameters; the first search opens it.
    if (dsB2BVanzari->isOpen())
        dsB2BVanzari->refresh();
    else
        dsB2BVanzari->open();
}

void TfrmAnalizaVanzari::exportToExcel() {
    // The partner code goes into the proposed name as it is; the dialog deals with the name.
    jov::grid::exportToWorkbook(this, cxGrid1, StatusBar1,
                                QStringLiteral("Analiza_Vanzari_") + dmCon->glPartener +
                                    QStringLiteral(".xlsx"));
}

// The value in lei of the rows that pass the grid's filter: by article group, or, when the
// period searched is over two months, by month from the first month with sales to the last.
void TfrmAnalizaVanzari::fillChart(StatementChart& chart) {
    jov::grid::DatasetModel* m = cxGrid1->model();
    const int value = m->columnOf(QStringLiteral("val_lei"));
    const QDate first = dsB2BVanzari->param(QStringLiteral("pDataIncep")).toDate();
    const QDate last = dsB2BVanzari->param(QStringLiteral("pDataSf")).toDate();
    // The dates must be at least two calendar months apart. From the 1st of a month to the 28th of
    // the next month is short of that and groups by article; to the 1st of the month after that
    // groups by month.
    const bool byMonth = first.isValid() && last.isValid() && last >= first.addMonths(2);
    // A closed dataset, or a model without val_lei (columnOf gives a negative index), gets an
    // empty chart.
    if (!dsB2BVanzari->isOpen() || value < 0) {
        chart.setBars(QStringLiteral("Valoare vanzari"), {}, {});
        return;
    }
    QStringList categories;
    QList<double> values;
    if (byMonth) {
        const int date = m->columnOf(QStringLiteral("data_doc"));
        // The key for year Y and month M is Y*12+M-1, so December and the next January are
        // neighbouring keys and the map sorts months in calendar order.
        std::map<int, ChartSum> months; // year * 12 + month - 1
        const QDate epoch(1970, 1, 1);
        for (int i = 0; i < m->recordCount(); ++i) {
            const int r = m->recordAt(i);
            // The date as microseconds from the 1970 epoch, as the division below reads it. Only
            // NaN differs from itself, so rows without a date are skipped.
            const double micros = m->numberKey(r, date);
            if (micros != micros)
                continue;
            // floor keeps days before 1970 right: -1 microsecond gives day -1, the last day of
            // 1969, where truncation would give day 0.
            const QDate d = epoch.addDays(qint64(std::floor(micros / 86400e6)));
            months[d.year() * 12 + d.month() - 1].add(m->numberKey(r, value));
        }
        // Every month from the first with sales to the last gets a bar, a zero one when it had no
        // sales, so the axis has no gaps.
        if (!months.empty())
            for (int k = months.begin()->first; k <= months.rbegin()->first; ++k) {
                categories << QDate(k / 12, k % 12 + 1, 1).toString(QStringLiteral("MM.yyyy"));
                const auto it = months.find(k);
                values << (it == months.end() ? 0.0 : it->second.value());
            }
    } else {
        const int group = dsB2BVanzari->fieldIndex(QStringLiteral("grupa_articol"));
        // Keyed by the cell's bytes as the server sent them: no copy for a group seen before.
        std::map<std::string, ChartSum, std::less<>> groups;
        for (int i = 0; i < m->recordCount(); ++i) {
            const int r = m->recordAt(i);
            // std::less<> makes the map transparent, so find takes this string_view directly, and
            // a std::string is built only for a group not seen before.
            const std::string_view name(dsB2BVanzari->rawData(r, group),
                                        size_t(dsB2BVanzari->rawLength(r, group)));
            auto it = groups.find(name);
            if (it == groups.end())
                it = groups.emplace(std::string(name), ChartSum()).first;
            it->second.add(m->numberKey(r, value));
        }
        // Groups come out in the byte order of their names; an empty name gets its own label.
        for (const auto& [name, sum] : groups) {
            categories << (name.empty() ? QStringLiteral("(fara grupa)")
                                        : QString::fromUtf8(name.data(), qsizetype(name.size())));
            values << sum.value();
        }
    }
    chart.setBars(byMonth ? QStringLiteral("Valoare vanzari pe luna")
                          : QStringLiteral("Valoare vanzari pe grupa articol"),
                  categories, {{QStringLiteral("Valoare lei"), values}});
}

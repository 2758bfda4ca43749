/*
 * Shows the session partner's articles on six tabs. Each tab has its own dataset, grid, search
 * button, quantity box and select button, all built in one loop from a table of names. A tab's SQL
 * comes from tabSql by the tab's index, and searching binds the current partner and opens that
 * tab's dataset. Selecting hands the current row's article and the box's quantity to the line sink
 * given by setLineSink, which starts a line and then saves it.
 */
#include "orders/frmcautaarticolb2b.h"

#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/grid/datasetmodel.h"
#include "common/ui/handler.h"
#include "session/dmcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <climits>

using jov::db::Dataset;
using jov::db::FieldType;

// The single instance other screens reach through this pointer; it is null until something assigns
// it.
TfrmCautaArticolB2B* frmCautaArticolB2B = nullptr;

namespace {

// The searches of the two views of the partner's articles, with prices and stock: the view's
// name is %1 (the per-warehouse view has a row per source warehouse).
const QLatin1String kArticlesView("view_partener_articol_pretpp_stoc_b2b");
// This is the per-warehouse view, which has one row per source warehouse; tabs 3 and 4 put its
// name in for %1.
const QLatin1String kArticlesPerWarehouseView("view_partener_articol_pretpp_stoc_ma_b2b");

// The articles on a "FactCI" line of the partner in the last 12 months; %2 is the run of blanks
// before the closing parenthesis, which the text of each view has always carried.
const char* const kSoldIn12MonthsSqlOfView = R"SQL(select %1.*,
       view_echivalent_ps.echivalent_ps_cod_bare as cod_bare_echivalente
from %1 left outer join view_echivalent_ps on %1.articol = any(view_echivalent_ps.echivalent_ps)
where partener = :pPartener
  and %1.articol in (
select distinct doc_poz.articol
from doc left outer join doc_poz on doc.data_doc = doc_poz.data_doc
                                and doc.tip_doc  = doc_poz.tip_doc
                                and doc.nr_doc   = doc_poz.nr_doc
where doc.data_doc >= cast(current_date - interval '12 months' as date)
  and doc.tip_doc = 'FactCI'
  and partener = :pPartener

%2)
order by partener,
         articol
;)SQL";

// The articles in stock with a price.
const char* const kInStockSqlOfView = R"SQL(select %1.*,
       view_echivalent_ps.echivalent_ps_cod_bare as cod_bare_echivalente
from %1 left outer join view_echivalent_ps on %1.articol = any(view_echivalent_ps.echivalent_ps)
where partener = :pPartener
  and cant is not null
  and (pret_vanz_lei is not null or pret_vanz_mon is not null)
order by articol
;)SQL";

// This is fixed text rather than a template. It has no stock filter, so articles without stock
// show too, and its barcode alias is cod_bare_echivalent, without the final e.
const char* const kToate =
    R"SQL(select view_partener_articol_pretpp_stoc_b2b.*,
       view_echivalent_ps.echivalent_ps_cod_bare as cod_bare_echivalent
from view_partener_articol_pretpp_stoc_b2b left outer join view_echivalent_ps on view_partener_articol_pretpp_stoc_b2b.articol = any(view_echivalent_ps.echivalent_ps)
where partener = :pPartener
  and (pret_vanz_lei is not null or pret_vanz_mon is not null)
order by articol
;)SQL";

// This is the per-warehouse variant of kToate, ordered by source warehouse within each article.
// Unlike kToate, it uses the alias cod_bare_echivalente.
const char* const kToateMa =
    R"SQL(select view_partener_articol_pretpp_stoc_ma_b2b.*,
       view_echivalent_ps.echivalent_ps_cod_bare as cod_bare_echivalente
from view_partener_articol_pretpp_stoc_ma_b2b left outer join view_echivalent_ps on view_partener_articol_pretpp_stoc_ma_b2b.articol = any(view_echivalent_ps.echivalent_ps)
where partener = :pPartener
  and (pret_vanz_lei is not null or pret_vanz_mon is not null)
order by articol,
         magazie_sursa
;)SQL";

// Each string becomes an object name, of the tab's dataset, grid, buttons or quantity box, so
// widgets can be found by name.
struct TabDef {
    const char* caption;
    const char* query;
    const char* grid;
    const char* search;
    const char* spin;
    const char* select;
    bool perWarehouse; // the "(mag)" tabs: case-sensitive sorting, Enter to the next cell
};

// The row order must match the case numbers in tabSql and the indexes of tabs[], because the
// constructor uses the same i for all three.
const TabDef kTabs[6] = {
    {"Vandute in ultimele 12 luni", "dsArt12Luni", "cxGrid1DBTableView1", "cxButton3", "SpinEdit1",
     "cxButton6", false},
    {"In stoc", "dsArtStoc", "cxGridDBTableView1", "cxButton4", "SpinEdit2", "cxButton7", false},
    {"Toate", "dsArtToate", "cxGridDBTableView2", "cxButton5", "SpinEdit3", "cxButton8", false},
    {"Vandute in ultimele 12 luni (mag)", "dsArt12Luni_ma", "cxGrid4DBTableView1", "Button1",
     "SpinEdit4", "Button2", true},
    {"In stoc (mag)", "dsArtStoc_ma", "cxGrid5DBTableView1", "Button3", "SpinEdit5", "Button4",
     true},
    {"Toate (mag)", "dsArtToate_ma", "cxGrid6DBTableView1", "Button5", "SpinEdit6", "Button6",
     true},
};

} // namespace

// The range covers every int, so QSpinBox's clamping never alters a number that was typed in.
QuantityBox::QuantityBox(QWidget* parent) : QSpinBox(parent) {
    setRange(INT_MIN, INT_MAX);
    setValue(1);
}

// Reads the text on screen rather than value(). For example, " 7 " gives 7 and "abc" gives 0,
// whatever the spin value last held.
int QuantityBox::quantity() const {
    return valueFromText(lineEdit()->text());
}

// Accepting every text is what keeps keys like the comma from being dropped while typing.
QValidator::State QuantityBox::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

// The text is read in base 10 after trimming. "12" gives 12, while "2,5", "" and anything past the
// int range give 0.
int QuantityBox::valueFromText(const QString& text) const {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Leaves the text untouched, so leaving the box never puts back an earlier value.
void QuantityBox::fixup(QString&) const {}

// Any tab past 4, or a negative index, falls through to the per-warehouse "all" text. For example,
// tab 3 gives the 12-month template filled with the per-warehouse view name and 59 blanks.
QString TfrmCautaArticolB2B::tabSql(int tab) {
    const QString soldIn12Months = QString::fromUtf8(kSoldIn12MonthsSqlOfView);
    const QString inStock = QString::fromUtf8(kInStockSqlOfView);
    switch (tab) {
    case 0:
        // Both placeholders are filled in one arg call. The blank run is 56 long here and 59 for
        // tab 3.
        return soldIn12Months.arg(kArticlesView, QString(56, u' '));
    case 1:
        // The in-stock template has only %1.
        return inStock.arg(kArticlesView);
    case 2:
        return QString::fromUtf8(kToate);
    case 3:
        return soldIn12Months.arg(kArticlesPerWarehouseView, QString(59, u' '));
    case 4:
        return inStock.arg(kArticlesPerWarehouseView);
    default:
        return QString::fromUtf8(kToateMa);
    }
}

TfrmCautaArticolB2B::TfrmCautaArticolB2B(QWidget* parent)
    : Screen(QStringLiteral("frmCautaArticolB2B"), QSize(1100, 650), parent) {
    heading = new QLabel(QStringLiteral("Cauta articol"), this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    cxPageControl1 = new QTabWidget(this);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));

    for (int i = 0; i < 6; ++i) {
        const TabDef& def = kTabs[i];
        // Tab 2's fixed SQL names the barcode column without the final e. The field and the grid
        // column must use that same name, or the column finds no data.
        const QString barcodes =
            i == 2 ? QStringLiteral("cod_bare_echivalent") : QStringLiteral("cod_bare_echivalente");
        Tab& t = tabs[i];

        // Each dataset is owned by this screen and runs on dmCon's connection, so dmCon must exist
        // before the screen is built.
        t.query = new Dataset(dmCon->conJov, this);
        t.query->setObjectName(QLatin1String(def.query));
        t.query->setSql(tabSql(i));
        t.query->addField({.name = "partener", .type = FieldType::String, .size = 100});
        t.query->addField({.name = "articol", .type = FieldType::String, .size = 200});
        t.query->addField({.name = "gr_articol_pret", .type = FieldType::String, .size = 30});
        t.query->addField({.name = "pret_vanz_lei", .type = FieldType::Double});
        t.query->addField({.name = "pret_vanz_mon", .type = FieldType::Double});
        t.query->addField({.name = "moneda", .type = FieldType::String, .size = 3});
        t.query->addField({.name = "proc_discount", .type = FieldType::Double});
        t.query->addField({.name = "pret_pp_lei", .type = FieldType::Double});
        t.query->addField({.name = "pret_pp_mon", .type = FieldType::Double});
        t.query->addField({.name = "politica_pret", .type = FieldType::String, .size = 10});
        // The warehouse field exists only on the "(mag)" tabs, matching their extra grid column
        // and their SQL.
        if (def.perWarehouse)
            t.query->addField({.name = "magazie_sursa", .type = FieldType::String, .size = 5});
        t.query->addField({.name = "cant", .type = FieldType::Double});
        t.query->addField({.name = "producator", .type = FieldType::String, .size = 100});
        t.query->addField({.name = barcodes, .type = FieldType::Memo, .readOnly = true});

        // The page has no parent until addTab puts it under the tab widget, which then owns it.
        auto* page = new QWidget;
        t.search = new QPushButton(QStringLiteral("Cauta"), page);
        t.search->setObjectName(QLatin1String(def.search));
        auto* label = new QLabel(QStringLiteral("Cantitate"), page);
        t.quantity = new QuantityBox(page);
        t.quantity->setObjectName(QLatin1String(def.spin));
        t.select = new QPushButton(QStringLiteral("Selecteaza articol"), page);
        t.select->setObjectName(QLatin1String(def.select));

        t.grid = new jov::grid::DataGrid(page);
        t.grid->setObjectName(QLatin1String(def.grid));
        t.grid->addColumn("articol", "Articol");
        t.grid->addColumn("cant", "Cantitate");
        if (def.perWarehouse)
            t.grid->addColumn("magazie_sursa", "Magazie");
        t.grid->addColumn("pret_pp_lei", "PretLei");
        t.grid->addColumn("pret_pp_mon", "PretMoneda");
        t.grid->addColumn("moneda", "Moneda");
        t.grid->addColumn("gr_articol_pret", "GrArticolPret");
        t.grid->addColumn("proc_discount", "%Discount");
        t.grid->addColumn("producator", "Producator");
        t.grid->addColumn(barcodes, "CodBareEchivalente");
        // A result list: read and choose, nothing typed is saved.
        t.grid->setEditable(false);
        t.grid->setInsertVisible(false);
        t.grid->setCaseSensitiveSort(def.perWarehouse);
        t.grid->setEnterMovesToNextCell(def.perWarehouse);
        t.grid->setDataset(t.query);

        auto* bar = new QHBoxLayout;
        bar->addWidget(t.search);
        bar->addWidget(label);
        bar->addWidget(t.quantity);
        bar->addWidget(t.select);
        bar->addStretch();
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->addLayout(bar);
        pageLayout->addWidget(t.grid, 1);
        cxPageControl1->addTab(page, QString::fromUtf8(def.caption));

        // The handlers capture the index and look up tabs[i] when clicked. tabs is a member, so
        // the lookup stays valid for the screen's lifetime.
        jov::ui::onClicked(t.search, [this, i] { cauta(tabs[i]); });
        jov::ui::onClicked(t.select, [this, i] { addChosenArticle(tabs[i]); });
    }
    cxPageControl1->setCurrentIndex(0);

    // These names refer to the same datasets as tabs[], not to separate queries.
    dsArt12Luni = tabs[0].query;
    dsArtStoc = tabs[1].query;
    dsArtToate = tabs[2].query;
    dsArt12Luni_ma = tabs[3].query;
    dsArtStoc_ma = tabs[4].query;
    dsArtToate_ma = tabs[5].query;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(cxPageControl1, 1);
}

void TfrmCautaArticolB2B::cauta(const Tab& tab) {
    // The partner is bound again on every search, so a change of session partner applies at the
    // next search.
    tab.query->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
    try {
        tab.query->open(); // runs again when open, keeping its rows until the new ones are in
    } catch (const jov::db::QueryStopped&) {
        throw; // one the user stopped keeps what it showed
    } catch (const jov::db::DbError&) {
        tab.query->close(); // a failed search leaves the tab empty
        throw;
    }
}

void TfrmCautaArticolB2B::addChosenArticle(const Tab& tab) {
    // A tab never searched, or whose search found nothing, or whose filter row hides every
    // row, has no row under the cursor: no article to add.
    if (!tab.grid->hasCurrentRecord())
        throw jov::Error(QStringLiteral("Nu este selectat nici un articol"));
    // The article is read from the dataset's current row, the one the grid reported as current
    // just above.
    const QString articol = tab.query->asString(QStringLiteral("articol"));

    // lineSink_ is a QPointer, so it reads null once the sink object is destroyed. A screen that
    // never received a sink refuses the same way.
    if (!lineSink_)
        throw jov::Error(QString::fromUtf8(kOpenTheOrdersFirst));
    // The quantity reaches the sink as a double, and unreadable text arrives as 0. The orders
    // screen's sink throws here if its lines are not open or cannot change. In that case the reset
    // below never runs and the box keeps what was typed.
    lineSink_->startLine({articol, double(tab.quantity->quantity())});
    // Taken: the box starts again from 1, also when the database refuses the line.
    tab.quantity->setValue(1);
    // Saving comes last, after the box is reset. The orders screen's sink cancels a refused line
    // and rethrows the database's message.
    lineSink_->saveLine();
}

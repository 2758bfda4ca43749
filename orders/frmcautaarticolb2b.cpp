#include "orders/frmcautaarticolb2b.h"

#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/grid/datasetmodel.h"
#include "common/ui/handler.h"
#include "orders/frmcomenzi.h"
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

TfrmCautaArticolB2B* frmCautaArticolB2B = nullptr;

namespace {

// The 12-month selection: the partner's articles on a "FactCI" line of the last 12 months.
QString soldIn12Months(const char* view, const char* closingIndent) {
    return QStringLiteral(
               "select %1.*,\n"
               "       view_echivalent_ps.echivalent_ps_cod_bare as cod_bare_echivalente\n"
               "from %1 left outer join view_echivalent_ps on %1.articol = "
               "any(view_echivalent_ps.echivalent_ps)\n"
               "where partener = :pPartener\n"
               "  and %1.articol in (\n"
               "select distinct doc_poz.articol\n"
               "from doc left outer join doc_poz on doc.data_doc = doc_poz.data_doc\n"
               "                                and doc.tip_doc  = doc_poz.tip_doc\n"
               "                                and doc.nr_doc   = doc_poz.nr_doc\n"
               "where doc.data_doc >= cast(current_date - interval '12 months' as date)\n"
               "  and doc.tip_doc = 'FactCI'\n"
               "  and partener = :pPartener\n"
               "\n"
               "%2)\n"
               "order by partener,\n"
               "         articol\n"
               ";")
        .arg(QLatin1String(view), QLatin1String(closingIndent));
}

QString inStock(const char* view) {
    return QStringLiteral(
               "select %1.*,\n"
               "       view_echivalent_ps.echivalent_ps_cod_bare as cod_bare_echivalente\n"
               "from %1 left outer join view_echivalent_ps on %1.articol = "
               "any(view_echivalent_ps.echivalent_ps)\n"
               "where partener = :pPartener\n"
               "  and cant is not null\n"
               "  and (pret_vanz_lei is not null or pret_vanz_mon is not null)\n"
               "order by articol\n"
               ";")
        .arg(QLatin1String(view));
}

const char* const kToate =
    "select view_partener_articol_pretpp_stoc_b2b.*,\n"
    "       view_echivalent_ps.echivalent_ps_cod_bare as cod_bare_echivalent\n"
    "from view_partener_articol_pretpp_stoc_b2b left outer join view_echivalent_ps on "
    "view_partener_articol_pretpp_stoc_b2b.articol = any(view_echivalent_ps.echivalent_ps)\n"
    "where partener = :pPartener\n"
    "  and (pret_vanz_lei is not null or pret_vanz_mon is not null)\n"
    "order by articol\n"
    ";";

const char* const kToateMa =
    "select view_partener_articol_pretpp_stoc_ma_b2b.*,\n"
    "       view_echivalent_ps.echivalent_ps_cod_bare as cod_bare_echivalente\n"
    "from view_partener_articol_pretpp_stoc_ma_b2b left outer join view_echivalent_ps on "
    "view_partener_articol_pretpp_stoc_ma_b2b.articol = any(view_echivalent_ps.echivalent_ps)\n"
    "where partener = :pPartener\n"
    "  and (pret_vanz_lei is not null or pret_vanz_mon is not null)\n"
    "order by articol,\n"
    "         magazie_sursa\n"
    ";";

struct TabDef {
    const char* caption;
    const char* query;
    const char* grid;
    const char* search;
    const char* spin;
    const char* select;
    bool perWarehouse; // the "(mag)" tabs: case-sensitive sorting, Enter to the next cell
};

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

QuantityBox::QuantityBox(QWidget* parent) : QSpinBox(parent) {
    setRange(INT_MIN, INT_MAX);
    setValue(1);
}

int QuantityBox::quantity() const {
    return valueFromText(lineEdit()->text());
}

QValidator::State QuantityBox::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

int QuantityBox::valueFromText(const QString& text) const {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

void QuantityBox::fixup(QString&) const {}

QString TfrmCautaArticolB2B::tabSql(int tab) {
    switch (tab) {
    case 0:
        return soldIn12Months("view_partener_articol_pretpp_stoc_b2b",
                              "                                                        ");
    case 1:
        return inStock("view_partener_articol_pretpp_stoc_b2b");
    case 2:
        return QString::fromUtf8(kToate);
    case 3:
        return soldIn12Months("view_partener_articol_pretpp_stoc_ma_b2b",
                              "                                                           ");
    case 4:
        return inStock("view_partener_articol_pretpp_stoc_ma_b2b");
    default:
        return QString::fromUtf8(kToateMa);
    }
}

TfrmCautaArticolB2B::TfrmCautaArticolB2B(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmCautaArticolB2B"));
    setWindowTitle(QStringLiteral("frmCautaArticolB2B"));
    resize(1100, 650);

    heading = new QLabel(QStringLiteral("Cauta articol"), this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    cxPageControl1 = new QTabWidget(this);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));

    for (int i = 0; i < 6; ++i) {
        const TabDef& def = kTabs[i];
        const QString barcodes =
            i == 2 ? QStringLiteral("cod_bare_echivalent") : QStringLiteral("cod_bare_echivalente");
        Tab& t = tabs[i];

        t.query = new Dataset(dmCon->conJov, this);
        t.query->setObjectName(QLatin1String(def.query));
        t.query->setSql(tabSql(i));
        t.query->addField("partener", FieldType::String, 100);
        t.query->addField("articol", FieldType::String, 200);
        t.query->addField("gr_articol_pret", FieldType::String, 30);
        t.query->addField("pret_vanz_lei", FieldType::Double);
        t.query->addField("pret_vanz_mon", FieldType::Double);
        t.query->addField("moneda", FieldType::String, 3);
        t.query->addField("proc_discount", FieldType::Double);
        t.query->addField("pret_pp_lei", FieldType::Double);
        t.query->addField("pret_pp_mon", FieldType::Double);
        t.query->addField("politica_pret", FieldType::String, 10);
        if (def.perWarehouse)
            t.query->addField("magazie_sursa", FieldType::String, 5);
        t.query->addField("cant", FieldType::Double);
        t.query->addField("producator", FieldType::String, 100);
        t.query->addField(barcodes, FieldType::Memo, 0, false, true);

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

        jov::ui::onClicked(t.search, [this, i] { cauta(tabs[i]); });
        jov::ui::onClicked(t.select, [this, i] { selecteazaArticol(tabs[i]); });
    }
    cxPageControl1->setCurrentIndex(0);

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

void TfrmCautaArticolB2B::selecteazaArticol(const Tab& tab) {
    // A tab never searched, or whose search found nothing, or whose filter row hides every
    // row, has no row under the cursor: no article to add.
    if (!tab.grid->hasCurrentRecord())
        throw jov::Error(QStringLiteral("Nu este selectat nici un articol"));
    const QString articol = tab.query->asString(QStringLiteral("articol"));

    Dataset* lines = frmComenzi->dsCmdPoz;
    if (!lines->isOpen())
        throw jov::Error(QStringLiteral("Deschideti mai intai comenzile"));
    frmComenzi->requireEditableLines();
    lines->append();
    lines->setValue(QStringLiteral("articol"), articol);
    lines->setValue(QStringLiteral("cant"), double(tab.quantity->quantity()));
    tab.quantity->setValue(1);
    try {
        lines->post();
    } catch (const jov::Error& e) {
        lines->cancel();
        throw jov::Error(e.message());
    }
}

/*
 * Shows the session partner's preorder allocations from view_e_alocare in a read-only grid. The
 * constructor declares the dataset's fields, binds the grid to it and lays out a heading, a date
 * box, the "Cauta" button and a help link. "Cauta" runs search, which sets the partner and the
 * date as the query's two parameters. It then opens the dataset on the first search and refreshes
 * it on later ones.
 */
#include "preorders/frmalocariprecomenzi.h"

#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/grid/gridview.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "preorders/helplabel.h"
#include "session/dmcon.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using jov::db::Dataset;
using jov::db::FieldType;

TfrmAlocariPrecomenzi* frmAlocariPrecomenzi = nullptr;

// Rows of one partner dated on or after the bound, newest preorder first: by date descending, then
// by number descending within a date.
const char* const TfrmAlocariPrecomenzi::kAlocariSql =
    R"SQL(select * 
from view_e_alocare
where partener = :pPartener
  and data_doc >= :pDataDoc
order by data_precmd desc,
         nr_precmd desc
;)SQL";

TfrmAlocariPrecomenzi::TfrmAlocariPrecomenzi(QWidget* parent)
    : Screen(QStringLiteral("frmAlocariPrecomenzi"), QSize(1200, 650), parent) {
    // The window owns the dataset through its parent; it runs on the session connection
    // dmCon->conJov.
    dsAlocari = new Dataset(dmCon->conJov, this);
    dsAlocari->setObjectName(QStringLiteral("dsAlocari"));
    dsAlocari->setSql(QString::fromUtf8(kAlocariSql));
    // The grid's columns below pick these fields by name; partener, tip_doc, scv and scv_e are
    // declared but get no column.
    dsAlocari->addField({.name = "data_precmd", .type = FieldType::Date});
    dsAlocari->addField({.name = "nr_precmd", .type = FieldType::String, .size = 15});
    dsAlocari->addField({.name = "partener", .type = FieldType::String, .size = 100});
    dsAlocari->addField({.name = "data_cmd_f", .type = FieldType::Date});
    dsAlocari->addField({.name = "nr_cmd_f", .type = FieldType::String, .size = 15});
    dsAlocari->addField({.name = "model", .type = FieldType::String, .size = 200});
    dsAlocari->addField({.name = "an", .type = FieldType::Integer});
    dsAlocari->addField({.name = "data_livr_estim", .type = FieldType::Date});
    dsAlocari->addField({.name = "articol", .type = FieldType::String, .size = 200});
    dsAlocari->addField({.name = "cod_model", .type = FieldType::Memo});
    dsAlocari->addField({.name = "data_doc", .type = FieldType::Date});
    dsAlocari->addField({.name = "tip_doc", .type = FieldType::String, .size = 7});
    dsAlocari->addField({.name = "nr_doc", .type = FieldType::String, .size = 15});
    dsAlocari->addField({.name = "scv", .type = FieldType::Integer});
    dsAlocari->addField({.name = "data_doc_e", .type = FieldType::Date});
    dsAlocari->addField({.name = "tip_doc_e", .type = FieldType::String, .size = 7});
    dsAlocari->addField({.name = "nr_doc_e", .type = FieldType::String, .size = 15});
    dsAlocari->addField({.name = "scv_e", .type = FieldType::Integer});
    dsAlocari->addField({.name = "cant", .type = FieldType::Double});

    cxLabel1 = jov::ui::makeHeading(QStringLiteral("cxLabel1"),
                                    QStringLiteral("Alocari precomenzi"), this);
    cxDateEdit1 = new jov::grid::NullableDateEdit(false, this);
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    cxDateEdit1->setFrame(true);
    // Set once, at program start: it does not move if the program stays open past midnight.
    cxDateEdit1->setNullableValue(QDate::currentDate().addDays(-15));
    Button1 = new QPushButton(QStringLiteral("Cauta"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Label1 = new HelpLabel(QStringLiteral("Help Alocare precomenzi"),
                           QStringLiteral("DocumentatieB2B_Alocare.htm"), this);
    Label1->setObjectName(QStringLiteral("Label1"));

    cxGrid1DBTableView1 = new jov::grid::DataGrid(this);
    auto* g = cxGrid1DBTableView1;
    g->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    // data_doc and nr_doc come first, each added with a second name (data_nir, nr_nir); the other
    // columns follow in the listed order.
    g->addColumn("data_doc", "data_nir");
    g->addColumn("nr_doc", "nr_nir");
    for (const char* f :
         {"data_precmd", "nr_precmd", "cod_model", "model", "an", "articol", "data_cmd_f",
          "nr_cmd_f", "data_livr_estim", "data_doc_e", "tip_doc_e", "nr_doc_e", "cant"})
        g->addColumn(QLatin1String(f));
    // Only viewing: no edits, no insert row, and Enter steps to the next cell.
    g->setEditable(false);
    g->setInsertVisible(false);
    g->setEnterMovesToNextCell(true);
    g->setDataset(dsAlocari);

    // Heading, date and button on the left; the stretch pushes the help link to the right edge,
    // and the grid takes all spare height.
    auto* top = new QHBoxLayout;
    top->addWidget(cxLabel1);
    top->addSpacing(20);
    top->addWidget(cxDateEdit1);
    top->addWidget(Button1);
    top->addStretch();
    top->addWidget(Label1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(g, 1);

    jov::ui::onClicked(Button1, [this] { search(); });
}

void TfrmAlocariPrecomenzi::search() {
    // An empty date box would leave the lower bound to chance: it is refused.
    if (cxDateEdit1->isEmpty())
        throw jov::Error(QStringLiteral("Completati data!"));
    // The partner is read anew on every search, so a later change to dmCon->glPartener shows at
    // the next "Cauta".
    dsAlocari->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
    dsAlocari->setParam(QStringLiteral("pDataDoc"), cxDateEdit1->date());
    // The first search opens the dataset; any later one refreshes the open dataset.
    if (dsAlocari->isOpen())
        dsAlocari->refresh();
    else
        dsAlocari->open();
}

/*
 * Builds the warranties screen: an editable grid of warranties over dsEGarantii and, below it, a
 * grid of the current warranty's documents over dsEGarantiiDoc, joined on articol by a
 * master-detail link. Nothing is read until cauta binds the logged-in partner and opens or
 * refreshes both datasets; each showing made by the program reloads the purchase purposes for a
 * combo column. The articol and dealer_nou cells run the two choice dialogs through their global
 * pointers. Documents are loaded from disk into a blob field; viewing one writes it to the
 * platform's viewing folder and asks the desktop to open it.
 */
#include "warranties/frmgarantii.h"

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/grid/datasetmodel.h"
#include "common/platform/platform.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "common/ui/interaction.h"
#include "session/dmcon.h"
#include "warranties/frmarticolecugarantie.h"
#include "warranties/frmdealeri.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

using jov::db::Dataset;
using jov::db::FieldType;
using jov::grid::Editor;

TfrmGarantii* frmGarantii = nullptr;

// "and" binds tighter than "or": the partner's own units not handed over, or any unit handed
// over to the partner. The inner join drops warranties whose article is unknown.
const char* const TfrmGarantii::kEGarantiiSql =
    R"SQL(select e_garantii.*,
       view_unitati_facturate.partener,
       articol.producator
from e_garantii left outer join view_unitati_facturate on e_garantii.articol = view_unitati_facturate.articol
                inner join articol on e_garantii.articol = articol.articol
where partener = :pPartener
      and 
      dealer_nou is null
      or 
      dealer_nou = :pPartener
order by articol
;)SQL";

// Newest document first; the :articol parameter is the column the master-detail link pairs with
// the current warranty's articol.
const char* const TfrmGarantii::kEGarantiiDocSql = R"SQL(select *
from e_garantii_doc
where articol = :articol
order by data_ins desc
;)SQL";

// Read only to fill the scop_achizitie combo, then closed again by fillPurposes.
const char* const TfrmGarantii::kScopAchizitieSql = R"SQL(select * 
from e_scop_achizitie
order by scop_achizitie
;)SQL";

namespace {

// Shown when a cell button is used before Cauta has opened the datasets.
const QString kAskSearch = QStringLiteral("Apasati butonul \"Cauta\"");

// Characters a file name may not hold on any desktop the program runs on.
bool hasForbiddenCharacter(const QString& text) {
    // Control characters count too: a tab (code 9) or a line feed (code 10) is below 32 and
    // refuses the name.
    for (const QChar c : text)
        if (c.unicode() < 32 || c == u'"' || c == u'<' || c == u'>' || c == u'|')
            return true;
    return false;
}

bool isSeparator(QChar c) {
#ifdef Q_OS_WIN
    if (c == u':') // "C:name" is relative to a drive's own folder
        return true;
#endif
    // Both slash kinds are separators on every platform, so a name typed as a Windows path is cut
    // the same way wherever it is viewed.
    return c == u'/' || c == u'\\';
}

// The file name that viewing a document writes, inside the viewing folder. The name and the
// extension come from the database, where any dealer the warranty passed through may have
// written them: a name written as a path keeps only its last part, so the file never lands
// outside the folder; what is left must still be a file name.
QString viewedFileName(const QString& name, const QString& extension) {
    // Start ends up just past the last separator: for "a/b\c" it is 4, and the base becomes "c";
    // with no separator it stays 0 and the whole name is kept.
    int start = 0;
    for (int i = 0; i < name.size(); ++i)
        if (isSeparator(name.at(i)))
            start = i + 1;
    const QString base = name.mid(start);
    // A bare "." or ".." would name the viewing folder itself or its parent, and a name ending in
    // a separator leaves nothing at all.
    if (base.isEmpty() || base == u'.' || base == QLatin1String(".."))
        throw jov::Error(
            QStringLiteral("Numele documentului \"%1\" nu poate fi folosit ca nume de fisier")
                .arg(name));
    if (hasForbiddenCharacter(base))
        throw jov::Error(
            QStringLiteral("Numele documentului \"%1\" contine caractere nepermise intr-un nume "
                           "de fisier")
                .arg(base));
    // The extension must not hold a separator either, so it cannot carry the written file into
    // another folder.
    if (hasForbiddenCharacter(extension) ||
        std::any_of(extension.begin(), extension.end(), isSeparator))
        throw jov::Error(
            QStringLiteral("Extensia documentului \"%1\" nu poate fi folosita intr-un nume de "
                           "fisier")
                .arg(extension));
    // For "docs/factura" with extension "pdf" the result is "factura.pdf"; an empty extension
    // gives "factura." with a trailing dot.
    return base + u'.' + extension;
}

} // namespace

TfrmGarantii::TfrmGarantii(QWidget* parent)
    : Screen(QStringLiteral("frmGarantii"), QSize(1100, 720), parent) {
    // --- warranties ----------------------------------------------------------------------
    dsEGarantii = new Dataset(dmCon->conJov, this);
    dsEGarantii->setObjectName(QStringLiteral("dsEGarantii"));
    dsEGarantii->setSql(QString::fromUtf8(kEGarantiiSql));
    dsEGarantii->addField(
        {.name = "articol", .type = FieldType::String, .size = 200, .required = true});
    dsEGarantii->addField({.name = "data_garantie", .type = FieldType::Date});
    dsEGarantii->addField({.name = "nr_garantie", .type = FieldType::Memo});
    dsEGarantii->addField({.name = "client_data_fact", .type = FieldType::Date});
    dsEGarantii->addField({.name = "client_nr_fact", .type = FieldType::Memo});
    dsEGarantii->addField({.name = "client_data_livrare", .type = FieldType::Date});
    for (const char* f : {"client_strada_nr", "client_localitate", "client_judet", "client_tara",
                          "client_cod_postal", "client_telefon", "client_email", "obs_garantie"})
        dsEGarantii->addField({.name = QLatin1String(f), .type = FieldType::Memo});
    dsEGarantii->addField({.name = "data_fact_pt_dealer_nou", .type = FieldType::Date});
    dsEGarantii->addField({.name = "nr_fact_pt_dealer_nou", .type = FieldType::Memo});
    dsEGarantii->addField({.name = "dealer_nou", .type = FieldType::Memo});
    dsEGarantii->addField({.name = "data_ins", .type = FieldType::DateTime});
    dsEGarantii->addField(
        {.name = "partener", .type = FieldType::String, .size = 100, .readOnly = true});
    dsEGarantii->addField(
        {.name = "producator", .type = FieldType::String, .size = 100, .readOnly = true});
    dsEGarantii->addField({.name = "client_proprietar", .type = FieldType::Memo});
    dsEGarantii->addField({.name = "este_pers_juridica", .type = FieldType::Boolean});
    dsEGarantii->addField({.name = "client_utilizator", .type = FieldType::Memo});
    dsEGarantii->addField({.name = "scop_achizitie", .type = FieldType::String, .size = 200});
    // Only e_garantii is written back; partener and producator come from the joined tables and are
    // read-only.
    dsEGarantii->setUpdateTable(QStringLiteral("e_garantii"));
    // A saved warranty may have taken its documents along to a new article code.
    dsEGarantii->afterPost = [this](Dataset&) {
        if (dsEGarantiiDoc->isOpen())
            dsEGarantiiDoc->refresh();
    };

    // --- documents of the current warranty -----------------------------------------------
    dsEGarantiiDoc = new Dataset(dmCon->conJov, this);
    dsEGarantiiDoc->setObjectName(QStringLiteral("dsEGarantiiDoc"));
    dsEGarantiiDoc->setSql(QString::fromUtf8(kEGarantiiDocSql));
    dsEGarantiiDoc->addField(
        {.name = "articol", .type = FieldType::String, .size = 200, .required = true});
    dsEGarantiiDoc->addField({.name = "data_ins",
                              .type = FieldType::DateTime,
                              .readOnly = true,
                              .displayFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss")});
    dsEGarantiiDoc->addField({.name = "nume_doc", .type = FieldType::Memo, .required = true});
    dsEGarantiiDoc->addField({.name = "data_doc", .type = FieldType::Date});
    dsEGarantiiDoc->addField({.name = "extensie_doc", .type = FieldType::String, .size = 10});
    dsEGarantiiDoc->addField({.name = "continut_doc", .type = FieldType::Blob});
    dsEGarantiiDoc->addField({.name = "obs", .type = FieldType::Memo});
    dsEGarantiiDoc->setUpdateTable(QStringLiteral("e_garantii_doc"));
    // The database stamps a new document: read again, it shows its time and its place.
    dsEGarantiiDoc->afterPost = [](Dataset& ds) { ds.refresh(); };
    // Pairs the warranty's articol with the document's articol, so the lower grid shows the
    // documents of the row under the cursor.
    link_ = new jov::db::MasterDetailLink(dsEGarantii, dsEGarantiiDoc,
                                          {{QStringLiteral("articol"), QStringLiteral("articol")}},
                                          this);

    // --- purposes of purchase, read at each showing --------------------------------------
    dsScopAchizitie = new Dataset(dmCon->conJov, this);
    dsScopAchizitie->setObjectName(QStringLiteral("dsScopAchizitie"));
    dsScopAchizitie->setSql(QString::fromUtf8(kScopAchizitieSql));
    dsScopAchizitie->addField(
        {.name = "scop_achizitie", .type = FieldType::String, .size = 200, .required = true});

    // --- controls ------------------------------------------------------------------------
    heading = jov::ui::makeHeading(QStringLiteral("Garantii"), this);
    heading->setObjectName(QStringLiteral("heading"));
    cxButtonCauta = new QPushButton(QStringLiteral("Cauta"), this);
    cxButtonCauta->setObjectName(QStringLiteral("cxButtonCauta"));

    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    for (const char* f : {"articol",
                          "data_garantie",
                          "nr_garantie",
                          "client_data_fact",
                          "client_nr_fact",
                          "client_data_livrare",
                          "client_proprietar",
                          "este_pers_juridica",
                          "client_utilizator",
                          "client_strada_nr",
                          "client_localitate",
                          "client_judet",
                          "client_tara",
                          "client_cod_postal",
                          "client_telefon",
                          "client_email",
                          "scop_achizitie",
                          "obs_garantie",
                          "data_fact_pt_dealer_nou",
                          "nr_fact_pt_dealer_nou",
                          "dealer_nou",
                          "data_ins",
                          "partener",
                          "producator"})
        cxGrid1->addColumn(QLatin1String(f));
    // Both ellipsis cells hand their choice to a handler that opens a modal dialog instead of
    // letting the user type a code.
    cxGrid1->setColumnEditor(QStringLiteral("articol"), Editor::Ellipsis,
                             [this] { chooseArticle(); });
    cxGrid1->setColumnEditor(QStringLiteral("dealer_nou"), Editor::Ellipsis,
                             [this] { chooseNewDealer(); });
    // Its items are set by fillPurposes at each showing.
    cxGrid1->setColumnEditor(QStringLiteral("scop_achizitie"), Editor::Combo);
    cxGrid1->setEditable(true);
    cxGrid1->setEnterMovesToNextCell(true);
    cxGrid1->setDataset(dsEGarantii);

    cxLabel1 = new QLabel(QStringLiteral("Documente garantie"), this);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
    ButtonVizualizeazaDoc = new QPushButton(QStringLiteral("Vizualizeaza document"), this);
    ButtonVizualizeazaDoc->setObjectName(QStringLiteral("ButtonVizualizeazaDoc"));

    cxGrid2 = new jov::grid::DataGrid(this);
    cxGrid2->setObjectName(QStringLiteral("cxGrid2"));
    for (const char* f : {"nume_doc", "data_doc", "continut_doc", "extensie_doc", "obs"})
        cxGrid2->addColumn(QLatin1String(f));
    // Shown with seconds, as the field is, and read-only because the database stamps it.
    cxGrid2->addColumn(QStringLiteral("data_ins"))
        .format(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
        .readOnly();
    // The blob cell's button reads a file from disk into continut_doc through loadDocument.
    cxGrid2->setColumnEditor(QStringLiteral("continut_doc"), Editor::Blob,
                             [this] { loadDocument(); });
    cxGrid2->setEditable(true);
    cxGrid2->setAppendVisible(false);
    cxGrid2->setEnterMovesToNextCell(true);
    cxGrid2->setDataset(dsEGarantiiDoc);
    // A fixed height leaves all stretch to the warranties grid, which was added with a factor of
    // 1.
    cxGrid2->setFixedHeight(220);

    auto* top = new QHBoxLayout;
    top->addWidget(heading);
    top->addWidget(cxButtonCauta);
    top->addStretch();
    auto* documents = new QHBoxLayout;
    documents->addWidget(cxLabel1);
    documents->addWidget(ButtonVizualizeazaDoc);
    documents->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(cxGrid1, 1);
    layout->addLayout(documents);
    layout->addWidget(cxGrid2);

    jov::ui::onClicked(cxButtonCauta, [this] { cauta(); });
    jov::ui::onClicked(ButtonVizualizeazaDoc, [this] { viewDocument(); });
}

void TfrmGarantii::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // restored by the window system, not shown by the program
    // Read again at every program showing, so purposes added to e_scop_achizitie since the last
    // showing appear in the combo.
    jov::ui::runHandler([this] { fillPurposes(); });
}

void TfrmGarantii::fillPurposes() {
    // The dataset is only a source: its rows are copied into a list and it is closed, so nothing
    // stays open between showings.
    dsScopAchizitie->open();
    QStringList purposes;
    const int f = dsScopAchizitie->fieldIndex(QStringLiteral("scop_achizitie"));
    for (int r = 0; r < dsScopAchizitie->rowCount(); ++r)
        purposes << dsScopAchizitie->value(r, f).toString();
    dsScopAchizitie->close();
    // The combo editor is set again before its items are given, then the list replaces the items
    // wholesale.
    cxGrid1->setColumnEditor(QStringLiteral("scop_achizitie"), Editor::Combo);
    cxGrid1->setComboItems(QStringLiteral("scop_achizitie"), purposes);
}

void TfrmGarantii::cauta() {
    // Bound at every search, so the warranties follow the partner logged in at that moment.
    dsEGarantii->setParam(QStringLiteral("pPartener"), dmCon->glPartener);
    if (dsEGarantii->isOpen())
        dsEGarantii->refresh(); // a row being edited is saved first
    else
        dsEGarantii->open();
    // The documents are opened after the warranties, when there is a current warranty for the link
    // to follow.
    if (dsEGarantiiDoc->isOpen())
        dsEGarantiiDoc->refresh();
    else
        dsEGarantiiDoc->open();
}

void TfrmGarantii::chooseArticle() {
    if (!dsEGarantii->isOpen())
        throw jov::Error(kAskSearch);
    // The warning appears only when the current warranty has documents; answering no leaves the
    // row untouched.
    if (dsEGarantiiDoc->rowCount() > 0 &&
        !jov::ui::Interaction::instance().question(QStringLiteral(
            "Atentie, daca aveti documente de garantie asociate cu atricolul (unitatea), "
            "acestea se vor atribui noului articol ales. Sunteti siguri ca doriti sa schimbati "
            "articolul (unitatea)?")))
        return;
    // A cancelled dialog changes nothing; an accepted one over an empty list writes an empty
    // article.
    if (frmArticoleCuGarantie->exec() != QDialog::Accepted)
        return;
    // The new article is set but not posted here, unlike dealer_nou: the row stays in editing
    // until saved.
    dsEGarantii->edit();
    dsEGarantii->setValue(QStringLiteral("articol"), frmArticoleCuGarantie->chosenArticle());
}

void TfrmGarantii::chooseNewDealer() {
    if (!dsEGarantii->isOpen())
        throw jov::Error(kAskSearch);
    if (frmDealeri->exec() != QDialog::Accepted)
        return;
    // Choosing the row of users without a partner writes an empty dealer code.
    dsEGarantii->edit();
    dsEGarantii->setValue(QStringLiteral("dealer_nou"), frmDealeri->chosenDealer());
    dsEGarantii->post(); // refused: the error shows and the row stays in editing
}

void TfrmGarantii::loadDocument() {
    if (!dsEGarantiiDoc->isOpen())
        throw jov::Error(kAskSearch);
    // Editing starts before the file dialog; a cancelled choice leaves the document row in editing
    // with no value changed.
    dsEGarantiiDoc->edit();
    const QString file = jov::ui::Interaction::instance().openFile(this, {}, {});
    if (file.isEmpty())
        return;

    // The extension is what follows the last dot of the file's own name, in its own case.
    const QString name = QFileInfo(file).fileName();
    // For "scan.final.PDF" the dot is the last one, mid gives ".PDF" and removing the dot leaves
    // "PDF", case kept; a name with no dot gives an empty extension.
    const int dot = name.lastIndexOf(u'.');
    QString extension = dot < 0 ? QString() : name.mid(dot);
    extension.remove(u'.');
    // The room is the extensie_doc field's size, 10, so "archive.backup2024x" (11 characters after
    // the dot) is refused.
    const int room = dsEGarantiiDoc->field(QStringLiteral("extensie_doc")).size;
    if (extension.size() > room)
        throw jov::Error(QStringLiteral("Extensia fisierului \"%1\" are mai mult de %2 caractere; "
                                        "documentul nu a fost incarcat")
                             .arg(extension)
                             .arg(room));

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw jov::Error(QStringLiteral("Fisierul %1 nu poate fi citit: %2")
                             .arg(QDir::toNativeSeparators(file), in.errorString()));
    // Checked before reading, so an oversized file is never loaded into memory. The size is
    // rounded up to whole MB: 500 MB plus one byte reports 501.
    if (in.size() > kMaxDocumentBytes)
        throw jov::Error(QStringLiteral("Fisierul %1 are %2 MB; un document poate avea cel mult "
                                        "%3 MB. Documentul nu a fost incarcat")
                             .arg(QDir::toNativeSeparators(file))
                             .arg((in.size() + 1024 * 1024 - 1) / (1024 * 1024))
                             .arg(kMaxDocumentBytes / (1024 * 1024)));
    const QByteArray bytes = in.readAll();
    // A read that stops part-way is refused instead of storing a truncated document.
    if (in.error() != QFileDevice::NoError)
        throw jov::Error(QStringLiteral("Fisierul %1 nu poate fi citit: %2")
                             .arg(QDir::toNativeSeparators(file), in.errorString()));
    // Both values are set only after every check has passed, so a refused file leaves the row's
    // extension and content as they were.
    dsEGarantiiDoc->setValue(QStringLiteral("extensie_doc"), extension);
    dsEGarantiiDoc->setValue(QStringLiteral("continut_doc"), bytes);
}

void TfrmGarantii::viewDocument() {
    // Without a current document there is no name, extension or content to write.
    if (!cxGrid2->hasCurrentRecord())
        throw jov::Error(QStringLiteral("Nu este selectat nici un document"));
    // A folder of the user's own: the documents of the partner's clients are not left where
    // every user of the machine may read them.
    const QString folder = jov::platform::Platform::instance().viewFolder();
    if (folder.isEmpty())
        throw jov::Error(QStringLiteral("Nu exista un folder in care documentul sa poata fi "
                                        "scris pentru vizualizare"));
    // The stored name and extension go through viewedFileName, so the written file stays inside
    // the viewing folder or an error stops the viewing.
    const QString path = QDir(folder).filePath(
        viewedFileName(dsEGarantiiDoc->asString(QStringLiteral("nume_doc")),
                       dsEGarantiiDoc->asString(QStringLiteral("extensie_doc"))));
    QString error;
    // The platform helper's own message is shown when the write fails.
    if (!jov::platform::writeFileAtomically(
            path, dsEGarantiiDoc->value(QStringLiteral("continut_doc")).toByteArray(), &error))
        throw jov::Error(error);
    // The desktop opens the file with the program registered for its extension, with the path in
    // native separators.
    jov::platform::Platform::instance().shellExecute(this, QStringLiteral("open"),
                                                     QDir::toNativeSeparators(path));
}

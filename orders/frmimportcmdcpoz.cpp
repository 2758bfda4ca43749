#include "orders/frmimportcmdcpoz.h"

#include "common/db/typednumber.h"

#include "common/db/dataset.h"
#include "common/db/dberror.h"
#include "common/db/textarray.h"
#include "common/error.h"
#include "common/grid/datagrid.h"
#include "common/platform/platform.h"
#include "common/ui/handler.h"
#include "common/ui/interaction.h"
#include "common/ui/querywait.h"
#include "session/dmcon.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>

using jov::db::Dataset;
using jov::db::FieldType;

TfrmImportCmdcPoz* frmImportCmdcPoz = nullptr;

const char* const TfrmImportCmdcPoz::kDropTempSql =
    R"SQL(drop table if exists temp_import_b2b_cmdc_poz)SQL";

const char* const TfrmImportCmdcPoz::kCreateTempSql =
    R"SQL(create temp table temp_import_b2b_cmdc_poz (cod_bare text,q        text,articol  text,cant     double precision,err      text, CONSTRAINT temp_import_b2b_cmdc_poz_pkey PRIMARY KEY (cod_bare)))SQL";

const char* const TfrmImportCmdcPoz::kTempImportSql = R"SQL(select * 
from temp_import_b2b_cmdc_poz
;)SQL";

const char* const TfrmImportCmdcPoz::kArticlesSql =
    R"SQL(select distinct on (a.cod_bare) a.cod_bare, a.articol
from articol a
join unnest(:pCoduriBare::text[]) as c(cod_bare) on a.cod_bare = c.cod_bare
order by a.cod_bare, a.ctid)SQL";

namespace {

const QString kTable = QStringLiteral("temp_import_b2b_cmdc_poz");
const QString kNotFound = QStringLiteral("cod bare inexistent");
const QString kBadQuantity = QStringLiteral(", cantiate eronata: ");

// The column letters of a spreadsheet: A..Z, AA..
QString columnName(int col) {
    QString name;
    for (int n = col + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

} // namespace

// Shows the cells of the sheet read, with column letters and row numbers.
class TfrmImportCmdcPoz::SheetModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The sheet stays the window's; nullptr shows an empty workbook. A pasted sheet shows the
    // lines of the text (row r is line r + pasteBase) and no number on a made header.
    void setSheet(const jov::xlsx::Sheet* sheet, int pasteBase = -1, bool ownHeader = false) {
        beginResetModel();
        sheet_ = sheet;
        pasteBase_ = pasteBase;
        ownHeader_ = ownHeader;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !sheet_ ? 0 : sheet_->rowCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !sheet_ ? 0 : sheet_->columnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && sheet_)
            return sheet_->cell(index.row(), index.column());
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        if (o == Qt::Horizontal)
            return columnName(section);
        if (pasteBase_ < 0)
            return section + 1;
        return section == 0 && !ownHeader_ ? QVariant() : QVariant(section + pasteBase_);
    }

private:
    const jov::xlsx::Sheet* sheet_ = nullptr;
    int pasteBase_ = -1;
    bool ownHeader_ = false;
};

TfrmImportCmdcPoz::TfrmImportCmdcPoz(QWidget* parent)
    : QDialog(parent), locale_(QLocale::system()) {
    setObjectName(QStringLiteral("frmImportCmdcPoz"));
    setWindowTitle(QStringLiteral("frmImportCmdcPoz"));
    resize(1000, 600);

    btnImpFisier = new QPushButton(QStringLiteral("Importa fisier Excel"), this);
    btnImpFisier->setObjectName(QStringLiteral("btnImpFisier"));
    btnLipeste = new QPushButton(QStringLiteral("Lipeste"), this);
    btnLipeste->setObjectName(QStringLiteral("btnLipeste"));

    Label1 = new QLabel(QStringLiteral("Descarca model fisier"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont linkFont = Label1->font();
    linkFont.setBold(true);
    linkFont.setUnderline(true);
    Label1->setFont(linkFont);
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->installEventFilter(this);

    sheetModel_ = new SheetModel(this);
    dxSpreadSheet1 = new QTableView(this);
    dxSpreadSheet1->setObjectName(QStringLiteral("dxSpreadSheet1"));
    dxSpreadSheet1->setModel(sheetModel_);
    dxSpreadSheet1->setSelectionMode(QAbstractItemView::SingleSelection);
    dxSpreadSheet1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dxSpreadSheet1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    dsTempImportB2B = new Dataset(dmCon->conJov, this);
    dsTempImportB2B->setObjectName(QStringLiteral("dsTempImportB2B"));
    dsTempImportB2B->setSql(QString::fromUtf8(kTempImportSql));
    dsTempImportB2B->addField({.name = QStringLiteral("cod_bare"), .type = FieldType::Memo});
    dsTempImportB2B->addField({.name = QStringLiteral("q"), .type = FieldType::Memo});
    dsTempImportB2B->addField({.name = QStringLiteral("articol"), .type = FieldType::Memo});
    dsTempImportB2B->addField({.name = QStringLiteral("cant"), .type = FieldType::Double});
    dsTempImportB2B->addField({.name = QStringLiteral("err"), .type = FieldType::Memo});
    dsTempImportB2B->setUpdateTable(kTable);

    cxGrid1 = new jov::grid::DataGrid(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    for (const char* f : {"cod_bare", "q", "articol", "cant", "err"})
        cxGrid1->addColumn(QString::fromLatin1(f));
    cxGrid1->setEditable(true);
    cxGrid1->setDataset(dsTempImportB2B);

    auto* top = new QHBoxLayout;
    top->addWidget(btnImpFisier);
    top->addWidget(btnLipeste);
    top->addStretch(1);
    top->addWidget(Label1);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(dxSpreadSheet1);
    split->addWidget(cxGrid1);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);

    jov::ui::onClicked(btnImpFisier, [this] { importFile(); });
    jov::ui::onClicked(btnLipeste, [this] { pasteClipboard(); });
    // Ctrl+V anywhere in the window but in an editor, which pastes into itself.
    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this,
            [this] { jov::ui::runHandler([this] { pasteClipboard(); }); });
}

TfrmImportCmdcPoz::~TfrmImportCmdcPoz() {
    // A read still running belongs to a handler further down the stack: it ends with
    // ReadStopped there, its worker joined, and nothing of this window touched.
    if (read_)
        read_->stop();
    if (frmImportCmdcPoz == this)
        frmImportCmdcPoz = nullptr;
}

bool TfrmImportCmdcPoz::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        jov::ui::runHandler([this] { openModelWorkbook(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmImportCmdcPoz::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) // the window manager restoring it, not a show
        return;
    jov::ui::runHandler([this] {
        vExistaErr = true;
        showWorkbook({});
        dmCon->conJov->execute(QString::fromUtf8(kDropTempSql));
        dsTempImportB2B->close();
    });
}

std::optional<QList<ImportedLine>> TfrmImportCmdcPoz::cleanLines() const {
    if (vExistaErr)
        return std::nullopt;
    const Dataset& rows = *dsTempImportB2B;
    const int codBare = rows.fieldIndex(QStringLiteral("cod_bare"));
    const int articol = rows.fieldIndex(QStringLiteral("articol"));
    const int cant = rows.fieldIndex(QStringLiteral("cant"));
    QList<ImportedLine> lines;
    lines.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r)
        lines.append({rows.rawText(r, codBare), rows.rawText(r, articol), rows.rawText(r, cant),
                      rows.value(r, cant).toDouble()});
    return lines;
}

void TfrmImportCmdcPoz::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Closed while reading: the import is given up. A minimised window reads on.
    if (read_ && !event->spontaneous())
        read_->stop();
}

QString TfrmImportCmdcPoz::modelWorkbookUrl() {
    // The deployment gives the host without a scheme; the shell needs one to pick the browser.
    return QStringLiteral("http://") + dmCon->settings().webHost +
           QStringLiteral("/help_jov/Model_import_B2B_cmdc_poz.xlsx");
}

void TfrmImportCmdcPoz::openModelWorkbook() {
    jov::platform::Platform::instance().shellExecute(this, QStringLiteral("open"),
                                                     modelWorkbookUrl());
}

std::optional<double> TfrmImportCmdcPoz::toQuantity(const QString& text, const QLocale& locale,
                                                    QString* message) {
    if (const std::optional<double> value = jov::db::parseTypedNumber(text, locale))
        return value;
    if (message)
        *message = QStringLiteral("'%1' is not a valid floating point value").arg(text);
    return std::nullopt;
}

void TfrmImportCmdcPoz::showWorkbook(jov::xlsx::Workbook wb, int pasteBase, bool ownHeader) {
    sheetModel_->setSheet(nullptr);
    workbook_ = std::move(wb);
    pasteBase_ = pasteBase;
    pasteOwnHeader_ = ownHeader;
    sheetModel_->setSheet(&workbook_.sheet, pasteBase, ownHeader);
}

TfrmImportCmdcPoz::BackgroundRead::BackgroundRead(const QString& path, const QLocale& locale)
    : path_(path), locale_(locale) {}

TfrmImportCmdcPoz::BackgroundRead::~BackgroundRead() {
    if (worker_.joinable()) {
        control_.stop.store(true, std::memory_order_relaxed);
        worker_.join();
    }
}

void TfrmImportCmdcPoz::BackgroundRead::stop() {
    stopRequested_ = true;
    control_.stop.store(true, std::memory_order_relaxed);
}

jov::xlsx::Workbook TfrmImportCmdcPoz::BackgroundRead::wait() {
    QEventLoop loop;
    std::atomic<bool> done{false};
    worker_ = std::thread([this, &loop, &done] {
        try {
            result_.emplace(jov::xlsx::readWorkbook(path_, locale_, &control_));
        } catch (...) {
            error_ = std::current_exception();
        }
        done.store(true, std::memory_order_release);
        // Posted, so the loop quits even when it has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The worker uses the loop and the flag: it is joined before they go, whatever happens.
    const auto join = qScopeGuard([this] {
        if (worker_.joinable()) {
            control_.stop.store(true, std::memory_order_relaxed);
            worker_.join();
        }
    });

    {
        const QLocale shown;
        jov::ui::QueryWait display(
            QStringLiteral("Se citeste fisierul..."), [this] { stop(); },
            [this, shown] {
                return QStringLiteral("Randuri citite: ") +
                       shown.toString(control_.rows.load(std::memory_order_relaxed));
            });
        if (!done.load(std::memory_order_acquire))
            loop.exec();
    }
    // The loop also ends when the application quits: the read is given up then.
    if (!done.load(std::memory_order_acquire))
        stop();
    worker_.join();

    if (stopRequested_)
        throw jov::xlsx::ReadStopped();
    if (error_)
        std::rethrow_exception(error_);
    return std::move(*result_);
}

jov::xlsx::Workbook TfrmImportCmdcPoz::readWorkbookInBackground(const QString& path) {
    BackgroundRead read(path, locale_);
    // The window may be destroyed during the wait (its destructor stops the read): the
    // pointer to the read is cleared only while there is a window to clear it in.
    const auto running = qScopeGuard([window = QPointer<TfrmImportCmdcPoz>(this)] {
        if (window)
            window->read_ = nullptr;
    });
    read_ = &read;
    return read.wait();
}

// Held through a guard: a read given up because the window was destroyed leaves by an
// exception with no window to reset.
// Busy until the scope ends. Through a QPointer: a read given up because the window was
// destroyed leaves by an exception with no window to reset.
auto TfrmImportCmdcPoz::markImporting() {
    importing_ = true;
    return qScopeGuard([window = QPointer<TfrmImportCmdcPoz>(this)] {
        if (window)
            window->importing_ = false;
    });
}

void TfrmImportCmdcPoz::importFile() {
    if (importing_) // a press that arrives while the rows are loading
        return;
    const QString fileName = jov::ui::Interaction::instance().openFile(this, QString(), QString());
    if (fileName.isEmpty())
        throw jov::Error(QStringLiteral("Nu s-a ales nici un fisier..."));

    jov::ui::WaitCursor wait;
    const auto busy = markImporting();
    // Off the window's thread: a big or hostile file must not freeze the window, and the user
    // can stop it. Until it returns nothing of the window has changed.
    showWorkbook(readWorkbookInBackground(fileName));
    importShownSheet();
}

void TfrmImportCmdcPoz::importShownSheet() {
    nrCol = workbook_.firstRowCellCount();
    if (nrCol != 2)
        throw jov::Error(QStringLiteral("Excel trebuie sa aiba 2 coloane. Coloane gasite = ") +
                         QString::number(nrCol));

    dmCon->conJov->execute(QString::fromUtf8(kDropTempSql));
    dmCon->conJov->execute(QString::fromUtf8(kCreateTempSql));
    try {
        // Every row complete in the one bulk load: its article from one lookup of all
        // barcodes, its quantity converted here.
        loadSheet(articlesOfSheet());
        showLoadedRows();
    } catch (const jov::db::DbError& e) {
        // The key refuses a repeated or missing barcode for the whole load: a paste also
        // names its lines.
        const QString lines = pastedKeyLines(e.sqlState());
        if (lines.isEmpty())
            throw;
        throw jov::Error(e.message() + lines);
    }
    if (pasteBase_ >= 0 && vExistaErr)
        reportRefusedPastedLines();
}

void TfrmImportCmdcPoz::progress(int sheetRow) {
    // The selection follows the row being read and the window repaints; both at most about
    // 60 times a second, which is all a screen shows, and at the last row.
    const qint64 now = progressClock_.elapsed();
    if (lastProgressMs_ >= 0 && now - lastProgressMs_ < 16 && sheetRow != workbook_.sheet.lastRow())
        return;
    lastProgressMs_ = now;
    dxSpreadSheet1->setCurrentIndex(sheetModel_->index(sheetRow, 0));
    // Input waits until the load ends: a click must not start other statements on the
    // connection in the middle of the bulk load.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QHash<QString, QString> TfrmImportCmdcPoz::articlesOfSheet() {
    const jov::xlsx::Sheet& sheet = workbook_.sheet;
    QStringList codes;
    codes.reserve(sheet.rowCount());
    for (int r = 1; r <= sheet.lastRow(); ++r)
        if (!sheet.isEmpty(r, 0))
            codes << sheet.cell(r, 0);
    QHash<QString, QString> articles;
    if (codes.isEmpty())
        return articles;
    articles.reserve(codes.size());
    const jov::db::PgResult r =
        dmCon->conJov->exec(QString::fromUtf8(kArticlesSql),
                            {{QStringLiteral("pCoduriBare"),
                              QVariant::fromValue(jov::db::RawText{jov::db::textArray(codes)})}});
    for (int i = 0; i < r.rows(); ++i)
        articles.insert(QString::fromUtf8(r.value(i, 0), r.length(i, 0)),
                        QString::fromUtf8(r.value(i, 1), r.length(i, 1)));
    return articles;
}

void TfrmImportCmdcPoz::loadSheet(const QHash<QString, QString>& articles) {
    const jov::xlsx::Sheet& sheet = workbook_.sheet;
    const int last = sheet.lastRow();
    const QStringList columns{QStringLiteral("cod_bare"), QStringLiteral("q"),
                              QStringLiteral("articol"), QStringLiteral("cant"),
                              QStringLiteral("err")};
    lastProgressMs_ = -1;
    progressClock_.start();

    dmCon->conJov->copyIn(kTable, columns, [&](const jov::db::PgConnection::RowSink& sink) {
        QVector<QVariant> row(columns.size());
        for (int r = 1; r <= last; ++r) {
            progress(r);
            // A wholly blank row between the header and the last row is no order line.
            if (sheet.isBlankRow(r, nrCol))
                continue;
            for (int c = 0; c < nrCol; ++c) {
                const QString text = sheet.cell(r, c);
                row[c] = text.isNull() ? QVariant() : QVariant(text);
            }
            QString error;
            const auto found = articles.constFind(sheet.cell(r, 0));
            if (found != articles.constEnd())
                row[2] = *found;
            else {
                row[2] = QVariant();
                error = kNotFound;
            }
            QString message;
            const auto cant = toQuantity(sheet.cell(r, 1), locale_, &message);
            if (cant)
                row[3] = QString::number(*cant, 'g', QLocale::FloatingPointShortest);
            else {
                row[3] = QVariant();
                error += kBadQuantity + message;
            }
            row[4] = error.isEmpty() ? QVariant() : QVariant(error);
            sink(row);
        }
    });
    if (last >= 0)
        progress(last);
}

void TfrmImportCmdcPoz::showLoadedRows() {
    dsTempImportB2B->setKeyFields({QStringLiteral("cod_bare")});
    dsTempImportB2B->close();
    dsTempImportB2B->open();
    bool anyError = false;
    const int err = dsTempImportB2B->fieldIndex(QStringLiteral("err"));
    for (int r = 0, n = dsTempImportB2B->rowCount(); r < n && !anyError; ++r)
        anyError = !dsTempImportB2B->isNull(r, err);
    vExistaErr = anyError;
}

void TfrmImportCmdcPoz::pasteText(const QString& text) {
    if (importing_)
        return;
    // Read whole before anything changes: text that is no lines leaves the window as it was.
    PastedSheet pasted = readPastedText(text, locale_);
    jov::ui::WaitCursor wait;
    const auto busy = markImporting();
    showWorkbook(std::move(pasted.workbook), pasted.lineBase, pasted.ownHeader);
    importShownSheet();
}

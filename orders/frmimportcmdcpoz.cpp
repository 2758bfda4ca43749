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
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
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

const char* const TfrmImportCmdcPoz::kDropTempSql = "drop table if exists temp_import_b2b_cmdc_poz";

const char* const TfrmImportCmdcPoz::kCreateTempSql =
    "create temp table temp_import_b2b_cmdc_poz (cod_bare text,q        text,articol  "
    "text,cant     double precision,err      text, CONSTRAINT temp_import_b2b_cmdc_poz_pkey "
    "PRIMARY KEY (cod_bare))";

const char* const TfrmImportCmdcPoz::kTempImportSql = "select * \n"
                                                      "from temp_import_b2b_cmdc_poz\n"
                                                      ";";

const char* const TfrmImportCmdcPoz::kArticolSql = "select cod_bare,\n"
                                                   "       articol\n"
                                                   "from articol\n"
                                                   "where cod_bare = :pCodBare\n"
                                                   ";\n"
                                                   "\n"
                                                   "\n"
                                                   "/*\n"
                                                   "select articol,\n"
                                                   "       cod_bare_agg\n"
                                                   "from view_articol_ist_cod_bare\n"
                                                   "where :pCodBare = any(cod_bare_agg)\n"
                                                   "order by articol\n"
                                                   ";\n"
                                                   "*/";

namespace {

const QString kTable = QStringLiteral("temp_import_b2b_cmdc_poz");
const QString kNotFound = QStringLiteral("cod bare inexistent");
const QString kBadQuantity = QStringLiteral(", cantiate eronata: ");

// The articles of every barcode of the sheet in one statement: for each barcode the first
// article in the order in which the server stores them, which is the order in which the
// one-barcode lookup (dsArticol) returns its rows.
const QString kArticlesSql =
    QStringLiteral("select distinct on (a.cod_bare) a.cod_bare, a.articol\n"
                   "from articol a\n"
                   "join unnest(:pCoduriBare::text[]) as c(cod_bare) on a.cod_bare = c.cod_bare\n"
                   "order by a.cod_bare, a.ctid");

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
    dsTempImportB2B->addField(QStringLiteral("cod_bare"), FieldType::Memo);
    dsTempImportB2B->addField(QStringLiteral("q"), FieldType::Memo);
    dsTempImportB2B->addField(QStringLiteral("articol"), FieldType::Memo);
    dsTempImportB2B->addField(QStringLiteral("cant"), FieldType::Double);
    dsTempImportB2B->addField(QStringLiteral("err"), FieldType::Memo);
    dsTempImportB2B->setUpdateTable(kTable);

    dsArticol = new Dataset(dmCon->conJov, this);
    dsArticol->setObjectName(QStringLiteral("dsArticol"));
    dsArticol->setSql(QString::fromUtf8(kArticolSql));
    dsArticol->addField(QStringLiteral("articol"), FieldType::String, 200);
    dsArticol->addField(QStringLiteral("cod_bare"), FieldType::String, 20);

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

    jov::ui::onClicked(btnImpFisier, [this] { btnImpFisierClick(); });
    jov::ui::onClicked(btnLipeste, [this] { btnLipesteClick(); });
    // Ctrl+V anywhere in the window but in an editor, which pastes into itself.
    auto* paste = new QShortcut(QKeySequence::Paste, this);
    connect(paste, &QShortcut::activated, this,
            [this] { jov::ui::runHandler([this] { btnLipesteClick(); }); });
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
        jov::ui::runHandler([this] { Label1Click(); });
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

void TfrmImportCmdcPoz::Label1Click() {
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

void TfrmImportCmdcPoz::btnImpFisierClick() {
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
        if (validation_ == Validation::SetBased) {
            // Every row complete in the one bulk load: its article from one lookup of all
            // barcodes, its quantity converted here.
            const QHash<QString, QString> articles = articlesOfSheet();
            loadSheet(&articles);
            showLoadedRows();
        } else {
            loadSheet(nullptr);
            validateRowByRow();
        }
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
    const jov::db::PgResult r = dmCon->conJov->exec(
        kArticlesSql, {{QStringLiteral("pCoduriBare"),
                        QVariant::fromValue(jov::db::RawText{jov::db::textArray(codes)})}});
    for (int i = 0; i < r.rows(); ++i)
        articles.insert(QString::fromUtf8(r.value(i, 0), r.length(i, 0)),
                        QString::fromUtf8(r.value(i, 1), r.length(i, 1)));
    return articles;
}

void TfrmImportCmdcPoz::loadSheet(const QHash<QString, QString>* articles) {
    const jov::xlsx::Sheet& sheet = workbook_.sheet;
    const int last = sheet.lastRow();
    // With the articles at hand every column is loaded; otherwise the barcode and the
    // quantity as read, and the row-by-row validation fills the rest.
    QStringList columns{QStringLiteral("cod_bare"), QStringLiteral("q")};
    if (articles)
        columns << QStringLiteral("articol") << QStringLiteral("cant") << QStringLiteral("err");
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
            if (articles) {
                QString error;
                const auto found = articles->constFind(sheet.cell(r, 0));
                if (found != articles->constEnd())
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
            }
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

void TfrmImportCmdcPoz::validateRowByRow() {
    dsTempImportB2B->setKeyFields({QStringLiteral("cod_bare")});
    dsTempImportB2B->close();
    dsTempImportB2B->open();
    if (!dsArticol->isOpen()) {
        dsArticol->setParam(QStringLiteral("pCodBare"), QVariant());
        dsArticol->open();
    }
    vExistaErr = false;
    try {
        for (int r = 0, n = dsTempImportB2B->rowCount(); r < n; ++r) {
            dsTempImportB2B->setCurrentRow(r);
            dsArticol->setParam(QStringLiteral("pCodBare"),
                                dsTempImportB2B->value(QStringLiteral("cod_bare")));
            dsArticol->close();
            dsArticol->open();

            QString error;
            dsTempImportB2B->edit();
            if (!dsArticol->isEmpty()) {
                dsArticol->first();
                dsTempImportB2B->setValue(QStringLiteral("articol"),
                                          dsArticol->value(QStringLiteral("articol")));
            } else {
                error = kNotFound;
            }
            QString message;
            const auto cant =
                toQuantity(dsTempImportB2B->asString(QStringLiteral("q")), locale_, &message);
            if (cant)
                dsTempImportB2B->setValue(QStringLiteral("cant"), *cant);
            else
                error += kBadQuantity + message;
            if (!error.isEmpty())
                vExistaErr = true;
            dsTempImportB2B->setValue(QStringLiteral("err"),
                                      error.isEmpty() ? QVariant() : QVariant(error));
            dsTempImportB2B->post();
        }
    } catch (...) {
        // A pass that stopped part way leaves rows that were never checked.
        vExistaErr = true;
        throw;
    }
    dsTempImportB2B->first();
}

// --- pasted lines --------------------------------------------------------------------------

namespace {

const QString kNoPastedLines =
    QStringLiteral("Clipboard-ul nu contine linii de text: copiati liniile cu codul de bare si "
                   "cantitatea (de exemplu dintr-o foaie de calcul sau dintr-un e-mail)");
constexpr int kLinesNamed = 20; // lines named in one message, the rest counted

// The text of a cell as pasted: blanks around it go, and so do the quotes of a quoted cell.
QString pastedCell(QStringView cell) {
    QStringView t = cell.trimmed();
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"')) {
        QString inner = t.sliced(1, t.size() - 2).toString();
        inner.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        return inner.trimmed();
    }
    return t.toString();
}

// The cells of one pasted line, up to its last non-empty one. A tab separates (a copied
// range), else a semicolon; else a comma when it stands against a blank or the line has no
// blank inside ("594..., 3", "594...,2,5": the barcode is all before the first comma, so a
// decimal comma stays in the quantity); else blanks ("594... 2,5").
QStringList pastedCells(QStringView line) {
    QStringList cells;
    auto splitOn = [&](QChar sep) {
        for (const QStringView c : line.split(sep))
            cells << pastedCell(c);
    };
    if (line.contains(u'\t')) {
        splitOn(u'\t');
    } else if (line.contains(u';')) {
        splitOn(u';');
    } else {
        const QStringView t = line.trimmed();
        bool blankInside = false, commaByBlank = false;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i].isSpace())
                blankInside = true;
            else if (t[i] == u',' &&
                     ((i > 0 && t[i - 1].isSpace()) || (i + 1 < t.size() && t[i + 1].isSpace())))
                commaByBlank = true;
        }
        const qsizetype comma = t.indexOf(u',');
        if (comma >= 0 && (commaByBlank || !blankInside)) {
            cells << pastedCell(t.first(comma)) << pastedCell(t.sliced(comma + 1));
        } else if (blankInside) {
            qsizetype start = -1;
            for (qsizetype i = 0; i <= t.size(); ++i) {
                const bool blank = i == t.size() || t[i].isSpace();
                if (!blank && start < 0)
                    start = i;
                else if (blank && start >= 0) {
                    cells << pastedCell(t.sliced(start, i - start));
                    start = -1;
                }
            }
        } else if (!t.isEmpty()) {
            cells << pastedCell(t);
        }
    }
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    return cells;
}

bool hasDigit(const QStringList& cells) {
    for (const QString& c : cells)
        for (const QChar ch : c)
            if (ch.isDigit())
                return true;
    return false;
}

// A cell of the sheet's CSV text: quoted, so that nothing in it separates.
void appendCsvCell(QString& out, const QString& cell) {
    if (cell.isEmpty())
        return; // an empty cell
    out += u'"';
    for (const QChar c : cell) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

// "3, 7 si 9", at most kLinesNamed of them.
QString lineList(const QList<int>& lines) {
    QStringList named;
    for (int i = 0; i < lines.size() && i < kLinesNamed; ++i)
        named << QString::number(lines[i]);
    QString out = named.join(QStringLiteral(", "));
    if (lines.size() > kLinesNamed)
        return out + QStringLiteral(" si inca %1").arg(lines.size() - kLinesNamed);
    if (named.size() > 1)
        out.replace(out.lastIndexOf(QStringLiteral(", ")), 2, QStringLiteral(" si "));
    return out;
}

} // namespace

TfrmImportCmdcPoz::PastedSheet TfrmImportCmdcPoz::readPastedText(const QString& text,
                                                                 const QLocale& locale) {
    if (text.size() > kMaxPasteChars)
        throw jov::Error(QStringLiteral("Textul din clipboard are %1 caractere, peste cele %2 pe "
                                        "care le poate avea o lista lipita: importati liniile "
                                        "dintr-un fisier")
                             .arg(text.size())
                             .arg(kMaxPasteChars));
    // The lines, whatever their ends (LF, CR LF, CR).
    std::vector<QStringList> cells;
    int first = -1;
    QList<int> wide;
    const QStringView all(text);
    for (qsizetype pos = 0; pos < all.size();) {
        qsizetype end = pos;
        while (end < all.size() && all[end] != u'\n' && all[end] != u'\r')
            ++end;
        const QStringView line = all.sliced(pos, end - pos);
        pos = end;
        if (pos < all.size() && all[pos] == u'\r')
            ++pos;
        if (pos < all.size() && all[pos] == u'\n' && (pos == end || all[end] == u'\r'))
            ++pos; // the LF of a CR LF, or a LF alone
        const int lineNo = int(cells.size()) + 1;
        if (line.size() > kMaxPasteLineChars)
            throw jov::Error(QStringLiteral("Linia %1 a textului din clipboard are peste %2 de "
                                            "caractere: nu este o linie cu cod de bare si "
                                            "cantitate")
                                 .arg(lineNo)
                                 .arg(kMaxPasteLineChars));
        if (line.contains(QChar(0)))
            throw jov::Error(
                QStringLiteral("Linia %1 a textului din clipboard contine caracterul NUL: nu "
                               "este o linie cu cod de bare si cantitate")
                    .arg(lineNo));
        if (lineNo >= jov::xlsx::kMaxRows)
            throw jov::Error(QStringLiteral("Textul din clipboard are peste %1 de linii: "
                                            "importati liniile dintr-un fisier")
                                 .arg(jov::xlsx::kMaxRows - 1));
        cells.push_back(pastedCells(line));
        if (cells.back().isEmpty())
            continue;
        if (first < 0)
            first = lineNo - 1;
        else if (cells.back().size() > 2)
            wide << lineNo;
    }
    if (first < 0)
        throw jov::Error(kNoPastedLines);

    // A first line without a digit names the columns; a quantity always has one.
    const bool header = cells[size_t(first)].size() >= 2 && !hasDigit(cells[size_t(first)]);
    if (!header && cells[size_t(first)].size() > 2)
        wide.prepend(first + 1);
    if (wide.size() == 1)
        throw jov::Error(QStringLiteral("Linia %1 are mai mult de doua coloane: fiecare linie are "
                                        "doar codul de bare si cantitatea")
                             .arg(wide[0]));
    if (!wide.isEmpty())
        throw jov::Error(QStringLiteral("Liniile %1 au mai mult de doua coloane: fiecare linie are "
                                        "doar codul de bare si cantitatea")
                             .arg(lineList(wide)));
    size_t last = cells.size();
    while (last > 0 && cells[last - 1].isEmpty())
        --last;
    const size_t from = header ? size_t(first) + 1 : size_t(first);
    if (from >= last)
        throw jov::Error(kNoPastedLines);

    // The sheet as CSV for the workbook reader: the header row, then one row per line of the
    // text from the first after the header, blank lines staying blank rows.
    PastedSheet out;
    out.ownHeader = header && cells[size_t(first)].size() == 2;
    out.lineBase = header ? first + 1 : first;
    QString csv;
    csv.reserve(qsizetype(text.size() + (last - from) * 6 + 32));
    const QStringList head =
        out.ownHeader ? cells[size_t(first)]
                      : QStringList{QStringLiteral("cod_bare"), QStringLiteral("cantitate")};
    appendCsvCell(csv, head[0]);
    csv += u'\t';
    appendCsvCell(csv, head[1]);
    csv += u'\n';
    for (size_t i = from; i < last; ++i) {
        const QStringList& row = cells[i];
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c)
                csv += u'\t';
            appendCsvCell(csv, row[c]);
        }
        csv += u'\n';
    }
    out.workbook =
        jov::xlsx::readWorkbookData(csv.toUtf8(), QStringLiteral("clipboard.csv"), locale);
    out.workbook.path.clear(); // no file
    return out;
}

int TfrmImportCmdcPoz::pastedLine(int row) const {
    if (pasteBase_ < 0 || row < 0 || (row == 0 && !pasteOwnHeader_))
        return 0;
    return row + pasteBase_;
}

void TfrmImportCmdcPoz::btnLipesteClick() {
    if (importing_)
        return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // An image, files or nothing at all: no lines.
    if (!data || !data->hasText())
        throw jov::Error(kNoPastedLines);
    pasteText(data->text());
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

QString TfrmImportCmdcPoz::pastedKeyLines(const QString& sqlState) const {
    if (pasteBase_ < 0)
        return {};
    const jov::xlsx::Sheet& sheet = workbook_.sheet;
    if (sqlState == QLatin1String("23502")) { // not null: a line without its barcode
        QList<int> lines;
        for (int r = 1; r <= sheet.lastRow(); ++r)
            if (!sheet.isBlankRow(r, nrCol) && sheet.isEmpty(r, 0))
                lines << pastedLine(r);
        if (lines.isEmpty())
            return {};
        return QStringLiteral("\nFara cod de bare: %1 %2")
            .arg(lines.size() == 1 ? QStringLiteral("linia") : QStringLiteral("liniile"),
                 lineList(lines));
    }
    if (sqlState == QLatin1String("23505")) { // unique: a barcode on several lines
        QHash<QString, QList<int>> linesOf;
        QStringList order;
        for (int r = 1; r <= sheet.lastRow(); ++r) {
            if (sheet.isEmpty(r, 0))
                continue;
            const QString code = sheet.cell(r, 0);
            QList<int>& lines = linesOf[code];
            if (lines.size() == 1)
                order << code;
            lines << pastedLine(r);
        }
        QString out;
        for (int i = 0; i < order.size() && i < kLinesNamed; ++i)
            out += QStringLiteral("\nCodul de bare %1 este pe liniile %2")
                       .arg(order[i], lineList(linesOf.value(order[i])));
        if (order.size() > kLinesNamed)
            out += QStringLiteral("\nsi inca %1 coduri de bare repetate")
                       .arg(order.size() - kLinesNamed);
        return out;
    }
    return {};
}

// The rows with an error text, by the line of the text they came from.
void TfrmImportCmdcPoz::reportRefusedPastedLines() {
    const jov::xlsx::Sheet& sheet = workbook_.sheet;
    QHash<QString, int> lineOf;
    for (int r = 1; r <= sheet.lastRow(); ++r)
        if (!sheet.isEmpty(r, 0))
            lineOf.insert(sheet.cell(r, 0), pastedLine(r));
    const int cod = dsTempImportB2B->fieldIndex(QStringLiteral("cod_bare"));
    const int err = dsTempImportB2B->fieldIndex(QStringLiteral("err"));
    QList<std::pair<int, QString>> refused;
    for (int r = 0, n = dsTempImportB2B->rowCount(); r < n; ++r) {
        if (dsTempImportB2B->isNull(r, err))
            continue;
        QString why = dsTempImportB2B->value(r, err).toString();
        if (why.startsWith(QStringLiteral(", ")))
            why.remove(0, 2);
        refused.append({lineOf.value(dsTempImportB2B->value(r, cod).toString()), why});
    }
    std::sort(refused.begin(), refused.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QString message = QStringLiteral("Linii refuzate din textul lipit: %1").arg(refused.size());
    for (int i = 0; i < refused.size() && i < kLinesNamed; ++i)
        message += QStringLiteral("\nlinia %1: %2").arg(refused[i].first).arg(refused[i].second);
    if (refused.size() > kLinesNamed)
        message += QStringLiteral("\nsi inca %1 linii").arg(refused.size() - kLinesNamed);
    jov::ui::Interaction::instance().message(message);
}

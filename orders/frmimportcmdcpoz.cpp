#include "orders/frmimportcmdcpoz.h"

#include "common/db/typednumber.h"

#include "common/db/dataset.h"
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
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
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

    // The sheet stays the window's; nullptr shows an empty workbook.
    void setSheet(const jov::xlsx::Sheet* sheet) {
        beginResetModel();
        sheet_ = sheet;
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
        return o == Qt::Horizontal ? QVariant(columnName(section)) : QVariant(section + 1);
    }

private:
    const jov::xlsx::Sheet* sheet_ = nullptr;
};

TfrmImportCmdcPoz::TfrmImportCmdcPoz(QWidget* parent)
    : QDialog(parent), locale_(QLocale::system()) {
    setObjectName(QStringLiteral("frmImportCmdcPoz"));
    setWindowTitle(QStringLiteral("frmImportCmdcPoz"));
    resize(1000, 600);

    btnImpFisier = new QPushButton(QStringLiteral("Importa fisier Excel"), this);
    btnImpFisier->setObjectName(QStringLiteral("btnImpFisier"));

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
    cxGrid1->setGridStyleSheet(dmCon->gridStyleSheet());
    cxGrid1->setDataset(dsTempImportB2B);

    auto* top = new QHBoxLayout;
    top->addWidget(btnImpFisier);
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

void TfrmImportCmdcPoz::showWorkbook(jov::xlsx::Workbook wb) {
    sheetModel_->setSheet(nullptr);
    workbook_ = std::move(wb);
    sheetModel_->setSheet(&workbook_.sheet);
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

void TfrmImportCmdcPoz::btnImpFisierClick() {
    if (importing_) // a press that arrives while the rows are loading
        return;
    const QString fileName = jov::ui::Interaction::instance().openFile(this, QString(), QString());
    if (fileName.isEmpty())
        throw jov::Error(QStringLiteral("Nu s-a ales nici un fisier..."));

    jov::ui::WaitCursor wait;
    // Held through a guard: a read given up because the window was destroyed leaves by an
    // exception with no window to reset.
    importing_ = true;
    const auto busy = qScopeGuard([window = QPointer<TfrmImportCmdcPoz>(this)] {
        if (window)
            window->importing_ = false;
    });

    // Off the window's thread: a big or hostile file must not freeze the window, and the user
    // can stop it. Until it returns nothing of the window has changed.
    showWorkbook(readWorkbookInBackground(fileName));
    nrCol = workbook_.firstRowCellCount();
    if (nrCol != 2)
        throw jov::Error(QStringLiteral("Excel trebuie sa aiba 2 coloane. Coloane gasite = ") +
                         QString::number(nrCol));

    dmCon->conJov->execute(QString::fromUtf8(kDropTempSql));
    dmCon->conJov->execute(QString::fromUtf8(kCreateTempSql));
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

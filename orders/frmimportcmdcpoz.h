#pragma once

#include "common/xlsx/reader.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <exception>
#include <optional>
#include <thread>

class QLabel;
class QPushButton;
class QTableView;

namespace jov::db {
class Dataset;
}
namespace jov::grid {
class DataGrid;
}

class TfrmImportCmdcPoz;
extern TfrmImportCmdcPoz* frmImportCmdcPoz;

// One row of an import as an order takes it: the cells as the database writes them.
struct ImportedLine {
    QByteArray codBare;
    QByteArray articol;  // empty when the row has none
    QByteArray cant;     // empty when the row has none
    double quantity = 0; // cant as a number
};

// Order lines from a workbook of two columns, barcode and quantity: the rows go into a
// temporary table of the session's connection, each gets its article, its quantity as a
// number and an error text, and the orders screen takes them (cleanLines) when no row failed. The
// lines may also come as text from the clipboard ("Lipeste", Ctrl+V): the text is read into a sheet
// of the same shape as a workbook's and goes the same way from there.
class TfrmImportCmdcPoz : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImportCmdcPoz(QWidget* parent = nullptr);
    ~TfrmImportCmdcPoz() override;

    QPushButton* btnImpFisier;
    QPushButton* btnLipeste;    // "Lipeste": the lines on the clipboard
    QLabel* Label1;             // "Descarca model fisier", a link to the model workbook
    QTableView* dxSpreadSheet1; // the workbook read
    jov::grid::DataGrid* cxGrid1;

    // True: nothing clean to take (from every show until an import validates without error).
    bool vExistaErr = true;
    // The rows to take, first to last; none while vExistaErr.
    std::optional<QList<ImportedLine>> cleanLines() const;
    jov::db::Dataset* dsTempImportB2B; // the rows of the temporary table

    // Statements sent as written.
    static const char* const kDropTempSql;
    static const char* const kCreateTempSql;
    static const char* const kTempImportSql;
    // The article of every barcode of the sheet, in one statement: for each barcode the first
    // article in the order in which the server stores them.
    static const char* const kArticlesSql;

    // A quantity read as a decimal number in the user's regional format: blanks around it
    // and an exponent are accepted, group separators, infinities and NaN are not. On failure
    // *message is "'<text>' is not a valid floating point value".
    static std::optional<double> toQuantity(const QString& text, const QLocale& locale,
                                            QString* message);
    // The address of the model workbook on the web host of the help pages.
    static QString modelWorkbookUrl();

    const jov::xlsx::Workbook& workbook() const { return workbook_; }

    // Pasted text: one line per order line, the barcode and the quantity separated by a tab
    // (a copied spreadsheet range), a semicolon, a comma or blanks; a first line without any
    // digit is a header and is skipped. Bounds on what a paste may hold, beyond which it is
    // no order list (a file is the way for more).
    static constexpr qsizetype kMaxPasteChars = 2 * 1024 * 1024;
    static constexpr qsizetype kMaxPasteLineChars = 1000;
    struct PastedSheet {
        jov::xlsx::Workbook workbook; // row 0 the header (the text's own or a made one)
        int lineBase = 0;             // sheet row r >= 1 is line r + lineBase of the text
        bool ownHeader = false;       // row 0 is line lineBase of the text
    };
    // The text as a sheet of barcodes and quantities, cells as written; throws jov::Error
    // with a message for the user when the text is no such lines.
    static PastedSheet readPastedText(const QString& text, const QLocale& locale);
    // The line of the pasted text that sheet row `row` holds; 0 when the sheet was not pasted
    // or the row is a made header.
    int pastedLine(int row) const;

    // One read of a workbook off the window's thread: the reader runs on a worker thread with
    // a ReadControl while the calling thread waits in a local event loop, so the windows keep
    // painting, showing the wait window "frmAsteptare" with "Se citeste fisierul...", the rows
    // read so far and "Opreste" (Esc too), which stops the read. Input to other windows is
    // held meanwhile. The worker touches no widget; the workbook is handed to the waiting
    // thread when it is done.
    class BackgroundRead {
    public:
        BackgroundRead(const QString& path, const QLocale& locale);
        ~BackgroundRead(); // stops the read if it still runs and joins the worker
        BackgroundRead(const BackgroundRead&) = delete;
        BackgroundRead& operator=(const BackgroundRead&) = delete;

        // Waits until the read ends; returns the workbook or throws what the reader threw.
        // A read that was stopped, or whose wait ended because the application is quitting,
        // throws jov::xlsx::ReadStopped. Called once.
        jov::xlsx::Workbook wait();
        // Asks the read to end (from the waiting thread); wait() then throws ReadStopped.
        void stop();

    private:
        QString path_;
        QLocale locale_;
        jov::xlsx::ReadControl control_;
        std::thread worker_;
        bool stopRequested_ = false;
        // Written by the worker before it signals the end, read after the join.
        std::optional<jov::xlsx::Workbook> result_;
        std::exception_ptr error_;
    };

    // The read of "Importa fisier Excel" (see BackgroundRead); hiding or destroying the window
    // stops it. Returns the workbook or throws (ReadStopped after a stop).
    jov::xlsx::Workbook readWorkbookInBackground(const QString& path);

    void importFile();     // "Importa fisier Excel"
    void pasteClipboard(); // "Lipeste", Ctrl+V: the clipboard's text, through pasteText
    void pasteText(const QString& text);
    void openModelWorkbook(); // "Descarca model fisier"

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class SheetModel;
    auto markImporting(); // sets importing_ until the returned guard ends

    // pasteBase: the line base of a pasted sheet, -1 for a workbook.
    void showWorkbook(jov::xlsx::Workbook wb, int pasteBase = -1, bool ownHeader = false);
    // From the column count on, the same for a workbook and for a paste.
    void importShownSheet();
    QString pastedKeyLines(const QString& sqlState) const; // the lines a key violation names
    void reportRefusedPastedLines();
    QHash<QString, QString> articlesOfSheet(); // barcode -> article, one statement
    // The bulk load of sheet rows 1..L into the temporary table, every column of every row.
    void loadSheet(const QHash<QString, QString>& articles);
    void showLoadedRows(); // opens the rows anew; vExistaErr from their error texts
    void progress(int sheetRow);

    int nrCol = 0;
    int pasteBase_ = -1; // see showWorkbook
    bool pasteOwnHeader_ = false;
    QLocale locale_;
    jov::xlsx::Workbook workbook_;
    SheetModel* sheetModel_ = nullptr;
    bool importing_ = false;
    BackgroundRead* read_ = nullptr; // the read now running, owned by its caller's frame
    QElapsedTimer progressClock_;
    qint64 lastProgressMs_ = -1;
};

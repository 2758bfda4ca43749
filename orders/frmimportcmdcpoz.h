#pragma once

#include "common/xlsx/reader.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <optional>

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

// Order lines from a workbook of two columns, barcode and quantity: the rows go into a
// temporary table of the session's connection, each gets its article, its quantity as a
// number and an error text, and the orders screen takes them when no row failed.
class TfrmImportCmdcPoz : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImportCmdcPoz(QWidget* parent = nullptr);
    ~TfrmImportCmdcPoz() override;

    QPushButton* btnImpFisier;
    QLabel* Label1;             // "Descarca model fisier", a link to the model workbook
    QTableView* dxSpreadSheet1; // the workbook read
    jov::grid::DataGrid* cxGrid1;

    // True: nothing clean to take (from every show until an import validates without error).
    bool vExistaErr = true;
    jov::db::Dataset* dsTempImportB2B; // the rows of the temporary table
    jov::db::Dataset* dsArticol;       // the article of one barcode

    // Statements sent as written.
    static const char* const kDropTempSql;
    static const char* const kCreateTempSql;
    static const char* const kTempImportSql;
    static const char* const kArticolSql;

    // The validation of the loaded rows: one statement for every row (the default), or one
    // lookup and one update per row. Both leave the same articol, cant and err in every row.
    enum class Validation { SetBased, RowByRow };
    void setValidation(Validation v) { validation_ = v; }
    Validation validation() const { return validation_; }

    // A quantity read as a decimal number in the user's regional format: blanks around it
    // and an exponent are accepted, group separators, infinities and NaN are not. On failure
    // *message is "'<text>' is not a valid floating point value".
    static std::optional<double> toQuantity(const QString& text, const QLocale& locale,
                                            QString* message);
    // The address of the model workbook on the web host of the help pages.
    static QString modelWorkbookUrl();

    const jov::xlsx::Workbook& workbook() const { return workbook_; }

    void btnImpFisierClick();
    void Label1Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class SheetModel;

    void showWorkbook(jov::xlsx::Workbook wb);
    QHash<QString, QString> articlesOfSheet(); // barcode -> article, one statement
    // The bulk load of sheet rows 1..L into the temporary table; with the articles, every
    // column of every row, else the barcode and the quantity only.
    void loadSheet(const QHash<QString, QString>* articles);
    void showLoadedRows(); // opens the rows anew; vExistaErr from their error texts
    void validateRowByRow();
    void progress(int sheetRow);

    int nrCol = 0;
    Validation validation_ = Validation::SetBased;
    QLocale locale_;
    jov::xlsx::Workbook workbook_;
    SheetModel* sheetModel_ = nullptr;
    bool importing_ = false;
    QElapsedTimer progressClock_;
    qint64 lastProgressMs_ = -1;
};

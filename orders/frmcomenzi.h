#pragma once

#include "common/ui/screen.h"

#include <QList>
#include <QVariantMap>
#include <utility>

struct ImportedLine;
struct OrderLine;

class QLabel;
class QPushButton;

namespace jov::db {
class Dataset;
class MasterDetailLink;
} // namespace jov::db
namespace jov::grid {
class DataGrid;
}

class TfrmComenzi;
extern TfrmComenzi* frmComenzi;

// The partner's B2B orders, newest first, with the lines of the current order below.
class TfrmComenzi : public jov::ui::Screen {
    Q_OBJECT
public:
    explicit TfrmComenzi(QWidget* parent = nullptr);

    QLabel* cxLabel1;
    jov::grid::DataGrid* cxGrid1;
    QLabel* cxLabel2;
    QPushButton* cxButton3;
    QPushButton* btnImpCmdcPoz;
    QPushButton* cxButton1;
    QPushButton* cxButton2;
    QPushButton* btnRepetaCmd; // "Repeta comanda": a new order with the current one's lines
    jov::grid::DataGrid* cxGrid2;

    jov::db::Dataset* dsCmd;
    jov::db::Dataset* dsCmdPoz; // the lines of the current order

    // The SQL of the partner's orders as sent.
    static const char* const kCmdSql;
    // The SQL of the order lines as sent.
    static const char* const kCmdPozSql;
    // The lines of an import written as a set, in the order of the import, in one statement.
    static const char* const kImportPozSql;
    // One line of an import, to find the line the database refuses.
    static const char* const kImportPozLineSql;
    // A new order of the partner, with the columns the navigator's insert sends; its key back.
    static const char* const kRepetaCmdSql;
    // The lines of the order to repeat.
    static const char* const kRepetaPozSql;
    // Said when the order lines have no key to be found by, so they can only be read.
    static const QString kLinesReadOnly;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class LineSink;

    void saveNewOrder();
    void finishOrder();       // "Finalizare Comanda"
    void reopenOrder();       // "Anulare Finalizare Comanda"
    void openArticleSearch(); // "Adauga articole"
    void importLines();       // "Import pozitii comanda din Excel"
    void repeatOrder();       // "Repeta comanda" (orders/repeatorder.cpp)
    QByteArray insertRepeatedOrder(const jov::db::Dataset& lines, const QList<int>& rows);
    QList<std::pair<int, QString>> refusedRepeatedLines(const jov::db::Dataset& lines);
    void showNewOrder(const QByteArray& key);
    void copyImportedLines(const QList<ImportedLine>& rows);
    QString refusedImportLine(const QList<ImportedLine>& rows, const QVariantMap& order,
                              const QString& setMessage);
    void requireCurrentOrder() const;
    void requireEditableLines() const; // throws kLinesReadOnly when the lines can only be read
    void showWhetherLinesCanChange();

    jov::db::MasterDetailLink* link_;
    LineSink* lineSink_; // the lines the article search adds, to the current order
    bool linesReadOnly_ = false;
};

#pragma once

#include "common/ui/screen.h"

#include <QDate>
#include <QString>

class QLabel;
class QPushButton;

namespace jov::db {
class Dataset;
}
namespace jov::grid {
class DataGrid;
}

class TfrmUnaFactCI;
extern TfrmUnaFactCI* frmUnaFactCI; // the instance created last

// The lines of one invoice under a heading that names it, with its print button. The invoices
// screen makes a new one for each invoice the user opens; several live side by side.
class TfrmUnaFactCI : public jov::ui::Screen {
    Q_OBJECT
public:
    // A window of its own, also when it has a parent (the parent only ends its life).
    explicit TfrmUnaFactCI(QWidget* parent = nullptr);
    ~TfrmUnaFactCI() override;

    // The invoice's key, set by the creator before the window is shown.
    QDate pDataDoc;
    QString pTipDoc;
    QString pNrDoc;

    QLabel* cxLabel1;
    QPushButton* cxButton1;
    jov::grid::DataGrid* cxGrid1;

    jov::db::Dataset* dsDocPoz;

    // The lines of the invoice, as sent.
    static const char* const kDocPozSql;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void printInvoice();
};

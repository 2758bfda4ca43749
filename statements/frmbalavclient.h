#pragma once

#include "common/ui/screen.h"

#include <QString>

class QLabel;
class QPushButton;

namespace jov::db {
class Dataset;
}
namespace jov::grid {
class NullableDateEdit;
}
namespace jov::statements {
class PeriodBar;
}

class TfrmBalAvClient;
extern TfrmBalAvClient* frmBalAvClient;

// Prints the partner's client balance with advances for a period: the period goes into the
// session's date settings, and the report service renders the balance as a PDF.
class TfrmBalAvClient : public jov::ui::Screen {
    Q_OBJECT
public:
    explicit TfrmBalAvClient(QWidget* parent = nullptr);

    QLabel* cxLabel1;
    jov::statements::PeriodBar* periodBar;
    jov::grid::NullableDateEdit* cxDateEdit1;
    jov::grid::NullableDateEdit* cxDateEdit2;
    QPushButton* cxButton1; // Print

    jov::db::Dataset* dsDataList;

    // The where clause sent with the last print.
    QString vWhere;

    static const char* const kDataListSql;
    static const char* const kRaport; // the report and the name of its file

private:
    void printBalance();
};

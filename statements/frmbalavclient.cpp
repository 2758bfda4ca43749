/*
 * Prints the partner's client balance with advances for the period in the two date boxes. The
 * constructor builds the data list, the heading and the period bar with its Print button.
 * printBalance checks both dates and writes them into the data list. It then builds a partner
 * filter and passes everything to frmProcedures together with kRaport.
 */
#include "statements/frmbalavclient.h"

#include "common/grid/gridview.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "reports/frmprocedures.h"
#include "session/dmcon.h"
#include "statements/periodbar.h"
#include "statements/statementperiod.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmBalAvClient* frmBalAvClient = nullptr;

const char* const TfrmBalAvClient::kDataListSql = jov::statements::kDataListSql;
const char* const TfrmBalAvClient::kRaport = "rCLBalCuAvDet_ContPart";

TfrmBalAvClient::TfrmBalAvClient(QWidget* parent)
    : Screen(QStringLiteral("frmBalAvClient"), {}, parent) {
    dsDataList = jov::statements::makeDataList(this);

    cxLabel1 = jov::ui::makeHeading(QStringLiteral("cxLabel1"),
                                    QStringLiteral("Balanta client cu avansuri"), this);

    periodBar = new jov::statements::PeriodBar(this);
    cxDateEdit1 = periodBar->start();
    cxDateEdit2 = periodBar->end();
    cxButton1 = periodBar->addButton(QStringLiteral("cxButton1"), QStringLiteral("Print"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxLabel1);
    layout->addWidget(periodBar);
    layout->addStretch();

    jov::ui::onClicked(cxButton1, [this] { printBalance(); });
}

void TfrmBalAvClient::printBalance() {
    periodBar->requireBothDates(QStringLiteral("Completati data!"));
    const QDate start = cxDateEdit1->date();
    const QDate end = cxDateEdit2->date();

    // The period is written before the print, so it stays written even when the print then fails.
    jov::statements::writeDataList(dsDataList, {{QStringLiteral("data_incep_bal"), start},
                                                {QStringLiteral("data_sf_bal"), end}});

    // The partner code is quoted into the text by sqlLiteral, not bound as a parameter.
    vWhere = QStringLiteral("where partener = ") + jov::statements::sqlLiteral(dmCon->glPartener);

    jov::ui::WaitCursor busy; // back to normal also when the print fails
    const QString report = QString::fromLatin1(kRaport);
    // The same start and end fill all three date pairs; kRaport is passed twice, as the report and
    // as its file name.
    frmProcedures->printRaportDataList(start, end, start, end, start, end, QStringLiteral("Lei"),
                                       1.0, QString(), vWhere, report, report,
                                       QStringLiteral("Open"), 1);
}

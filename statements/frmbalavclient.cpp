#include "statements/frmbalavclient.h"

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/grid/gridview.h"
#include "common/ui/handler.h"
#include "common/ui/heading.h"
#include "reports/frmprocedures.h"
#include "session/dmcon.h"
#include "statements/statementperiod.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using jov::db::Dataset;

TfrmBalAvClient* frmBalAvClient = nullptr;

const char* const TfrmBalAvClient::kDataListSql = "select * from data_list;";
const char* const TfrmBalAvClient::kRaport = "rCLBalCuAvDet_ContPart";

TfrmBalAvClient::TfrmBalAvClient(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmBalAvClient"));
    setWindowTitle(QStringLiteral("frmBalAvClient"));

    dsDataList = new Dataset(dmCon->conJov, this);
    dsDataList->setObjectName(QStringLiteral("dsDataList"));
    dsDataList->setSql(QString::fromUtf8(kDataListSql));
    jov::statements::addDataListFields(dsDataList);

    cxLabel1 = jov::ui::makeHeading(QStringLiteral("cxLabel1"),
                                    QStringLiteral("Balanta client cu avansuri"), this);

    cxDateEdit1 = jov::statements::makeDateBox(this, QStringLiteral("cxDateEdit1"));
    cxDateEdit2 = jov::statements::makeDateBox(this, QStringLiteral("cxDateEdit2"));
    cxButton1 = new QPushButton(QStringLiteral("Print"), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));

    auto* period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("Data inceput:"), this));
    period->addWidget(cxDateEdit1);
    period->addSpacing(12);
    period->addWidget(new QLabel(QStringLiteral("Data sfarsit:"), this));
    period->addWidget(cxDateEdit2);
    period->addSpacing(12);
    period->addWidget(cxButton1);
    period->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cxLabel1);
    layout->addLayout(period);
    layout->addStretch();

    jov::ui::onClicked(cxButton1, [this] { cxButton1Click(); });
}

void TfrmBalAvClient::cxButton1Click() {
    if (cxDateEdit1->isEmpty() || cxDateEdit2->isEmpty())
        throw jov::Error(QStringLiteral("Completati data!"));
    const QDate start = cxDateEdit1->date();
    const QDate end = cxDateEdit2->date();

    jov::statements::writeDataList(dsDataList, {{QStringLiteral("data_incep_bal"), start},
                                                {QStringLiteral("data_sf_bal"), end}});

    vWhere = QStringLiteral("where partener = ") + jov::statements::sqlLiteral(dmCon->glPartener);

    jov::ui::WaitCursor busy; // back to normal also when the print fails
    const QString report = QString::fromLatin1(kRaport);
    frmProcedures->printRaportDataList(start, end, start, end, start, end, QStringLiteral("Lei"),
                                       1.0, QString(), vWhere, report, report,
                                       QStringLiteral("Open"), 1);
}

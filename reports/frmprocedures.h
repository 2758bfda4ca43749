#pragma once

#include "reports/jovwebreport.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
namespace jov::db {
class Dataset;
}

// The print desk: a window that is never shown and hosts the print operations, the two report
// service channels and two report-template queries. Each print asks the report service for one
// document, writes the bytes to a PDF file and applies a shell verb to it.
//
// Session values (operator, password, database, service host) are read from dmCon at each
// call. No member catches an error: a fault, a transport failure, a wait the user stopped
// ("Opreste" on the wait window: JovWebReportStopped, "Tiparirea a fost oprita.") or a file
// that cannot be written ends the member with a jov::Error, and nothing is written or opened.
//
// File names given by the caller are checked first: one holding a path separator ('/' or '\')
// or naming ".." is refused with "Nume de fisier invalid: <name>", before the service is
// called, so a document number can never place the file outside its folder.
class TfrmProcedures : public QWidget {
    Q_OBJECT
public:
    explicit TfrmProcedures(QWidget* parent = nullptr);
    ~TfrmProcedures() override;

    // HTTPRIO1 serves most members; HTTPRIOPrintDoc the three invoice members. Each keeps its
    // address and receive time-out between calls: the ten minutes that printRaportDataList and
    // printConfInstPlata set stay on HTTPRIO1 for the calls that follow on it.
    jov::reports::JovWebReportService* HTTPRIO1 = nullptr;
    jov::reports::JovWebReportService* HTTPRIOPrintDoc = nullptr;
    // Used only by umpleComboBoxTipizate, on dmCon->conJov.
    jov::db::Dataset* dsRaportTipizate = nullptr;
    jov::db::Dataset* dsRaportTipizateLike = nullptr;
    // Their SQL as sent: the exact code, and every code that begins with it.
    static const char* const kRaportTipizateSql;
    static const char* const kRaportTipizateLikeSql;

    // The ten minutes given to the long reports.
    static constexpr int kLongReportTimeout = 600000;

    // Each returns an empty text, or for the members that report the shell's result, the
    // message of the last failed attempt (shellResultMessage).
    QString printDoc(const QDate& pDataDoc, const QString& pTipDoc, const QString& pNrDoc,
                     bool pDaNuMarcheazaListarea, const QString& pRptNume);
    QString printDocNume(const QDate& pDataDoc, const QString& pTipDoc, const QString& pNrDoc,
                         bool pDaNuMarcheazaListarea, const QString& pRptNume,
                         const QString& pFileName, const QString& pPrintOpen, int pNrExemplare);
    QString printDocNumeDuplex(const QDate& pDataDoc, const QString& pTipDoc, const QString& pNrDoc,
                               bool pDaNuMarcheazaListarea, const QString& pRptNume,
                               const QString& pFileName, const QString& pPrintOpen,
                               int pNrExemplare);
    QString printDocNumeSlv(const QDate& pDataDoc, const QString& pTipDoc, const QString& pNrDoc,
                            bool pDaNuMarcheazaListarea, const QString& pRptNume,
                            const QString& pFileName, const QString& pPrintOpen, int pNrExemplare);
    QString printFoaieParcurs(const QDate& pDataDoc, const QString& pNrDoc,
                              const QString& pRptNume);
    QString printRaportUnParam(const QString& pNrDoc, const QString& pRptNume,
                               const QString& pFileName, const QString& pPrintOpen,
                               int pNrExemplare);
    QString printRaportDoiParam(const QString& pTitluRaport, const QString& pWhere,
                                const QString& pRptNume, const QString& pFileName,
                                const QString& pPrintOpen, int pNrExemplare);
    QString printRaportDataList(const QDate& pDataIncep, const QDate& pDataSf,
                                const QDate& pDataIncepFin, const QDate& pDataSfFin,
                                const QDate& pDataIncepBal, const QDate& pDataSfBal,
                                const QString& pMonedaRaportare, double pCursRaportare,
                                const QString& pTitluRaport, const QString& pWhere,
                                const QString& pRptNume, const QString& pFileName,
                                const QString& pPrintOpen, int pNrExemplare);
    QString printConfInstPlata(const QDate& pData, const QString& pNumeLista,
                               const QString& pPartener, const QString& pWhere,
                               const QString& pRptNume, const QString& pFileName,
                               const QString& pPrintOpen, int pNrExemplare);

    // Fills the combo box with the service names of the templates of a code (exactly, or every
    // longer code that begins with it, letter case ignored) for foreign or local currency.
    bool umpleComboBoxTipizate(QComboBox* pComboBox, const QString& pTipizat,
                               bool pDaNuTipizatStrict, bool pDaNuValuta);
    // Posts a close request to the window that owns Sender and returns at once.
    void CloseDialog(QObject* Sender);

    // The text of a shell code of 32 or less that the shell table names; empty otherwise.
    static QString shellResultMessage(int code);
    // The folder printDocNumeSlv writes to (fixed; never created by the client).
    static QString expFacturiFolder();

private:
    struct Delivery {
        QString path;
        QString verb;
        QString parameters;
        int copies = 1;
        bool report = false; // look the shell's codes up in the table
    };
    QString deliver(const QByteArray& bytes, const Delivery& d);
    QString printDocument(jov::reports::JovWebReportService* channel, int hour,
                          const QDate& pDataDoc, const QString& pTipDoc, const QString& pNrDoc,
                          bool pDaNuMarcheazaListarea, const QString& pRptNume, const Delivery& d);
    QString printReport(const QString& pRptNume, const QString& pFileName,
                        const QString& pPrintOpen, int pNrExemplare,
                        const std::function<QByteArray(const jov::reports::accessClass&)>& call);
};

extern TfrmProcedures* frmProcedures;

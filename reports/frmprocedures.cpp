/*
 * Produces PDF documents through JovWebReportService channels. Each print method builds the access
 * record from the session's credentials and the report name, fills the operation's parameters and
 * points the channel at the session's report host. It then writes the returned bytes to a file and
 * hands the file to the desktop shell with a verb a given number of times. Viewing copies go to
 * the user's own folder and invoice exports to a fixed ExpFacturi folder, and caller-given file
 * names are checked to be bare names. The result is a shell error message, returned only for
 * deliveries marked to report it. Two smaller helpers fill a combo box with report codes from
 * raport_tipizate and close a widget's window after the current event.
 */
#include "reports/frmprocedures.h"

#include "common/db/dataset.h"
#include "common/platform/platform.h"
#include "session/dmcon.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QStringList>

using jov::db::Dataset;
using jov::db::FieldType;
using namespace jov::reports;

TfrmProcedures* frmProcedures = nullptr;

// Matches the report type exactly, while the Like query matches it with ilike, a case-insensitive
// pattern. Both keep only active rows served by the service.
const char* const TfrmProcedures::kRaportTipizateSql = "select * \n"
                                                       "from raport_tipizate \n"
                                                       "where tipizat = :pTipizat \n"
                                                       "  and da_nu_valuta = :pDaNuValuta\n"
                                                       "  and not discontinued \n"
                                                       "  and da_nu_r_java_service\n"
                                                       "order by den_raport\n"
                                                       ";";

const char* const TfrmProcedures::kRaportTipizateLikeSql = "select * \n"
                                                           "from raport_tipizate \n"
                                                           "where tipizat ilike :pTipizat\n"
                                                           "  and da_nu_valuta = :pDaNuValuta\n"
                                                           "  and not discontinued\n"
                                                           "  and da_nu_r_java_service \n"
                                                           "order by den_raport\n"
                                                           ";";

namespace {

// The parameter text that asks the PDF program for two-sided printing (a PCL command, the
// escape character written as its code).
const QString kDuplexParameters = QStringLiteral("27 &l1S");

// Throws rather than dereferencing a session module that does not exist yet.
const TdmCon& session() {
    if (!dmCon)
        throw jov::Error(QStringLiteral("Modulul de date nu este creat"));
    return *dmCon;
}

// Filled the same way by every member; read from the session at each call.
accessClass accessRecord(const QString& pRptNume) {
    const TdmCon& s = session();
    accessClass a;
    a.user = s.glUserJOV;
    a.password = s.glUserJOVPass;
    a.dataBase = s.glDataBase;
    // Every request asks for a PDF, which is why each delivery writes a .pdf file.
    a.fileType = QStringLiteral("pdf");
    a.reportName = pRptNume;
    return a;
}

// The URL is rebuilt before each request from glJasIP, so a change of report host in the session
// applies to the next print.
void prepare(JovWebReportService* channel) {
    channel->setURL(QStringLiteral("http://") + session().glJasIP +
                    QLatin1String(kJovWebReportPath));
}

// A file name from a document's type or number must stay a name: a separator or ".." would
// put the file elsewhere than the folder it is meant for.
void checkFileName(const QString& pFileName) {
    // "FV 123" passes, while "../x" and "a\b" fail on the separators. A name made only of ".." is
    // refused as well.
    if (pFileName.contains(QLatin1Char('/')) || pFileName.contains(QLatin1Char('\\')) ||
        pFileName == QLatin1String(".."))
        throw jov::Error(QStringLiteral("Nume de fisier invalid: %1").arg(pFileName));
}

// The native separator; deliver converts the whole path again anyway.
QString inFolder(const QString& folder, const QString& fileName) {
    return folder + QDir::separator() + fileName;
}

// Documents printed for viewing go to the user's own folder, not a shared temporary one where
// another user could read them or plant a file under the name we are about to use.
QString inTemp(const QString& fileName) {
    // With no such folder there is nowhere to write the file, so nothing is requested from the
    // service.
    const QString folder = jov::platform::Platform::instance().viewFolder();
    if (folder.isEmpty())
        throw jov::Error(QStringLiteral("Nu exista un folder al utilizatorului pentru documente"));
    return inFolder(folder, fileName);
}

// Whole or not at all: a viewer that has the previous copy open never sees half a file.
void writeFile(const QString& path, const QByteArray& bytes) {
    QString error;
    // The message names the file in native form, followed by the platform's reason.
    if (!jov::platform::writeFileAtomically(path, bytes, &error))
        throw jov::Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), error));
}

} // namespace

TfrmProcedures::TfrmProcedures(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmProcedures"));
    setWindowTitle(QStringLiteral("frmProcedures"));

    // Two channels with separate settings: HTTPRIO1 serves viewing and the report operations,
    // HTTPRIOPrintDoc the named-file prints. The longer receive timeout that two report operations
    // set is set on HTTPRIO1 only.
    HTTPRIO1 = new JovWebReportService(this);
    HTTPRIO1->setObjectName(QStringLiteral("HTTPRIO1"));
    HTTPRIOPrintDoc = new JovWebReportService(this);
    HTTPRIOPrintDoc->setObjectName(QStringLiteral("HTTPRIOPrintDoc"));

    // The connection is the session's conJov, taken at each use.
    dsRaportTipizate = new Dataset(nullptr, this);
    dsRaportTipizate->setObjectName(QStringLiteral("dsRaportTipizate"));
    dsRaportTipizate->setSql(QString::fromUtf8(kRaportTipizateSql));
    // Both datasets get the same fields, so umpleComboBoxTipizate reads them alike.
    jov::session::addRaportTipizateFields(dsRaportTipizate);

    dsRaportTipizateLike = new Dataset(nullptr, this);
    dsRaportTipizateLike->setObjectName(QStringLiteral("dsRaportTipizateLike"));
    dsRaportTipizateLike->setSql(QString::fromUtf8(kRaportTipizateLikeSql));
    jov::session::addRaportTipizateFields(dsRaportTipizateLike);
}

TfrmProcedures::~TfrmProcedures() {
    // Clears the global only when it points at this instance, so deleting another instance does
    // not reset it.
    if (frmProcedures == this)
        frmProcedures = nullptr;
}

// Maps a shell result code to a message. Any code not listed, including every code above 32, gives
// an empty text, which deliver takes as success.
QString TfrmProcedures::shellResultMessage(int code) {
    switch (code) {
    case 0:
        return QStringLiteral("Insuficienta memorie sau insuficiente resurse pentru executarea "
                              "operatiei");
    case 2:
        return QStringLiteral("Fisierul solicitat nu a fost transmis sau nu a fost salvat pe hard "
                              "sau");
    case 3:
        return QStringLiteral("Calea specificata pentru a gasi fisierul nu exista");
    case 5:
        return QStringLiteral("Accesul la fisier nu este permis");
    case 8:
        return QStringLiteral("Memorie insuficienta pentru completarea operatiei solicitate");
    case 11:
        return QStringLiteral("Executabilul asociat tipului de raport solicitat nu exista");
    case 26:
        return QStringLiteral("Fisierul nu este partajabil intre aplicatii sau utilizatori");
    case 27:
        return QStringLiteral("Asocierea intre fisier si utilitarul ce il deschide este eronata "
                              "sau incompleta");
    case 28:
        return QStringLiteral("Tranzactia DDE esuata pentru ca timpul in care trebuia sa se "
                              "desfasoare a expirat");
    case 29:
        return QStringLiteral("Tranzactia DDE a esuat.");
    case 30:
        return QStringLiteral("Tranzactia DDE nu poate fi completata sau este in curs de "
                              "desfasurare o alta tranzactie");
    case 31:
        return QStringLiteral("Nu exista nici o aplicatie asociata acestui tip de fisier\r"
                              "Aceasta eroare poate aparea si daca incercati sa tipariti un "
                              "fisier ce nu este tiparibil");
    case 32:
        return QStringLiteral("DLL-ul asociat utilitarului nu exista");
    default:
        return {};
    }
}

// Not configurable: every export of this kind lands in that one folder.
QString TfrmProcedures::expFacturiFolder() {
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\ExpFacturi");
#else
    // The same fixed folder at the root of the file system.
    return QStringLiteral("/ExpFacturi");
#endif
}

// Writes the bytes (zero bytes give an empty file) and applies the verb `copies` times. A later
// successful attempt keeps the message of an earlier failed one.
QString TfrmProcedures::deliver(const QByteArray& bytes, const Delivery& d) {
    // The same native path is used both for writing and for the shell.
    const QString path = QDir::toNativeSeparators(d.path);
    writeFile(path, bytes);
    QString result;
    // With copies 0 or less the file is written but never opened, and the result is empty. With 3
    // copies whose calls succeed, fail and succeed, the result is the failure's message.
    for (int i = 0; i < d.copies; ++i) {
        const int code =
            jov::platform::Platform::instance().shellExecute(this, d.verb, path, d.parameters);
        const QString message = shellResultMessage(code);
        if (!message.isEmpty())
            result = message;
    }
    // Deliveries not marked to report return empty even when every shell call failed.
    return d.report ? result : QString();
}

QString TfrmProcedures::printDocument(JovWebReportService* channel, int hour, const QDate& pDataDoc,
                                      const QString& pTipDoc, const QString& pNrDoc,
                                      bool pDaNuMarcheazaListarea, const QString& pRptNume,
                                      const Delivery& d) {
    const accessClass access = accessRecord(pRptNume);
    parametersClass params;
    // The document date is sent at the given hour: 12 from printDocNume and 0 from the other
    // callers.
    params.dataDoc = utcDateAt(pDataDoc, hour);
    params.tipDoc = pTipDoc;
    params.nrDoc = pNrDoc;
    params.marcheazaListare = pDaNuMarcheazaListarea;
    // The channel is pointed at the host only after the access record is built, so a missing
    // session fails before any request.
    prepare(channel);
    const QByteArray bytes = channel->printDoc(access, params);
    return deliver(bytes, d);
}

QString TfrmProcedures::printDoc(const QDate& pDataDoc, const QString& pTipDoc,
                                 const QString& pNrDoc, bool pDaNuMarcheazaListarea,
                                 const QString& pRptNume) {
    // Each view overwrites the same rpt.pdf in the user's folder, opened once, with the shell's
    // message returned.
    return printDocument(HTTPRIO1, 0, pDataDoc, pTipDoc, pNrDoc, pDaNuMarcheazaListarea, pRptNume,
                         {inTemp(QStringLiteral("rpt.pdf")), QStringLiteral("open"), {}, 1, true});
}

QString TfrmProcedures::printDocNume(const QDate& pDataDoc, const QString& pTipDoc,
                                     const QString& pNrDoc, bool pDaNuMarcheazaListarea,
                                     const QString& pRptNume, const QString& pFileName,
                                     const QString& pPrintOpen, int pNrExemplare) {
    // Checked before any request, so a bad name costs no round trip to the service.
    checkFileName(pFileName);
    return printDocument(
        HTTPRIOPrintDoc, 12, pDataDoc, pTipDoc, pNrDoc, pDaNuMarcheazaListarea, pRptNume,
        {inTemp(pFileName + QStringLiteral(".pdf")), pPrintOpen, {}, pNrExemplare, false});
}

QString TfrmProcedures::printDocNumeDuplex(const QDate& pDataDoc, const QString& pTipDoc,
                                           const QString& pNrDoc, bool pDaNuMarcheazaListarea,
                                           const QString& pRptNume, const QString& pFileName,
                                           const QString& pPrintOpen, int pNrExemplare) {
    checkFileName(pFileName);
    // Same as printDocNume but at hour 0, with the duplex parameter text passed to the program the
    // verb runs.
    return printDocument(HTTPRIOPrintDoc, 0, pDataDoc, pTipDoc, pNrDoc, pDaNuMarcheazaListarea,
                         pRptNume,
                         {inTemp(pFileName + QStringLiteral(".pdf")), pPrintOpen, kDuplexParameters,
                          pNrExemplare, false});
}

QString TfrmProcedures::printDocNumeSlv(const QDate& pDataDoc, const QString& pTipDoc,
                                        const QString& pNrDoc, bool pDaNuMarcheazaListarea,
                                        const QString& pRptNume, const QString& pFileName,
                                        const QString& pPrintOpen, int pNrExemplare) {
    checkFileName(pFileName);
    // Written to the fixed export folder instead of the user's folder; the name check still
    // applies.
    return printDocument(HTTPRIOPrintDoc, 0, pDataDoc, pTipDoc, pNrDoc, pDaNuMarcheazaListarea,
                         pRptNume,
                         {inFolder(expFacturiFolder(), pFileName + QStringLiteral(".pdf")),
                          pPrintOpen,
                          {},
                          pNrExemplare,
                          false});
}

QString TfrmProcedures::printFoaieParcurs(const QDate& pDataDoc, const QString& pNrDoc,
                                          const QString& pRptNume) {
    // The route sheet takes only a date and a number, with no document type or listing mark.
    const accessClass access = accessRecord(pRptNume);
    parametersClass params;
    params.dataDoc = utcDateAt(pDataDoc, 0);
    params.nrDoc = pNrDoc;
    prepare(HTTPRIO1);
    const QByteArray bytes = HTTPRIO1->printFoaieParcurs(access, params);
    return deliver(bytes, {inTemp(QStringLiteral("rpt.pdf")), QStringLiteral("open"), {}, 1, true});
}

// A named report from the service into <pFileName>.pdf of the user's folder, then `pPrintOpen`
// on it `pNrExemplare` times; `call` sends the operation with its own parameters.
QString TfrmProcedures::printReport(const QString& pRptNume, const QString& pFileName,
                                    const QString& pPrintOpen, int pNrExemplare,
                                    const std::function<QByteArray(const accessClass&)>& call) {
    checkFileName(pFileName);
    const accessClass access = accessRecord(pRptNume);
    prepare(HTTPRIO1);
    // call sends the operation on HTTPRIO1, which prepare has just pointed at the host.
    const QByteArray bytes = call(access);
    return deliver(
        bytes, {inTemp(pFileName + QStringLiteral(".pdf")), pPrintOpen, {}, pNrExemplare, true});
}

QString TfrmProcedures::printRaportUnParam(const QString& pNrDoc, const QString& pRptNume,
                                           const QString& pFileName, const QString& pPrintOpen,
                                           int pNrExemplare) {
    // The lambda captures by reference, which holds because printReport calls it before returning.
    return printReport(pRptNume, pFileName, pPrintOpen, pNrExemplare,
                       [&](const accessClass& access) {
                           parametersClass params;
                           params.nrDoc = pNrDoc;
                           return HTTPRIO1->printRaportUnParam(access, params);
                       });
}

QString TfrmProcedures::printRaportDoiParam(const QString& pTitluRaport, const QString& pWhere,
                                            const QString& pRptNume, const QString& pFileName,
                                            const QString& pPrintOpen, int pNrExemplare) {
    return printReport(pRptNume, pFileName, pPrintOpen, pNrExemplare,
                       [&](const accessClass& access) {
                           return HTTPRIO1->printRaportDoiParam(access, pTitluRaport, pWhere);
                       });
}

QString TfrmProcedures::printRaportDataList(const QDate& pDataIncep, const QDate& pDataSf,
                                            const QDate& pDataIncepFin, const QDate& pDataSfFin,
                                            const QDate& pDataIncepBal, const QDate& pDataSfBal,
                                            const QString& pMonedaRaportare, double pCursRaportare,
                                            const QString& pTitluRaport, const QString& pWhere,
                                            const QString& pRptNume, const QString& pFileName,
                                            const QString& pPrintOpen, int pNrExemplare) {
    return printReport(pRptNume, pFileName, pPrintOpen, pNrExemplare,
                       [&](const accessClass& access) {
                           paramDataList params;
                           // All six dates are sent at hour 12.
                           params.dataIncep = utcDateAt(pDataIncep, 12);
                           params.dataSf = utcDateAt(pDataSf, 12);
                           params.dataIncepFin = utcDateAt(pDataIncepFin, 12);
                           params.dataSfFin = utcDateAt(pDataSfFin, 12);
                           params.dataIncepBal = utcDateAt(pDataIncepBal, 12);
                           params.dataSfBal = utcDateAt(pDataSfBal, 12);
                           params.monedaRaportare = pMonedaRaportare;
                           params.cursRaportare = pCursRaportare;
                           params.titluRaport = pTitluRaport;
                           params.whereClause = pWhere;
                           // Set just before the request and left on HTTPRIO1 afterwards.
                           HTTPRIO1->setReceiveTimeout(kLongReportTimeout);
                           return HTTPRIO1->printRaportDataList(access, params);
                       });
}

QString TfrmProcedures::printConfInstPlata(const QDate& pData, const QString& pNumeLista,
                                           const QString& pPartener, const QString& pWhere,
                                           const QString& pRptNume, const QString& pFileName,
                                           const QString& pPrintOpen, int pNrExemplare) {
    Q_UNUSED(pWhere); // the operation takes no where clause
    return printReport(pRptNume, pFileName, pPrintOpen, pNrExemplare,
                       [&](const accessClass& access) {
                           parametersClassListaDocCuData params;
                           params.dataList = utcDateAt(pData, 0);
                           params.numeLista = pNumeLista;
                           params.partener = pPartener;
                           HTTPRIO1->setReceiveTimeout(kLongReportTimeout);
                           return HTTPRIO1->printConfInstPlata(access, params);
                       });
}

bool TfrmProcedures::umpleComboBoxTipizate(QComboBox* pComboBox, const QString& pTipizat,
                                           bool pDaNuTipizatStrict, bool pDaNuValuta) {
    // Strict picks the equality query, otherwise the pattern query.
    Dataset* ds = pDaNuTipizatStrict ? dsRaportTipizate : dsRaportTipizateLike;
    // The connection is taken from the session at each call, since the datasets were built without
    // one.
    ds->setConnection(session().conJov);
    // "_%": the code must begin with pTipizat and have at least one more character.
    ds->setParam(QStringLiteral("pTipizat"),
                 pDaNuTipizatStrict ? pTipizat : pTipizat + QStringLiteral("_%"));
    ds->setParam(QStringLiteral("pDaNuValuta"), pDaNuValuta);
    ds->open(); // a failure leaves the combo box as it was

    QStringList items;
    // Each item is the row's r_java_service value, in the query's order by report name.
    const int field = ds->fieldIndex(QStringLiteral("r_java_service"));
    for (int row = 0; row < ds->rowCount(); ++row)
        items << ds->value(row, field).toString(); // null gives an empty item
    // Closed so that the next call opens again with its own parameters.
    ds->close();

    pComboBox->clear();
    pComboBox->addItems(items);
    // The first code is selected when there is one; an empty result leaves the box empty with
    // nothing selected.
    if (!items.isEmpty())
        pComboBox->setCurrentIndex(0);
    // Always true when it returns, since failures throw before this point.
    return true;
}

// Walks up from Sender to the first widget. Sender may be a non-widget object, and if no widget
// lies above it nothing is closed.
void TfrmProcedures::CloseDialog(QObject* Sender) {
    QObject* o = Sender;
    while (o && !o->isWidgetType())
        o = o->parent();
    if (!o)
        return;
    QWidget* window = static_cast<QWidget*>(o)->window();
    // Queued, so the window closes after the current event, such as the click that called this,
    // has returned.
    QMetaObject::invokeMethod(
        window, [window] { window->close(); }, Qt::QueuedConnection);
}

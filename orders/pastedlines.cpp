// The lines of an import pasted as text ("Lipeste", Ctrl+V): the text read into a sheet of the
// shape of a workbook's, and the messages that name the lines of the text.

#include "common/db/dataset.h"
#include "common/error.h"
#include "common/ui/interaction.h"
#include "orders/frmimportcmdcpoz.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <vector>

namespace {

const QString kNoPastedLines =
    QStringLiteral("Clipboard-ul nu contine linii de text: copiati liniile cu codul de bare si "
                   "cantitatea (de exemplu dintr-o foaie de calcul sau dintr-un e-mail)");
constexpr int kLinesNamed = 20; // lines named in one message, the rest counted

// The text of a cell as pasted: blanks around it go, and so do the quotes of a quoted cell.
QString pastedCell(QStringView cell) {
    QStringView t = cell.trimmed();
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"')) {
        QString inner = t.sliced(1, t.size() - 2).toString();
        inner.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        return inner.trimmed();
    }
    return t.toString();
}

// The cells of one pasted line, up to its last non-empty one. A tab separates (a copied
// range), else a semicolon; else a comma when it stands against a blank or the line has no
// blank inside ("594..., 3", "594...,2,5": the barcode is all before the first comma, so a
// decimal comma stays in the quantity); else blanks ("594... 2,5").
QStringList pastedCells(QStringView line) {
    QStringList cells;
    auto splitOn = [&](QChar sep) {
        for (const QStringView c : line.split(sep))
            cells << pastedCell(c);
    };
    if (line.contains(u'\t')) {
        splitOn(u'\t');
    } else if (line.contains(u';')) {
        splitOn(u';');
    } else {
        const QStringView t = line.trimmed();
        bool blankInside = false, commaByBlank = false;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i].isSpace())
                blankInside = true;
            else if (t[i] == u',' &&
                     ((i > 0 && t[i - 1].isSpace()) || (i + 1 < t.size() && t[i + 1].isSpace())))
                commaByBlank = true;
        }
        const qsizetype comma = t.indexOf(u',');
        if (comma >= 0 && (commaByBlank || !blankInside)) {
            cells << pastedCell(t.first(comma)) << pastedCell(t.sliced(comma + 1));
        } else if (blankInside) {
            qsizetype start = -1;
            for (qsizetype i = 0; i <= t.size(); ++i) {
                const bool blank = i == t.size() || t[i].isSpace();
                if (!blank && start < 0)
                    start = i;
                else if (blank && start >= 0) {
                    cells << pastedCell(t.sliced(start, i - start));
                    start = -1;
                }
            }
        } else if (!t.isEmpty()) {
            cells << pastedCell(t);
        }
    }
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    return cells;
}

bool hasDigit(const QStringList& cells) {
    for (const QString& c : cells)
        for (const QChar ch : c)
            if (ch.isDigit())
                return true;
    return false;
}

// A cell of the sheet's CSV text: quoted, so that nothing in it separates.
void appendCsvCell(QString& out, const QString& cell) {
    if (cell.isEmpty())
        return; // an empty cell
    out += u'"';
    for (const QChar c : cell) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

// "3, 7 si 9", at most kLinesNamed of them.
QString lineList(const QList<int>& lines) {
    QStringList named;
    for (int i = 0; i < lines.size() && i < kLinesNamed; ++i)
        named << QString::number(lines[i]);
    QString out = named.join(QStringLiteral(", "));
    if (lines.size() > kLinesNamed)
        return out + QStringLiteral(" si inca %1").arg(lines.size() - kLinesNamed);
    if (named.size() > 1)
        out.replace(out.lastIndexOf(QStringLiteral(", ")), 2, QStringLiteral(" si "));
    return out;
}

} // namespace

TfrmImportCmdcPoz::PastedSheet TfrmImportCmdcPoz::readPastedText(const QString& text,
                                                                 const QLocale& locale) {
    if (text.size() > kMaxPasteChars)
        throw jov::Error(QStringLiteral("Textul din clipboard are %1 caractere, peste cele %2 pe "
                                        "care le poate avea o lista lipita: importati liniile "
                                        "dintr-un fisier")
                             .arg(text.size())
                             .arg(kMaxPasteChars));
    // The lines, whatever their ends (LF, CR LF, CR).
    std::vector<QStringList> cells;
    int first = -1;
    QList<int> wide;
    const QStringView all(text);
    for (qsizetype pos = 0; pos < all.size();) {
        qsizetype end = pos;
        while (end < all.size() && all[end] != u'\n' && all[end] != u'\r')
            ++end;
        const QStringView line = all.sliced(pos, end - pos);
        pos = end;
        if (pos < all.size() && all[pos] == u'\r')
            ++pos;
        if (pos < all.size() && all[pos] == u'\n' && (pos == end || all[end] == u'\r'))
            ++pos; // the LF of a CR LF, or a LF alone
        const int lineNo = int(cells.size()) + 1;
        if (line.size() > kMaxPasteLineChars)
            throw jov::Error(QStringLiteral("Linia %1 a textului din clipboard are peste %2 de "
                                            "caractere: nu este o linie cu cod de bare si "
                                            "cantitate")
                                 .arg(lineNo)
                                 .arg(kMaxPasteLineChars));
        if (line.contains(QChar(0)))
            throw jov::Error(
                QStringLiteral("Linia %1 a textului din clipboard contine caracterul NUL: nu "
                               "este o linie cu cod de bare si cantitate")
                    .arg(lineNo));
        if (lineNo >= jov::xlsx::kMaxRows)
            throw jov::Error(QStringLiteral("Textul din clipboard are peste %1 de linii: "
                                            "importati liniile dintr-un fisier")
                                 .arg(jov::xlsx::kMaxRows - 1));
        cells.push_back(pastedCells(line));
        if (cells.back().isEmpty())
            continue;
        if (first < 0)
            first = lineNo - 1;
        else if (cells.back().size() > 2)
            wide << lineNo;
    }
    if (first < 0)
        throw jov::Error(kNoPastedLines);

    // A first line without a digit names the columns; a quantity always has one.
    const bool header = cells[size_t(first)].size() >= 2 && !hasDigit(cells[size_t(first)]);
    if (!header && cells[size_t(first)].size() > 2)
        wide.prepend(first + 1);
    if (wide.size() == 1)
        throw jov::Error(QStringLiteral("Linia %1 are mai mult de doua coloane: fiecare linie are "
                                        "doar codul de bare si cantitatea")
                             .arg(wide[0]));
    if (!wide.isEmpty())
        throw jov::Error(QStringLiteral("Liniile %1 au mai mult de doua coloane: fiecare linie are "
                                        "doar codul de bare si cantitatea")
                             .arg(lineList(wide)));
    size_t last = cells.size();
    while (last > 0 && cells[last - 1].isEmpty())
        --last;
    const size_t from = header ? size_t(first) + 1 : size_t(first);
    if (from >= last)
        throw jov::Error(kNoPastedLines);

    // The sheet as CSV for the workbook reader: the header row, then one row per line of the
    // text from the first after the header, blank lines staying blank rows.
    PastedSheet out;
    out.ownHeader = header && cells[size_t(first)].size() == 2;
    out.lineBase = header ? first + 1 : first;
    QString csv;
    csv.reserve(qsizetype(text.size() + (last - from) * 6 + 32));
    const QStringList head =
        out.ownHeader ? cells[size_t(first)]
                      : QStringList{QStringLiteral("cod_bare"), QStringLiteral("cantitate")};
    appendCsvCell(csv, head[0]);
    csv += u'\t';
    appendCsvCell(csv, head[1]);
    csv += u'\n';
    for (size_t i = from; i < last; ++i) {
        const QStringList& row = cells[i];
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c)
                csv += u'\t';
            appendCsvCell(csv, row[c]);
        }
        csv += u'\n';
    }
    out.workbook =
        jov::xlsx::readWorkbookData(csv.toUtf8(), QStringLiteral("clipboard.csv"), locale);
    out.workbook.path.clear(); // no file
    return out;
}

int TfrmImportCmdcPoz::pastedLine(int row) const {
    if (pasteBase_ < 0 || row < 0 || (row == 0 && !pasteOwnHeader_))
        return 0;
    return row + pasteBase_;
}

void TfrmImportCmdcPoz::pasteClipboard() {
    if (importing_)
        return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // An image, files or nothing at all: no lines.
    if (!data || !data->hasText())
        throw jov::Error(kNoPastedLines);
    pasteText(data->text());
}

QString TfrmImportCmdcPoz::pastedKeyLines(const QString& sqlState) const {
    if (pasteBase_ < 0)
        return {};
    const jov::xlsx::Sheet& sheet = workbook_.sheet;
    if (sqlState == QLatin1String("23502")) { // not null: a line without its barcode
        QList<int> lines;
        for (int r = 1; r <= sheet.lastRow(); ++r)
            if (!sheet.isBlankRow(r, nrCol) && sheet.isEmpty(r, 0))
                lines << pastedLine(r);
        if (lines.isEmpty())
            return {};
        return QStringLiteral("\nFara cod de bare: %1 %2")
            .arg(lines.size() == 1 ? QStringLiteral("linia") : QStringLiteral("liniile"),
                 lineList(lines));
    }
    if (sqlState == QLatin1String("23505")) { // unique: a barcode on several lines
        QHash<QString, QList<int>> linesOf;
        QStringList order;
        for (int r = 1; r <= sheet.lastRow(); ++r) {
            if (sheet.isEmpty(r, 0))
                continue;
            const QString code = sheet.cell(r, 0);
            QList<int>& lines = linesOf[code];
            if (lines.size() == 1)
                order << code;
            lines << pastedLine(r);
        }
        QString out;
        for (int i = 0; i < order.size() && i < kLinesNamed; ++i)
            out += QStringLiteral("\nCodul de bare %1 este pe liniile %2")
                       .arg(order[i], lineList(linesOf.value(order[i])));
        if (order.size() > kLinesNamed)
            out += QStringLiteral("\nsi inca %1 coduri de bare repetate")
                       .arg(order.size() - kLinesNamed);
        return out;
    }
    return {};
}

// The rows with an error text, by the line of the text they came from.
void TfrmImportCmdcPoz::reportRefusedPastedLines() {
    const jov::xlsx::Sheet& sheet = workbook_.sheet;
    QHash<QString, int> lineOf;
    for (int r = 1; r <= sheet.lastRow(); ++r)
        if (!sheet.isEmpty(r, 0))
            lineOf.insert(sheet.cell(r, 0), pastedLine(r));
    const int cod = dsTempImportB2B->fieldIndex(QStringLiteral("cod_bare"));
    const int err = dsTempImportB2B->fieldIndex(QStringLiteral("err"));
    QList<std::pair<int, QString>> refused;
    for (int r = 0, n = dsTempImportB2B->rowCount(); r < n; ++r) {
        if (dsTempImportB2B->isNull(r, err))
            continue;
        QString why = dsTempImportB2B->value(r, err).toString();
        if (why.startsWith(QStringLiteral(", ")))
            why.remove(0, 2);
        refused.append({lineOf.value(dsTempImportB2B->value(r, cod).toString()), why});
    }
    std::sort(refused.begin(), refused.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QString message = QStringLiteral("Linii refuzate din textul lipit: %1").arg(refused.size());
    for (int i = 0; i < refused.size() && i < kLinesNamed; ++i)
        message += QStringLiteral("\nlinia %1: %2").arg(refused[i].first).arg(refused[i].second);
    if (refused.size() > kLinesNamed)
        message += QStringLiteral("\nsi inca %1 linii").arg(refused.size() - kLinesNamed);
    jov::ui::Interaction::instance().message(message);
}

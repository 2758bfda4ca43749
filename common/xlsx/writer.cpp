#include "common/xlsx/writer.h"

#include "common/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <xlsxwriter.h>
#ifdef Q_OS_UNIX
#include <locale.h>
#include <sys/stat.h>
#endif

namespace jov::xlsx {

namespace {

// The library prints its numbers (cells, widths, margins) with printf, which follows
// LC_NUMERIC: under a Romanian locale, which QApplication takes from the environment, it
// wrote "2,5" and "0,7" into the sheet's XML and the workbook would not open. Each call into
// it runs with the C numbers on this thread.
class CNumbers {
public:
#ifdef Q_OS_UNIX
    CNumbers() : previous_(uselocale(cNumeric())) {}
    ~CNumbers() {
        uselocale(previous_);
    }

private:
    static locale_t cNumeric() {
        static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE));
        return c;
    }
    locale_t previous_;
#else
    CNumbers() {} // Qt leaves the C runtime's locale alone there
#endif
};

QString nativeName(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Spreadsheet cells hold at most 32767 characters.
constexpr int maxCellChars = 32767;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// .xlsx strings read _xHHHH_ as the character HHHH; libxlsxwriter writes such a text as it
// is, so the underscore that starts it is written as its own escape _x005F_, and the text
// reads back as written.
QByteArray escapeUnderscores(const char* utf8) {
    QByteArray out;
    const char* from = utf8;
    for (const char* p = std::strstr(utf8, "_x"); p; p = std::strstr(p + 1, "_x")) {
        if (isHex(p[2]) && isHex(p[3]) && isHex(p[4]) && isHex(p[5]) && p[6] == '_') {
            out.append(from, p - from);
            out.append("_x005F_");
            from = p + 1;
        }
    }
    if (from == utf8)
        return {};
    out.append(from);
    return out;
}

} // namespace

WorkbookWriter::WorkbookWriter(const QString& path, const QString& sheetName) : path_(path) {
    const QFileInfo target(path);
    if (target.isDir())
        throw jov::Error(
            QStringLiteral("Cannot write the workbook '%1': it is a folder").arg(nativeName(path)));
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(false);
    if (!temp.open())
        throw jov::Error(QStringLiteral("Cannot write the workbook '%1': %2")
                             .arg(nativeName(path), temp.errorString()));
    tempPath_ = temp.fileName();
    temp.close();

    const CNumbers cNumbers;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
#ifdef Q_OS_WIN
    // The library opens the file with _wfopen from UTF-8 (the ANSI code page would lose letters).
    const QByteArray name = tempPath_.toUtf8();
#else
    const QByteArray name = QFile::encodeName(tempPath_);
#endif
    workbook_ = workbook_new_opt(name.constData(), &options);
    if (workbook_)
        sheet_ = workbook_add_worksheet(workbook_, sheetName.toUtf8().constData());
    if (!workbook_ || !sheet_) {
        discard();
        throw jov::Error(QStringLiteral("Cannot write the workbook '%1'").arg(nativeName(path)));
    }
}

WorkbookWriter::~WorkbookWriter() {
    if (!closed_)
        discard();
}

void WorkbookWriter::discard() {
    const CNumbers cNumbers;
    if (workbook_) {
        lxw_workbook_free(workbook_); // frees without writing the file
        workbook_ = nullptr;
    }
    if (!tempPath_.isEmpty())
        QFile::remove(tempPath_);
    closed_ = true;
}

void WorkbookWriter::check(int error, int row, int col) {
    if (error == LXW_NO_ERROR)
        return;
    QString where;
    if (error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE && row >= maxRows)
        where = QStringLiteral(": a sheet holds at most %1 rows").arg(maxRows);
    else if (error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE && col >= maxColumns)
        where = QStringLiteral(": a sheet holds at most %1 columns").arg(maxColumns);
    else
        where = QStringLiteral(": ") + QString::fromUtf8(lxw_strerror(lxw_error(error)));
    throw jov::Error(
        QStringLiteral("Cannot write the workbook '%1'%2").arg(nativeName(path_), where));
}

WorkbookWriter::Format WorkbookWriter::format(const QString& numberFormat, bool bold) {
    const CNumbers cNumbers;
    const QString key = (bold ? QStringLiteral("b|") : QStringLiteral("n|")) + numberFormat;
    if (auto it = formats_.constFind(key); it != formats_.constEnd())
        return *it;
    if (numberFormat.isEmpty() && !bold)
        return formats_[key] = nullptr;
    lxw_format* f = workbook_add_format(workbook_);
    if (!numberFormat.isEmpty())
        format_set_num_format(f, numberFormat.toUtf8().constData());
    if (bold)
        format_set_bold(f);
    return formats_[key] = f;
}

void WorkbookWriter::setColumnWidth(int col, double width) {
    const CNumbers cNumbers;
    check(worksheet_set_column(sheet_, lxw_col_t(col), lxw_col_t(col), width, nullptr), 0, col);
}

void WorkbookWriter::freezeRows(int rows) {
    const CNumbers cNumbers;
    worksheet_freeze_panes(sheet_, lxw_row_t(rows), 0);
}

void WorkbookWriter::setRowLevel(int row, int level) {
    const CNumbers cNumbers;
    if (level <= 0)
        return;
    lxw_row_col_options options{};
    options.level = uint8_t(qMin(level, 7));
    check(worksheet_set_row_opt(sheet_, lxw_row_t(row), LXW_DEF_ROW_HEIGHT, nullptr, &options), row,
          0);
}

void WorkbookWriter::writeString(int row, int col, const char* utf8, Format f) {
    const CNumbers cNumbers;
    const QByteArray escaped = escapeUnderscores(utf8);
    if (!escaped.isEmpty())
        utf8 = escaped.constData();
    const lxw_error e = worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(col), utf8, f);
    if (e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) {
        // The cell keeps what a spreadsheet can hold; the database row is not touched.
        const QString cut = QString::fromUtf8(utf8).left(maxCellChars);
        check(worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(col),
                                     cut.toUtf8().constData(), f),
              row, col);
        return;
    }
    check(e, row, col);
}

void WorkbookWriter::writeString(int row, int col, const QString& text, Format f) {
    writeString(row, col, text.toUtf8().constData(), f);
}

void WorkbookWriter::writeNumber(int row, int col, double value, Format f) {
    const CNumbers cNumbers;
    check(worksheet_write_number(sheet_, lxw_row_t(row), lxw_col_t(col), value, f), row, col);
}

void WorkbookWriter::writeBoolean(int row, int col, bool value, Format f) {
    const CNumbers cNumbers;
    check(worksheet_write_boolean(sheet_, lxw_row_t(row), lxw_col_t(col), value ? 1 : 0, f), row,
          col);
}

void WorkbookWriter::close() {
    const CNumbers cNumbers;
    if (closed_)
        return;
    const lxw_error e = workbook_close(workbook_);
    workbook_ = nullptr;
    if (e != LXW_NO_ERROR) {
        discard();
        throw jov::Error(QStringLiteral("Cannot write the workbook '%1': %2")
                             .arg(nativeName(path_), QString::fromUtf8(lxw_strerror(e))));
    }
#ifdef Q_OS_UNIX
    // The temporary file was made private; the workbook gets the permissions of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(tempPath_).constData(), 0666 & ~mask);
#endif
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(tempPath_.toStdU16String()),
                            std::filesystem::path(path_.toStdU16String()), ec);
    if (ec) {
        discard();
        throw jov::Error(QStringLiteral("Cannot write the workbook '%1': %2")
                             .arg(nativeName(path_), QString::fromLocal8Bit(ec.message())));
    }
    closed_ = true;
}

bool WorkbookWriter::representable(const QDate& date) {
    return date.isValid() && date >= QDate(1900, 3, 1) && date <= QDate(9999, 12, 31);
}

double WorkbookWriter::serial(const QDate& date) {
    return double(QDate(1899, 12, 30).daysTo(date));
}

double WorkbookWriter::serial(const QDateTime& dt) {
    return serial(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace jov::xlsx

#include "common/xlsx/reader.h"

#include "common/error.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <orcus/csv_parser.hpp>
#include <orcus/format_detection.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/sax_ns_parser.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/spreadsheet/import_interface_view.hpp>
#include <orcus/xml_namespace.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <cctype>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace jov::xlsx {

// --- Sheet -------------------------------------------------------------------------------

QString Sheet::cell(int row, int col) const {
    if (row < 0 || row >= rowCount() || col < 0)
        return {};
    const auto& r = rows_[size_t(row)];
    return col < int(r.size()) ? r[size_t(col)] : QString();
}

int Sheet::rowCellCount(int row) const {
    if (row < 0 || row >= rowCount())
        return 0;
    const auto& r = rows_[size_t(row)];
    int n = int(r.size());
    while (n > 0 && r[size_t(n - 1)].isNull())
        --n;
    return n;
}

bool Sheet::isBlankRow(int row, int columns) const {
    for (int c = 0; c < columns; ++c)
        if (!isEmpty(row, c))
            return false;
    return true;
}

void Sheet::setCell(int row, int col, const QString& text) {
    if (row < 0 || col < 0)
        return;
    if (text.isNull()) {
        if (row < rowCount() && col < int(rows_[size_t(row)].size()))
            rows_[size_t(row)][size_t(col)] = QString();
        return;
    }
    if (row >= rowCount())
        rows_.resize(size_t(row) + 1);
    auto& r = rows_[size_t(row)];
    if (col >= int(r.size()))
        r.resize(size_t(col) + 1);
    r[size_t(col)] = text;
    columns_ = std::max(columns_, col + 1);
}

void Sheet::setRow(int row, std::vector<QString> cells) {
    if (row < 0)
        return;
    if (row >= rowCount())
        rows_.resize(size_t(row) + 1);
    columns_ = std::max(columns_, int(cells.size()));
    rows_[size_t(row)] = std::move(cells);
}

void Sheet::trim() {
    columns_ = 0;
    for (int row = 0; row < rowCount(); ++row) {
        const int n = rowCellCount(row);
        rows_[size_t(row)].resize(size_t(n));
        columns_ = std::max(columns_, n);
    }
    while (!rows_.empty() && rows_.back().empty())
        rows_.pop_back();
}

// --- number and date texts -----------------------------------------------------------------

QString numberText(double value, const QLocale& locale) {
    if (value == 0)
        value = 0; // no "-0"
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    // 'f' with the shortest round-trip precision: all digits, never an exponent.
    return l.toString(value, 'f', QLocale::FloatingPointShortest);
}

namespace {

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

[[noreturn]] void fail(const QString& message) {
    throw jov::Error(message);
}

QString fileLabel(const QString& path) {
    return QFileInfo(path).fileName();
}

// What a number format code says about the values it shows.
struct FormatKind {
    bool date = false;
    bool time = false;
};

// Builtin number formats of .xlsx that show dates or times (ECMA-376, 18.8.30).
FormatKind builtinKind(size_t id) {
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) ||
        (id >= 50 && id <= 58))
        return {true, id == 22};
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47) || id == 32 || id == 33)
        return {false, true};
    return {};
}

// Looks for date and time letters outside quoted text, escapes and [..] sections of the
// first section of a format code. An m is a month unless the code shows hours or seconds.
FormatKind codeKind(const std::string& code) {
    bool year = false, day = false, month = false, time = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == ';')
            break;
        if (c == '"') {
            const size_t end = code.find('"', i + 1);
            if (end == std::string::npos)
                break;
            i = end;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            ++i;
            continue;
        }
        if (c == '[') {
            const size_t end = code.find(']', i + 1);
            if (end == std::string::npos)
                break;
            // [h], [mm], [ss]: elapsed time
            const std::string inner = code.substr(i + 1, end - i - 1);
            if (!inner.empty() && inner.find_first_not_of("hHmMsS") == std::string::npos)
                time = true;
            i = end;
            continue;
        }
        if (code.compare(i, 7, "General") == 0 || code.compare(i, 7, "GENERAL") == 0 ||
            code.compare(i, 7, "general") == 0) {
            i += 6;
            continue;
        }
        if (code.compare(i, 5, "AM/PM") == 0 || code.compare(i, 3, "A/P") == 0) {
            time = true;
            i += code.compare(i, 5, "AM/PM") == 0 ? 4 : 2;
            continue;
        }
        switch (c) {
        case 'y':
        case 'Y':
            year = true;
            break;
        case 'd':
        case 'D':
            day = true;
            break;
        case 'm':
        case 'M':
            month = true;
            break;
        case 'h':
        case 'H':
        case 's':
        case 'S':
            time = true;
            break;
        default:
            break;
        }
    }
    return {year || day || (month && !time), time};
}

// --- the import factory that keeps what the import needs ---------------------------------------

// A cell as the file gave it; its format stays when its value is set or cleared.
struct RawCell {
    enum Kind : unsigned char { Empty, String, Number, Bool, DateTime };
    Kind kind = Empty;
    bool boolean = false;
    bool hasFormat = false;
    quint32 xf = 0;     // cell format, when hasFormat
    quint32 string = 0; // index into the string table
    double number = 0;  // Number; DateTime: days since 1899-12-30 with the time as fraction

    void setEmpty() { kind = Empty; }
    void setString(quint32 s) {
        kind = String;
        string = s;
    }
    void setNumber(double v) {
        kind = Number;
        number = v;
    }
    void setBool(bool v) {
        kind = Bool;
        boolean = v;
    }
    void setValueOf(const RawCell& o) { // the value, not the format
        kind = o.kind;
        boolean = o.boolean;
        string = o.string;
        number = o.number;
    }
};

const QDate kSerialOrigin(1899, 12, 30);

class Strings final : public iface::import_shared_strings {
public:
    std::vector<std::string> items;

    size_t append(std::string_view s) override {
        items.emplace_back(s);
        if (indexed_)
            index_.emplace(items.back(), items.size() - 1);
        return items.size() - 1;
    }
    // Shared string tables only append; the index for add() is made at its first use.
    size_t add(std::string_view s) override {
        if (!indexed_) {
            index_.reserve(items.size());
            for (size_t i = 0; i < items.size(); ++i)
                index_.emplace(items[i], i);
            indexed_ = true;
        }
        const auto it = index_.find(std::string(s));
        return it != index_.end() ? it->second : append(s);
    }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                ss::color_elem_t) override {}
    void append_segment(std::string_view s) override { segments_.append(s); }
    size_t commit_segments() override {
        const size_t i = append(segments_);
        segments_.clear();
        return i;
    }

private:
    std::unordered_map<std::string, size_t> index_;
    bool indexed_ = false;
    std::string segments_;
};

// Keeps number formats and cell formats; everything visual is acknowledged and dropped.
class Styles final : public iface::import_styles {
public:
    struct NumberFormat {
        size_t id = 0;
        bool hasId = false;
        std::string code;
    };
    std::vector<NumberFormat> numberFormats;
    std::vector<size_t> xfNumberFormat; // per cell format: its number format reference

    // The kind of a value shown with cell format xf.
    FormatKind kindOf(size_t xf) const {
        if (xf >= xfNumberFormat.size())
            return {};
        const size_t ref = xfNumberFormat[xf];
        // .xlsx refers to a number format by its numFmtId; other formats by the position in
        // which the format was committed.
        for (const auto& nf : numberFormats)
            if (nf.hasId && nf.id == ref)
                return nf.code.empty() ? builtinKind(ref) : codeKind(nf.code);
        if (hasIds_)
            return builtinKind(ref);
        if (ref < numberFormats.size())
            return codeKind(numberFormats[ref].code);
        return {};
    }

    void set_font_count(size_t) override {}
    void set_font_bold(bool) override {}
    void set_font_italic(bool) override {}
    void set_font_name(std::string_view) override {}
    void set_font_size(double) override {}
    void set_font_underline(ss::underline_t) override {}
    void set_font_underline_width(ss::underline_width_t) override {}
    void set_font_underline_mode(ss::underline_mode_t) override {}
    void set_font_underline_type(ss::underline_type_t) override {}
    void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                  ss::color_elem_t) override {}
    void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                        ss::color_elem_t) override {}
    void set_strikethrough_style(ss::strikethrough_style_t) override {}
    void set_strikethrough_type(ss::strikethrough_type_t) override {}
    void set_strikethrough_width(ss::strikethrough_width_t) override {}
    void set_strikethrough_text(ss::strikethrough_text_t) override {}
    size_t commit_font() override { return fonts_++; }
    void set_fill_count(size_t) override {}
    void set_fill_pattern_type(ss::fill_pattern_t) override {}
    void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                           ss::color_elem_t) override {}
    void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                           ss::color_elem_t) override {}
    size_t commit_fill() override { return fills_++; }
    void set_border_count(size_t) override {}
    void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
    void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t,
                          ss::color_elem_t, ss::color_elem_t) override {}
    void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
    size_t commit_border() override { return borders_++; }
    void set_cell_hidden(bool) override {}
    void set_cell_locked(bool) override {}
    void set_cell_print_content(bool) override {}
    void set_cell_formula_hidden(bool) override {}
    size_t commit_cell_protection() override { return protections_++; }
    void set_number_format_count(size_t) override {}
    void set_number_format_identifier(size_t id) override {
        current_.id = id;
        current_.hasId = true;
        hasIds_ = true;
    }
    void set_number_format_code(std::string_view s) override { current_.code = std::string(s); }
    size_t commit_number_format() override {
        numberFormats.push_back(current_);
        current_ = {};
        return numberFormats.size() - 1;
    }
    void set_cell_xf_count(size_t) override {}
    void set_cell_style_xf_count(size_t) override {}
    void set_dxf_count(size_t) override {}
    void set_xf_font(size_t) override {}
    void set_xf_fill(size_t) override {}
    void set_xf_border(size_t) override {}
    void set_xf_protection(size_t) override {}
    void set_xf_number_format(size_t index) override { xfNumber_ = index; }
    void set_xf_style_xf(size_t) override {}
    void set_xf_apply_alignment(bool) override {}
    void set_xf_horizontal_alignment(ss::hor_alignment_t) override {}
    void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
    size_t commit_cell_xf() override {
        xfNumberFormat.push_back(xfNumber_);
        xfNumber_ = 0;
        return xfNumberFormat.size() - 1;
    }
    size_t commit_cell_style_xf() override {
        xfNumber_ = 0;
        return styleXfs_++;
    }
    size_t commit_dxf() override {
        xfNumber_ = 0;
        return dxfs_++;
    }
    void set_cell_style_count(size_t) override {}
    void set_cell_style_name(std::string_view) override {}
    void set_cell_style_xf(size_t) override {}
    void set_cell_style_builtin(size_t) override {}
    void set_cell_style_parent_name(std::string_view) override {}
    size_t commit_cell_style() override { return cellStyles_++; }

private:
    NumberFormat current_;
    size_t xfNumber_ = 0;
    bool hasIds_ = false;
    size_t fonts_ = 0, fills_ = 0, borders_ = 0, protections_ = 0, styleXfs_ = 0, dxfs_ = 0,
           cellStyles_ = 0;
};

class Factory;

class ImportSheet final : public iface::import_sheet {
public:
    ImportSheet(Factory& factory, int index, std::string_view name)
        : name(QString::fromUtf8(name.data(), qsizetype(name.size()))), factory_(factory),
          index_(index), view_(*this), formula_(*this), arrayFormula_(*this) {}

    QString name;
    std::vector<std::vector<RawCell>> rows;

    RawCell& at(ss::row_t row, ss::col_t col) {
        if (row < 0 || col < 0 || row >= kMaxRows || col >= kMaxCols) {
            static RawCell sink;
            sink = {};
            return sink;
        }
        if (size_t(row) >= rows.size())
            rows.resize(size_t(row) + 1);
        auto& r = rows[size_t(row)];
        if (size_t(col) >= r.size())
            r.resize(size_t(col) + 1);
        return r[size_t(col)];
    }

    size_t formatOf(ss::row_t row, ss::col_t col) const {
        if (size_t(row) < rows.size() && size_t(col) < rows[size_t(row)].size() &&
            rows[size_t(row)][size_t(col)].hasFormat)
            return rows[size_t(row)][size_t(col)].xf;
        for (auto r = rangeFormats_.rbegin(); r != rangeFormats_.rend(); ++r)
            if (row >= r->row0 && row <= r->row1 && col >= r->col0 && col <= r->col1)
                return r->xf;
        return 0;
    }

    iface::import_sheet_view* get_sheet_view() override { return &view_; }
    iface::import_formula* get_formula() override { return &formula_; }
    iface::import_array_formula* get_array_formula() override { return &arrayFormula_; }

    // Text whose type the file does not state is kept as text.
    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override;
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) override {
        at(row, col).setString(sindex);
    }
    void set_value(ss::row_t row, ss::col_t col, double value) override {
        at(row, col).setNumber(value);
    }
    void set_bool(ss::row_t row, ss::col_t col, bool value) override {
        at(row, col).setBool(value);
    }
    void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour,
                       int minute, double second) override {
        RawCell& c = at(row, col);
        c.kind = RawCell::DateTime;
        c.number = double(kSerialOrigin.daysTo(QDate(year, month, day))) +
                   (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    }
    void set_format(ss::row_t row, ss::col_t col, size_t xf) override {
        RawCell& c = at(row, col);
        c.hasFormat = true;
        c.xf = quint32(xf);
    }
    void set_format(ss::row_t row0, ss::col_t col0, ss::row_t row1, ss::col_t col1,
                    size_t xf) override {
        rangeFormats_.push_back({row0, col0, row1, col1, xf});
    }
    void fill_down_cells(ss::row_t srcRow, ss::col_t srcCol, ss::row_t size) override {
        if (srcRow < 0 || size_t(srcRow) >= rows.size())
            return;
        if (srcCol < 0 || size_t(srcCol) >= rows[size_t(srcRow)].size())
            return;
        const RawCell src = rows[size_t(srcRow)][size_t(srcCol)];
        const size_t xf = formatOf(srcRow, srcCol);
        for (ss::row_t r = srcRow + 1; r <= srcRow + size && r < kMaxRows; ++r) {
            RawCell& c = at(r, srcCol);
            c.setValueOf(src);
            c.hasFormat = true;
            c.xf = quint32(xf);
        }
    }
    ss::range_size_t get_sheet_size() const override { return {kMaxRows, kMaxCols}; }

    void setActive();

    static constexpr ss::row_t kMaxRows = 1048576;
    static constexpr ss::col_t kMaxCols = 16384;

private:
    struct RangeFormat {
        ss::row_t row0;
        ss::col_t col0;
        ss::row_t row1;
        ss::col_t col1;
        size_t xf;
    };

    class View final : public iface::import_sheet_view {
    public:
        explicit View(ImportSheet& s) : sheet_(s) {}
        void set_sheet_active() override { sheet_.setActive(); }
        void set_split_pane(double, double, const ss::address_t&, ss::sheet_pane_t) override {}
        void set_frozen_pane(ss::col_t, ss::row_t, const ss::address_t&,
                             ss::sheet_pane_t) override {}
        void set_selected_range(ss::sheet_pane_t, ss::range_t) override {}

    private:
        ImportSheet& sheet_;
    };

    // A formula cell shows its cached result.
    class Formula final : public iface::import_formula {
    public:
        explicit Formula(ImportSheet& s) : sheet_(s) {}
        void set_position(ss::row_t row, ss::col_t col) override {
            row_ = row;
            col_ = col;
            result_ = {};
        }
        void set_formula(ss::formula_grammar_t, std::string_view) override {}
        void set_shared_formula_index(size_t) override {}
        void set_result_string(std::string_view value) override;
        void set_result_value(double value) override { result_.setNumber(value); }
        void set_result_bool(bool value) override { result_.setBool(value); }
        void set_result_empty() override { result_.setEmpty(); }
        void commit() override {
            sheet_.at(row_, col_).setValueOf(result_);
            result_ = {};
        }

    private:
        ImportSheet& sheet_;
        ss::row_t row_ = 0;
        ss::col_t col_ = 0;
        RawCell result_;
    };

    class ArrayFormula final : public iface::import_array_formula {
    public:
        explicit ArrayFormula(ImportSheet& s) : sheet_(s) {}
        void set_range(const ss::range_t& range) override { range_ = range; }
        void set_formula(ss::formula_grammar_t, std::string_view) override {}
        void set_result_string(ss::row_t row, ss::col_t col, std::string_view value) override;
        void set_result_value(ss::row_t row, ss::col_t col, double value) override {
            cell(row, col).setNumber(value);
        }
        void set_result_bool(ss::row_t row, ss::col_t col, bool value) override {
            cell(row, col).setBool(value);
        }
        void set_result_empty(ss::row_t row, ss::col_t col) override { cell(row, col).setEmpty(); }
        void commit() override {}

    private:
        RawCell& cell(ss::row_t row, ss::col_t col) {
            return sheet_.at(range_.first.row + row, range_.first.column + col);
        }
        ImportSheet& sheet_;
        ss::range_t range_{};
    };

    Factory& factory_;
    int index_;
    View view_;
    Formula formula_;
    ArrayFormula arrayFormula_;
    std::vector<RangeFormat> rangeFormats_;
};

class GlobalSettings final : public iface::import_global_settings {
public:
    QDate origin{1899, 12, 30};
    void set_origin_date(int year, int month, int day) override {
        origin = QDate(year, month, day);
    }
    void set_default_formula_grammar(ss::formula_grammar_t g) override { grammar_ = g; }
    ss::formula_grammar_t get_default_formula_grammar() const override { return grammar_; }
    void set_character_set(orcus::character_set_t) override {}

private:
    ss::formula_grammar_t grammar_ = ss::formula_grammar_t::unknown;
};

// Cell references in A1 notation ("B12", "$B$12", "Sheet1!B12", "A1:C5"), which .xlsx uses
// for cell positions and ranges.
class ReferenceResolver final : public iface::import_reference_resolver {
public:
    ss::src_address_t resolve_address(std::string_view a) override {
        if (const size_t bang = a.rfind('!'); bang != std::string_view::npos)
            a.remove_prefix(bang + 1);
        ss::src_address_t r{0, 0, 0};
        size_t i = 0;
        if (i < a.size() && a[i] == '$')
            ++i;
        long col = 0;
        const size_t colStart = i;
        for (; i < a.size() && std::isalpha(static_cast<unsigned char>(a[i])); ++i) {
            col = col * 26 + (std::toupper(static_cast<unsigned char>(a[i])) - 'A' + 1);
            if (col > 16384)
                throw std::invalid_argument("invalid cell reference");
        }
        if (i < a.size() && a[i] == '$')
            ++i;
        long row = 0;
        const size_t rowStart = i;
        for (; i < a.size() && std::isdigit(static_cast<unsigned char>(a[i])); ++i) {
            row = row * 10 + (a[i] - '0');
            if (row > 1048576)
                throw std::invalid_argument("invalid cell reference");
        }
        if (i == colStart || i == rowStart || i != a.size() || col == 0 || row == 0)
            throw std::invalid_argument("invalid cell reference");
        r.column = ss::col_t(col - 1);
        r.row = ss::row_t(row - 1);
        return r;
    }
    ss::src_range_t resolve_range(std::string_view range) override {
        const size_t colon = range.find(':');
        if (colon == std::string_view::npos) {
            const auto a = resolve_address(range);
            return {a, a};
        }
        return {resolve_address(range.substr(0, colon)), resolve_address(range.substr(colon + 1))};
    }
};

class Factory final : public iface::import_factory {
public:
    Strings strings;
    Styles styles;
    GlobalSettings settings;
    std::vector<std::unique_ptr<ImportSheet>> sheets;
    int active = -1;

    iface::import_global_settings* get_global_settings() override { return &settings; }
    iface::import_shared_strings* get_shared_strings() override { return &strings; }
    iface::import_styles* get_styles() override { return &styles; }
    iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override {
        return &resolver_;
    }
    iface::import_sheet* append_sheet(ss::sheet_t index, std::string_view name) override {
        if (index != ss::sheet_t(sheets.size()))
            return nullptr;
        sheets.push_back(std::make_unique<ImportSheet>(*this, int(index), name));
        return sheets.back().get();
    }
    iface::import_sheet* get_sheet(std::string_view name) override {
        const QString n = QString::fromUtf8(name.data(), qsizetype(name.size()));
        for (auto& s : sheets)
            if (s->name == n)
                return s.get();
        return nullptr;
    }
    iface::import_sheet* get_sheet(ss::sheet_t index) override {
        return index >= 0 && size_t(index) < sheets.size() ? sheets[size_t(index)].get() : nullptr;
    }
    void finalize() override {}

private:
    ReferenceResolver resolver_;
};

void ImportSheet::setActive() {
    factory_.active = index_;
}

void ImportSheet::set_auto(ss::row_t row, ss::col_t col, std::string_view s) {
    at(row, col).setString(quint32(factory_.strings.add(s)));
}

void ImportSheet::Formula::set_result_string(std::string_view value) {
    result_.setString(quint32(sheet_.factory_.strings.add(value)));
}

void ImportSheet::ArrayFormula::set_result_string(ss::row_t row, ss::col_t col,
                                                  std::string_view value) {
    cell(row, col).setString(quint32(sheet_.factory_.strings.add(value)));
}

// Serial day numbers count from the workbook's origin date; the fraction is the time of day.
QDateTime serialDateTime(const QDate& origin, double serial) {
    const double days = std::floor(serial);
    const qint64 ms = std::llround((serial - days) * 86400000.0);
    return QDateTime(origin.addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}

QString dateText(const QDateTime& dt, FormatKind kind, const QLocale& locale) {
    if (!kind.date && kind.time)
        return locale.toString(dt.time(), QLocale::ShortFormat);
    if (dt.time() == QTime(0, 0))
        return locale.toString(dt.date(), QLocale::ShortFormat);
    return locale.toString(dt, QLocale::ShortFormat);
}

QString cellText(const Factory& f, const ImportSheet& sheet, const RawCell& c, int row, int col,
                 const QLocale& locale) {
    switch (c.kind) {
    case RawCell::Empty:
        return {};
    case RawCell::String: {
        if (c.string >= f.strings.items.size())
            return {};
        const std::string& s = f.strings.items[c.string];
        if (s.empty())
            return {};
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    case RawCell::Bool:
        return c.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case RawCell::DateTime: {
        const QDateTime dt = serialDateTime(kSerialOrigin, c.number);
        return dateText(dt, {true, dt.time() != QTime(0, 0)}, locale);
    }
    case RawCell::Number: {
        const FormatKind kind = f.styles.kindOf(sheet.formatOf(row, col));
        if ((kind.date || kind.time) && std::isfinite(c.number) && c.number > -1e7 &&
            c.number < 1e7)
            return dateText(serialDateTime(f.settings.origin, c.number), kind, locale);
        return numberText(c.number, locale);
    }
    }
    return {};
}

// --- .ods --------------------------------------------------------------------------------------
// Read from the package's content.xml directly: the cells' own values (numbers, dates,
// booleans, cached formula results) and their text with the blanks that ODF writes as
// <text:s/>, which barcodes must keep. settings.xml names the active sheet.

constexpr std::string_view kNsOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kNsTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kNsText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kNsConfig = "urn:oasis:names:tc:opendocument:xmlns:config:1.0";

bool inNs(orcus::xmlns_id_t ns, std::string_view uri) {
    return ns && std::string_view(ns) == uri;
}

int repeatCount(const std::string& text, int cap) {
    bool ok = false;
    const long long n = QByteArray::fromStdString(text).toLongLong(&ok);
    return !ok || n < 1 ? 1 : int(std::min<long long>(n, cap));
}

// "PT12H30M05.5S" as a time of day.
QTime odfDuration(const std::string& text) {
    const QString t = QString::fromStdString(text);
    static const QRegularExpression re(
        QStringLiteral("^-?P(?:\\d+D)?T?(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+(?:\\.\\d+)?)S)?$"));
    const auto m = re.match(t);
    if (!m.hasMatch())
        return {};
    const double secs =
        m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
    return QTime(0, 0).addMSecs(qint64(std::llround(std::fmod(secs, 86400.0) * 1000)));
}

class OdsSettingsHandler {
public:
    std::string activeTable;

    void doctype(const orcus::sax::doctype_declaration&) {}
    void start_declaration(std::string_view) {}
    void end_declaration(std::string_view) {}
    void attribute(std::string_view, std::string_view) {}
    void attribute(const orcus::sax_ns_parser_attribute& a) {
        if (inNs(a.ns, kNsConfig) && a.name == "name")
            name_ = std::string(a.value);
    }
    void start_element(const orcus::sax_ns_parser_element& e) {
        reading_ =
            inNs(e.ns, kNsConfig) && e.name == "config-item" && name_ == "ActiveTable" && !found_;
        name_.clear();
    }
    void end_element(const orcus::sax_ns_parser_element&) {
        if (reading_)
            found_ = true;
        reading_ = false;
    }
    void characters(std::string_view v, bool) {
        if (reading_)
            activeTable.append(v);
    }

private:
    std::string name_;
    bool reading_ = false;
    bool found_ = false;
};

class OdsContentHandler {
public:
    OdsContentHandler(const std::string& activeTable, const QLocale& locale, Workbook& wb)
        : wanted_(activeTable), locale_(locale), wb_(wb) {}

    void doctype(const orcus::sax::doctype_declaration&) {}
    void start_declaration(std::string_view) {}
    void end_declaration(std::string_view) {}
    void attribute(std::string_view, std::string_view) {}

    // Attributes arrive before the start of their element.
    void attribute(const orcus::sax_ns_parser_attribute& a) {
        if (inNs(a.ns, kNsTable)) {
            if (a.name == "name")
                attrs_.name = a.value;
            else if (a.name == "number-rows-repeated")
                attrs_.rowsRepeated = a.value;
            else if (a.name == "number-columns-repeated")
                attrs_.columnsRepeated = a.value;
        } else if (inNs(a.ns, kNsOffice)) {
            if (a.name == "value-type")
                attrs_.valueType = a.value;
            else if (a.name == "value")
                attrs_.value = a.value;
            else if (a.name == "date-value")
                attrs_.dateValue = a.value;
            else if (a.name == "time-value")
                attrs_.timeValue = a.value;
            else if (a.name == "boolean-value")
                attrs_.booleanValue = a.value;
            else if (a.name == "string-value") {
                attrs_.stringValue = a.value;
                attrs_.hasStringValue = true;
            }
        } else if (inNs(a.ns, kNsText) && a.name == "c") {
            attrs_.spaces = a.value;
        }
    }

    void start_element(const orcus::sax_ns_parser_element& e) {
        Attrs attrs = std::move(attrs_);
        attrs_ = {};
        if (inNs(e.ns, kNsTable) && e.name == "table") {
            if (++tableDepth_ == 1) {
                const QString name = QString::fromStdString(attrs.name);
                wb_.sheetNames << name;
                keep_ = !kept_ && (wanted_.empty() ? true : attrs.name == wanted_);
                if (keep_) {
                    kept_ = true;
                    wb_.activeSheet = int(wb_.sheetNames.size()) - 1;
                    wb_.sheet.name = name;
                }
                row_ = 0;
            }
            return;
        }
        if (tableDepth_ != 1 || !keep_)
            return;
        if (inNs(e.ns, kNsTable) && e.name == "table-row") {
            rowRepeat_ = repeatCount(attrs.rowsRepeated, ImportSheet::kMaxRows);
            rowCells_.clear();
            col_ = 0;
        } else if (inNs(e.ns, kNsTable) &&
                   (e.name == "table-cell" || e.name == "covered-table-cell")) {
            inCell_ = true;
            cell_ = std::move(attrs);
            text_.clear();
            paragraphs_ = 0;
        } else if (inCell_ && annotation_ == 0 && inNs(e.ns, kNsText)) {
            if (e.name == "p" || e.name == "h") {
                if (paragraphs_++ > 0)
                    text_ += '\n';
                inParagraph_ = true;
                collapse_ = true; // blanks at the start of a paragraph do not count
            } else if (e.name == "s") {
                text_.append(size_t(repeatCount(attrs.spaces, 1024)), ' ');
                collapse_ = false;
            } else if (e.name == "tab") {
                text_ += '\t';
                collapse_ = false;
            } else if (e.name == "line-break") {
                text_ += '\n';
                collapse_ = true;
            }
        } else if (inCell_ && inNs(e.ns, kNsOffice) && e.name == "annotation") {
            ++annotation_;
        }
    }

    void end_element(const orcus::sax_ns_parser_element& e) {
        if (inNs(e.ns, kNsTable) && e.name == "table") {
            --tableDepth_;
            if (tableDepth_ == 0)
                keep_ = false;
            return;
        }
        if (tableDepth_ != 1 || !keep_)
            return;
        if (inNs(e.ns, kNsTable) && e.name == "table-row") {
            endRow();
        } else if (inNs(e.ns, kNsTable) &&
                   (e.name == "table-cell" || e.name == "covered-table-cell")) {
            endCell();
        } else if (inCell_ && annotation_ == 0 && inNs(e.ns, kNsText) &&
                   (e.name == "p" || e.name == "h")) {
            inParagraph_ = false;
        } else if (inCell_ && inNs(e.ns, kNsOffice) && e.name == "annotation") {
            --annotation_;
        }
    }

    // White space in paragraph text collapses to one blank; <text:s/> keeps its blanks.
    void characters(std::string_view v, bool) {
        if (!inCell_ || !inParagraph_ || annotation_ > 0 || tableDepth_ != 1 || !keep_)
            return;
        for (const char ch : v) {
            if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
                if (!collapse_)
                    text_ += ' ';
                collapse_ = true;
            } else {
                text_ += ch;
                collapse_ = false;
            }
        }
    }

private:
    struct Attrs {
        std::string name, rowsRepeated, columnsRepeated, valueType, value, dateValue, timeValue,
            booleanValue, stringValue, spaces;
        bool hasStringValue = false;
    };

    QString cellText() const {
        const std::string& type = cell_.valueType;
        if (type == "float" || type == "percentage" || type == "currency") {
            bool ok = false;
            const double v = QByteArray::fromStdString(cell_.value).toDouble(&ok);
            if (ok)
                return numberText(v, locale_);
        } else if (type == "date") {
            const QString iso = QString::fromStdString(cell_.dateValue);
            if (iso.contains(QLatin1Char('T'))) {
                const QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
                if (dt.isValid())
                    return dateText(dt, {true, dt.time() != QTime(0, 0)}, locale_);
            } else {
                const QDate d = QDate::fromString(iso, Qt::ISODate);
                if (d.isValid())
                    return locale_.toString(d, QLocale::ShortFormat);
            }
        } else if (type == "time") {
            const QTime t = odfDuration(cell_.timeValue);
            if (t.isValid())
                return locale_.toString(t, QLocale::ShortFormat);
        } else if (type == "boolean") {
            return cell_.booleanValue == "true" || cell_.booleanValue == "1"
                       ? QStringLiteral("TRUE")
                       : QStringLiteral("FALSE");
        } else if (type == "string" && cell_.hasStringValue) {
            return cell_.stringValue.empty() ? QString()
                                             : QString::fromStdString(cell_.stringValue);
        }
        return text_.empty() ? QString() : QString::fromStdString(text_);
    }

    void endCell() {
        inCell_ = false;
        const int repeat = repeatCount(cell_.columnsRepeated, ImportSheet::kMaxCols);
        const QString text = cellText();
        if (!text.isNull() && col_ < ImportSheet::kMaxCols) {
            const int end = std::min(col_ + repeat, int(ImportSheet::kMaxCols));
            if (int(rowCells_.size()) < end)
                rowCells_.resize(size_t(end));
            for (int c = col_; c < end; ++c)
                rowCells_[size_t(c)] = text;
        }
        col_ = std::min<qint64>(qint64(col_) + repeat, ImportSheet::kMaxCols);
        cell_ = {};
    }

    void endRow() {
        if (!rowCells_.empty())
            for (int r = row_; r < row_ + rowRepeat_ && r < ImportSheet::kMaxRows; ++r)
                wb_.sheet.setRow(r, rowCells_);
        row_ = int(std::min<qint64>(qint64(row_) + rowRepeat_, ImportSheet::kMaxRows));
        rowCells_.clear();
    }

    std::string wanted_;
    const QLocale& locale_;
    Workbook& wb_;
    Attrs attrs_;
    Attrs cell_;
    int tableDepth_ = 0;
    bool keep_ = false;
    bool kept_ = false;
    int row_ = 0;
    int rowRepeat_ = 1;
    int col_ = 0;
    std::vector<QString> rowCells_;
    bool inCell_ = false;
    bool inParagraph_ = false;
    bool collapse_ = true;
    int paragraphs_ = 0;
    int annotation_ = 0;
    std::string text_;
};

std::vector<unsigned char> zipEntry(const orcus::zip_archive& zip, std::string_view name) {
    std::vector<unsigned char> buf;
    for (size_t i = 0; i < zip.get_file_entry_count(); ++i)
        if (zip.get_file_entry_name(i) == name) {
            zip.read_file_entry(name, buf);
            return buf;
        }
    return buf;
}

template <class Handler> void parseXml(const std::vector<unsigned char>& xml, Handler& handler) {
    orcus::xmlns_repository repo;
    orcus::xmlns_context cxt = repo.create_context();
    orcus::sax_ns_parser<Handler> parser(reinterpret_cast<const char*>(xml.data()), xml.size(), cxt,
                                         handler);
    parser.parse();
}

void readOds(const QByteArray& bytes, const QLocale& locale, Workbook& wb) {
    orcus::zip_archive_stream_blob stream(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          size_t(bytes.size()));
    orcus::zip_archive zip(&stream);
    zip.load();
    OdsSettingsHandler settings;
    const std::vector<unsigned char> settingsXml = zipEntry(zip, "settings.xml");
    if (!settingsXml.empty())
        parseXml(settingsXml, settings);
    const std::vector<unsigned char> content = zipEntry(zip, "content.xml");
    if (content.empty())
        throw std::runtime_error("the package holds no content.xml");
    OdsContentHandler handler(settings.activeTable, locale, wb);
    parseXml(content, handler);
    if (wb.sheetNames.isEmpty())
        return;
    if (wb.sheet.name.isNull()) { // the named active sheet is not there: the first one
        wb.sheet = {};
        OdsContentHandler first(std::string(), locale, wb);
        wb.sheetNames.clear();
        parseXml(content, first);
    }
}

// --- CSV ---------------------------------------------------------------------------------------

class CsvHandler {
public:
    explicit CsvHandler(Sheet& sheet) : sheet_(sheet) {}
    void begin_parse() {}
    void end_parse() {}
    void begin_row() { col_ = 0; }
    void end_row() { ++row_; }
    void cell(const char* p, size_t n, bool) {
        if (n > 0)
            sheet_.setCell(row_, col_, QString::fromUtf8(p, qsizetype(n)));
        ++col_;
    }

private:
    Sheet& sheet_;
    int row_ = 0;
    int col_ = 0;
};

// The delimiter that the header line uses most: ';' (the list separator where the comma is
// the decimal separator), tab or ','.
char sniffDelimiter(const QByteArray& text) {
    int semicolons = 0, tabs = 0, commas = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '\n')
            break;
        else if (!quoted && c == ';')
            ++semicolons;
        else if (!quoted && c == '\t')
            ++tabs;
        else if (!quoted && c == ',')
            ++commas;
    }
    if (semicolons >= tabs && semicolons >= commas && semicolons > 0)
        return ';';
    if (tabs >= commas && tabs > 0)
        return '\t';
    return ',';
}

Workbook readCsv(const QString& path, QByteArray bytes) {
    if (bytes.contains('\0'))
        fail(QStringLiteral("The file \"%1\" is not a workbook (.xlsx, .ods or .csv).")
                 .arg(fileLabel(path)));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Text that is not UTF-8 is read byte for byte, so that nothing of it is lost.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        bytes = QString::fromLatin1(bytes).toUtf8();
    (void)decoded;
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');

    Workbook wb;
    wb.path = path;
    wb.format = QStringLiteral("csv");
    wb.sheet.name = QFileInfo(path).completeBaseName();
    wb.sheetNames = {wb.sheet.name};
    orcus::csv::parser_config config;
    config.delimiters = std::string(1, sniffDelimiter(bytes));
    config.text_qualifier = '"';
    config.trim_cell_value = false;
    CsvHandler handler(wb.sheet);
    try {
        orcus::csv_parser<CsvHandler> parser(bytes.constData(), size_t(bytes.size()), handler,
                                             config);
        parser.parse();
    } catch (const std::exception& e) {
        fail(QStringLiteral("The file \"%1\" cannot be read as a workbook: %2")
                 .arg(fileLabel(path), QString::fromUtf8(e.what())));
    }
    wb.sheet.trim();
    return wb;
}

} // namespace

Workbook readWorkbook(const QString& path, const QLocale& locale) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    file.close();

    const bool zip = bytes.startsWith("PK\x03\x04");
    if (!zip) {
        if (QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
            return readCsv(path, bytes);
        fail(QStringLiteral("The file \"%1\" is not a workbook (.xlsx, .ods or .csv).")
                 .arg(fileLabel(path)));
    }

    Factory factory;
    Workbook wb;
    wb.path = path;
    const std::string_view stream(bytes.constData(), size_t(bytes.size()));
    try {
        const auto format = orcus::detect(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                          size_t(bytes.size()));
        if (format == orcus::format_t::xlsx) {
            wb.format = QStringLiteral("xlsx");
            orcus::orcus_xlsx filter(&factory);
            filter.read_stream(stream);
        } else if (format == orcus::format_t::ods) {
            wb.format = QStringLiteral("ods");
            readOds(bytes, locale, wb);
            if (wb.sheetNames.isEmpty())
                fail(QStringLiteral(
                         "The file \"%1\" cannot be read as a workbook: it holds no sheet.")
                         .arg(fileLabel(path)));
            wb.sheet.trim();
            return wb;
        } else {
            fail(QStringLiteral("The file \"%1\" is not a workbook (.xlsx, .ods or .csv).")
                     .arg(fileLabel(path)));
        }
    } catch (const jov::Error&) {
        throw;
    } catch (const std::exception& e) {
        fail(QStringLiteral("The file \"%1\" cannot be read as a workbook: %2")
                 .arg(fileLabel(path), QString::fromUtf8(e.what())));
    }
    if (factory.sheets.empty())
        fail(QStringLiteral("The file \"%1\" cannot be read as a workbook: it holds no sheet.")
                 .arg(fileLabel(path)));

    for (const auto& s : factory.sheets)
        wb.sheetNames << s->name;
    wb.activeSheet =
        factory.active >= 0 && size_t(factory.active) < factory.sheets.size() ? factory.active : 0;
    const ImportSheet& src = *factory.sheets[size_t(wb.activeSheet)];
    wb.sheet.name = src.name;
    for (size_t r = src.rows.size(); r-- > 0;) { // the last row first: one allocation
        const auto& raw = src.rows[r];
        std::vector<QString> cells(raw.size());
        for (size_t c = 0; c < raw.size(); ++c)
            if (raw[c].kind != RawCell::Empty)
                cells[c] = cellText(factory, src, raw[c], int(r), int(c), locale);
        wb.sheet.setRow(int(r), std::move(cells));
    }
    wb.sheet.trim();
    return wb;
}

} // namespace jov::xlsx

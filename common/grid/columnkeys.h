#pragma once

// The keys the grid sorts, filters and sums one column by, made from the column's cells once
// per change of the data. No Qt here: the cells come through ColumnCells, which the grid's
// model answers from its dataset (and a test from a plain table).

#include "common/grid/bigvector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace jov::grid {

// One column of cells as the keys read it.
class ColumnCells {
public:
    enum class Kind { Text, Number, Flag, Date, Binary, Missing };

    virtual ~ColumnCells() = default;
    virtual Kind kind() const = 0;
    virtual int rowCount() const = 0;
    // The server's text of a cell, null-terminated, "" for null. Valid until the data changes.
    virtual const char* text(int row) const = 0;
    virtual bool isNull(int row) const = 0;
    // Numbers: one cell, and the whole column in one pass (out[row], NaN for null).
    virtual double number(int row) const = 0;
    virtual void numbers(double* out) const = 0;
    // Dates and date-times the fast reading refuses (offsets, BC, infinity): wall-clock
    // microseconds since the epoch, +-HUGE_VAL for infinity.
    virtual double slowDate(int row) const = 0;
    // What a number or date cell shows, in UTF-8; key is its parsed value.
    virtual std::string shown(int row, double key) const = 0;
    // Case folding of UTF-8 text beyond ASCII, appended to out.
    virtual void appendFolded(std::string& out, const char* utf8, size_t length) const = 0;

    bool isText() const { return kind() == Kind::Text; }
};

// "YYYY-MM-DD[( |T)HH:MM:SS[.ffffff]]" in wall-clock microseconds since the epoch. False for
// anything else (offsets, BC, infinity, year 0, impossible dates).
bool fastDateKey(const char* text, double* out);

// The keys of one column. Each is made on first use and kept until setGeneration() brings a
// new data generation (or forgetShown() a new display format).
class ColumnKeys {
public:
    // Keys made for another generation of the data are dropped.
    void setGeneration(uint64_t generation);
    // What number and date cells show changed: their filter texts are made again.
    void forgetShown();

    // Numbers, dates (wall-clock microseconds) and flags (0/1) per row, NaN for null.
    const BigVector<double>& numbers(const ColumnCells& cells);
    bool hasNumbers() const { return numValid_; }
    // One row's number: from the column when made, else parsed alone.
    double number(const ColumnCells& cells, int row) const;

    // Each row's place in the column's order (ties share a rank; null ranks first), so that
    // sorting and grouping are counting-sort passes. Texts sort folded, then (case-sensitive)
    // by their bytes.
    const BigVector<int32_t>& ranks(const ColumnCells& cells, bool caseSensitive);
    int32_t rankCount() const { return rankCount_; } // ranks are 0 .. rankCount() - 1

    // The rows whose cell contains needle (folded), one bit per row. With narrow, a needle
    // holding the previous one re-tests only the rows that passed it.
    const std::vector<uint64_t>& pass(const ColumnCells& cells, const std::string& needle,
                                      bool narrow);
    // The bits made for this needle in this generation, or null.
    const std::vector<uint64_t>* passFor(const std::string& needle) const;

private:
    struct FoldedCell {
        const char* p;
        size_t n;
        bool ascii; // the server's bytes, to be lowered as read; else folded already
    };
    struct TextKeys {
        std::string buf;
        BigVector<size_t> off; // n + 1
        std::string_view at(int row) const {
            return {buf.data() + off[size_t(row)], off[size_t(row) + 1] - off[size_t(row)]};
        }
    };

    double parse(const ColumnCells& cells, int row) const;
    const BigVector<const char*>& rawCells(const ColumnCells& cells);
    const char* cell(const ColumnCells& cells, int row) const;
    FoldedCell foldedCell(const ColumnCells& cells, int row);
    static int compareFolded(const FoldedCell& a, const FoldedCell& b, size_t from);
    const TextKeys& shownTexts(const ColumnCells& cells);
    bool cellContains(const ColumnCells& cells, int row, const std::string& needle);
    void textRanks(const ColumnCells& cells, bool caseSensitive, int32_t& next);
    void numberRanks(const ColumnCells& cells, int32_t& next);

    uint64_t gen_ = 0;
    bool numValid_ = false;
    BigVector<double> num_;
    bool textValid_ = false;
    TextKeys text_; // numbers, dates, flags: the shown and the server's text, folded
    bool rawValid_ = false;
    BigVector<const char*> raw_; // texts: each row's bytes in the server's result
    bool wideValid_ = false;
    std::unordered_map<int, std::string> wide_; // texts: folded cells beyond ASCII
    bool rankValid_ = false;
    bool rankCase_ = false;
    BigVector<int32_t> rank_;
    int32_t rankCount_ = 0;
    bool passValid_ = false;
    std::string needle_;
    std::vector<uint64_t> pass_;
};

} // namespace jov::grid

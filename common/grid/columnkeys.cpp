/*
 * Builds and caches the per-column keys the grid sorts, filters and sums by, reading cells only
 * through ColumnCells. Each key has its own valid flag: numbers, raw text pointers, folded
 * non-ASCII texts, shown texts, ranks and filter bits. setGeneration clears all of these flags and
 * forgetShown clears some, and each key is rebuilt on its next request. Ranks read numbers() or
 * rawCells() and foldedCell(); pass() reads rawCells() or shownTexts(), which reads numbers().
 * Text is compared by lowering ASCII bytes as they are read, and only cells holding a byte of 0x80
 * or above are folded through appendFolded and kept in wide_.
 */
#include "common/grid/columnkeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace jov::grid {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double microsPerDay = 86400e6;

// Reads exactly count decimal digits and advances p past them. It returns -1 at the first
// non-digit, the terminating zero included, so a short string fails instead of being read past its
// end.
int digitsAt(const char*& p, int count) {
    int v = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        v = v * 10 + (*p - '0');
    }
    return v;
}

// 2000 is a leap year and 1900 is not.
bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Days from 1970-01-01 in the proleptic Gregorian calendar.
int64_t daysFromCivil(int y, int m, int d) {
    // Counts years from March, so a leap day falls at the end of the shifted year. Eras are
    // 400-year cycles of 146097 days. For 1970-01-01, y becomes 1969, era is 4, yoe is 369, doy is
    // 306 and doe is 135080, and 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Lowering of ASCII letters, the part of folding the keys do themselves.
struct Lower {
    // Built at compile time: 'A'..'Z' map to 'a'..'z' and every other byte maps to itself. Bytes
    // of 0x80 and above are unchanged, so multi-byte UTF-8 passes through as it is.
    unsigned char t[256];
    constexpr Lower() : t() {
        for (int i = 0; i < 256; ++i)
            t[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
};
constexpr Lower lower;

inline unsigned char low(char c) {
    return lower.t[static_cast<unsigned char>(c)];
}

} // namespace

// Parses fixed-width fields strictly and requires the string to end after the date or after the
// seconds. Month and day must be in range (February 29 only in a leap year) and year 0 is
// rejected. No offset is applied. For example, "1970-01-02 00:00:01.5" gives 86400e6 + 1e6 +
// 500000.
bool fastDateKey(const char* p, double* out) {
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const char* s = p;
    const int y = digitsAt(s, 4);
    if (y < 0 || *s++ != '-')
        return false;
    const int m = digitsAt(s, 2);
    if (m < 0 || *s++ != '-')
        return false;
    const int d = digitsAt(s, 2);
    if (d < 0)
        return false;
    if (y == 0 || m < 1 || m > 12 || d < 1 || d > monthDays[m - 1] + (m == 2 && leap(y)))
        return false;
    const double micros = double(daysFromCivil(y, m, d)) * microsPerDay;
    if (*s == 0) {
        *out = micros;
        return true;
    }
    if (*s != ' ' && *s != 'T')
        return false;
    ++s;
    const int h = digitsAt(s, 2);
    if (h < 0 || *s++ != ':')
        return false;
    const int mi = digitsAt(s, 2);
    if (mi < 0 || *s++ != ':')
        return false;
    const int se = digitsAt(s, 2);
    if (se < 0)
        return false;
    int64_t frac = 0;
    if (*s == '.') {
        ++s;
        // Fraction digits are weighted from 100000 down, so ".123" gives 123000. After six digits
        // the integer division brings scale to 0, so later digits are accepted but add nothing.
        int scale = 100000;
        while (*s >= '0' && *s <= '9') {
            frac += (*s++ - '0') * scale;
            scale /= 10;
        }
    }
    if (*s != 0)
        return false;
    *out = micros + double((h * 3600 + mi * 60 + se) * int64_t(1000000) + frac);
    return true;
}

// The same generation keeps every key. A new one invalidates all six, and the buffers keep their
// memory for the next build.
void ColumnKeys::setGeneration(uint64_t generation) {
    if (generation == gen_)
        return;
    gen_ = generation;
    numValid_ = textValid_ = rawValid_ = wideValid_ = rankValid_ = passValid_ = false;
}

void ColumnKeys::forgetShown() {
    // Only the shown texts and the filter bits made from them depend on the display format;
    // numbers, raw cells and ranks stay valid.
    textValid_ = false;
    passValid_ = false;
}

// --- numbers -----------------------------------------------------------------------------------

double ColumnKeys::parse(const ColumnCells& cells, int row) const {
    using Kind = ColumnCells::Kind;
    // Text, binary and missing columns have no numeric key, and they return before any cell is
    // read.
    const Kind kind = cells.kind();
    if (kind == Kind::Missing || kind == Kind::Text || kind == Kind::Binary)
        return nan;
    // The server sends "" for null, and no number, date or flag has an empty text.
    const char* p = cells.text(row);
    if (!*p)
        return nan;
    switch (kind) {
    case Kind::Number:
        return cells.number(row);
    case Kind::Flag:
        // Only the first character counts: "t", "T" or "1" is true and anything else is false.
        return (p[0] == 't' || p[0] == 'T' || p[0] == '1') ? 1.0 : 0.0;
    case Kind::Date: {
        double v = 0;
        // Forms the fast reader refuses, such as offsets or BC dates, go to slowDate.
        return fastDateKey(p, &v) ? v : cells.slowDate(row);
    }
    default:
        return nan;
    }
}

// Number columns are filled by one bulk call. Other kinds are parsed row by row, so every row of a
// text, binary or missing column gets NaN.
const BigVector<double>& ColumnKeys::numbers(const ColumnCells& cells) {
    if (numValid_)
        return num_;
    const int count = cells.rowCount();
    num_.resize(size_t(count));
    if (cells.kind() == ColumnCells::Kind::Number) {
        cells.numbers(num_.data()); // the whole column in one pass
    } else {
        for (int r = 0; r < count; ++r)
            num_[size_t(r)] = parse(cells, r);
    }
    numValid_ = true;
    return num_;
}

double ColumnKeys::number(const ColumnCells& cells, int row) const {
    // Uses the column array only once it is built; otherwise a single lookup parses one cell
    // instead of building the whole column.
    return numValid_ ? num_[size_t(row)] : parse(cells, row);
}

// --- texts -------------------------------------------------------------------------------------
//
// Text columns are never copied: the filter and the sort read the server's bytes in place,
// lowering ASCII as they go. Only a cell with other characters is folded and kept, once per
// data change.

const BigVector<const char*>& ColumnKeys::rawCells(const ColumnCells& cells) {
    // Caches each row's text pointer so that later scans skip the virtual call. The pointers stay
    // usable until the data changes, which setGeneration marks.
    if (rawValid_)
        return raw_;
    const int count = cells.rowCount();
    raw_.resize(size_t(count));
    for (int r = 0; r < count; ++r)
        raw_[size_t(r)] = cells.text(r); // "" for null: no filter text matches it
    rawValid_ = true;
    return raw_;
}

const char* ColumnKeys::cell(const ColumnCells& cells, int row) const {
    return rawValid_ ? raw_[size_t(row)] : cells.text(row);
}

// An ASCII cell is returned as the server's bytes with ascii set, to be lowered by the reader. Any
// other cell is folded once per generation and kept in wide_. The returned pointer refers to the
// map's string, which stays in place as other rows are added because unordered_map elements do not
// move.
ColumnKeys::FoldedCell ColumnKeys::foldedCell(const ColumnCells& cells, int row) {
    const char* p = cell(cells, row);
    size_t n = 0;
    bool ascii = true;
    for (; p[n]; ++n)
        ascii = ascii && !(static_cast<unsigned char>(p[n]) & 0x80);
    if (ascii)
        return {p, n, true};
    // wide_ is emptied here, on the first fold after an invalidation, not in setGeneration.
    if (!wideValid_) {
        wide_.clear();
        wideValid_ = true;
    }
    auto it = wide_.find(row);
    if (it == wide_.end()) {
        std::string folded;
        cells.appendFolded(folded, p, n);
        it = wide_.emplace(row, std::move(folded)).first;
    }
    return {it->second.data(), it->second.size(), false};
}

// Compares unsigned bytes starting at from; on a common prefix the shorter text comes first. So
// "ab" sorts before "abc", and an ASCII "B" equals a folded "b".
int ColumnKeys::compareFolded(const FoldedCell& a, const FoldedCell& b, size_t from) {
    // Both in folded form; an ASCII one is lowered on the fly.
    const size_t n = std::min(a.n, b.n);
    for (size_t i = from; i < n; ++i) {
        const unsigned char x = a.ascii ? low(a.p[i]) : static_cast<unsigned char>(a.p[i]);
        const unsigned char y = b.ascii ? low(b.p[i]) : static_cast<unsigned char>(b.p[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.n == b.n ? 0 : (a.n < b.n ? -1 : 1);
}

const ColumnKeys::TextKeys& ColumnKeys::shownTexts(const ColumnCells& cells) {
    // Numbers, dates and flags: what the cell shows and the server's form, folded, one buffer.
    if (textValid_)
        return text_;
    using Kind = ColumnCells::Kind;
    const Kind kind = cells.kind();
    const int count = cells.rowCount();
    TextKeys& t = text_;
    t.buf.clear();
    // off has count + 1 entries, so row r's text is buf[off[r], off[r+1]). A null row gets an
    // empty range because its start is recorded before it is skipped.
    t.off.assign(size_t(count) + 1, 0);
    const BigVector<double>* nums =
        (kind != Kind::Missing && kind != Kind::Binary) ? &numbers(cells) : nullptr;
    // A missing column skips the loop, which leaves every offset 0 and every row's text empty.
    for (int r = 0; r < count && kind != Kind::Missing; ++r) {
        t.off[size_t(r)] = t.buf.size();
        if (cells.isNull(r))
            continue;
        if (kind == Kind::Flag) {
            t.buf += (*nums)[size_t(r)] != 0 ? "true" : "false";
        } else if (kind == Kind::Binary) {
            t.buf += "(binary)";
        } else {
            // What the cell shows, and the server's form (1234.5 for 1,234.50).
            const std::string shown = cells.shown(r, (*nums)[size_t(r)]);
            cells.appendFolded(t.buf, shown.data(), shown.size());
            // The separator keeps the two forms apart, so a match cannot start in one and end in
            // the other.
            t.buf += '\x01';
            const char* p = cells.text(r);
            cells.appendFolded(t.buf, p, std::strlen(p));
        }
    }
    t.off[size_t(count)] = t.buf.size();
    textValid_ = true;
    return t;
}

// --- filter ------------------------------------------------------------------------------------

bool ColumnKeys::cellContains(const ColumnCells& cells, int row, const std::string& needle) {
    // The needle is compared with lowered cell bytes, so it must already be folded. high collects
    // the OR of every byte read and tells, at the end, whether the cell had any non-ASCII byte.
    if (cells.isText()) {
        // One pass over the server's bytes, lowered as read. Folding changes no ASCII byte, so
        // a match found so is a match; a cell with other characters is folded when none is.
        const char* p = cell(cells, row);
        const unsigned char first = static_cast<unsigned char>(needle[0]);
        const size_t m = needle.size();
        unsigned char high = 0;
        for (size_t i = 0; p[i]; ++i) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            high |= c;
            if (low(char(c)) != first)
                continue;
            size_t j = 1;
            // Extends the match while the bytes agree, and stops at the cell's terminating zero.
            while (j < m && p[i + j] && low(p[i + j]) == static_cast<unsigned char>(needle[j]))
                ++j;
            if (j == m)
                return true;
        }
        // With no match and no byte of 0x80 or above, folding would change nothing, so the answer
        // is final.
        if (!(high & 0x80))
            return false;
        const FoldedCell c = foldedCell(cells, row);
        return std::string_view(c.p, c.n).find(needle) != std::string_view::npos;
    }
    // Number, date, flag and binary columns search the shown-text buffer, which is built once per
    // generation and format.
    return shownTexts(cells).at(row).find(needle) != std::string_view::npos;
}

const std::vector<uint64_t>& ColumnKeys::pass(const ColumnCells& cells, const std::string& needle,
                                              bool narrow) {
    const int count = cells.rowCount();
    // One bit per row and 64 rows per word, so 130 rows need 3 words. Row r is bit r & 63 of word
    // r >> 6.
    const size_t words = (size_t(count) + 63) / 64;
    // Fills the pointer cache before the scan, so cell() reads from it.
    if (cells.isText())
        rawCells(cells);
    // Narrowing needs current bits, a non-empty old needle, an unchanged word count and a new
    // needle that holds the old one. For example, "ab" after "a" retests only the rows that held
    // "a".
    if (narrow && passValid_ && !needle_.empty() && pass_.size() == words &&
        needle.find(needle_) != std::string::npos) {
        // The new text holds the old one: only rows that passed can pass.
        for (size_t w = 0; w < words; ++w) {
            uint64_t bits = pass_[w];
            while (bits) {
                // Visits each set bit from the lowest: ctz gives its index, and bits & (bits − 1)
                // clears it.
                const int b = __builtin_ctzll(bits);
                bits &= bits - 1;
                if (!cellContains(cells, int(w * 64 + size_t(b)), needle))
                    pass_[w] &= ~(uint64_t(1) << b);
            }
        }
    } else {
        pass_.assign(words, 0);
        for (int r = 0; r < count; ++r)
            if (cellContains(cells, r, needle))
                pass_[size_t(r) >> 6] |= uint64_t(1) << (r & 63);
    }
    // Kept so that passFor can hand out these bits and the next narrowing call can compare against
    // it.
    needle_ = needle;
    passValid_ = true;
    return pass_;
}

// Never returns bits made for another needle or before the last invalidation.
const std::vector<uint64_t>* ColumnKeys::passFor(const std::string& needle) const {
    return passValid_ && needle_ == needle ? &pass_ : nullptr;
}

// --- ranks -------------------------------------------------------------------------------------

const BigVector<int32_t>& ColumnKeys::ranks(const ColumnCells& cells, bool caseSensitive) {
    // Cached ranks are reused only for the same case mode, because case-sensitive ranking splits
    // ties that folding joins.
    if (rankValid_ && rankCase_ == caseSensitive)
        return rank_;
    // Each row starts at 0, which stays the rank of nulls and of every row of a missing column.
    rank_.assign(size_t(cells.rowCount()), 0);
    int32_t next = 0;
    if (cells.isText())
        textRanks(cells, caseSensitive, next);
    else if (cells.kind() != ColumnCells::Kind::Missing)
        numberRanks(cells, next);
    // At least 1, so a column with no rows, or a missing column, still reports one rank.
    rankCount_ = std::max(next, int32_t(1));
    rankValid_ = true;
    rankCase_ = caseSensitive;
    return rank_;
}

// Sorts the non-null rows by 16 bytes taken after the prefix all folded texts share. Ties fall
// back to the full folded comparison and then, when case-sensitive, to the server's bytes. Equal
// texts share a rank, and numbering starts at 1 when a null took 0. Case-insensitive null,
// "art-02", "art-01", "Art-01" give ranks 0, 2, 1, 1 and next 3.
void ColumnKeys::textRanks(const ColumnCells& cells, bool caseSensitive, int32_t& next) {
    const int count = cells.rowCount();
    rawCells(cells);
    // What every text shares ("art-0...") is skipped; the next sixteen folded bytes,
    // big-endian in two words, decide most comparisons without reading the texts again.
    size_t common = std::string::npos;
    FoldedCell first{nullptr, 0, true};
    // The prefix only shrinks, so the scan stops once it reaches 0. The first non-null cell sets
    // its starting length.
    for (int r = 0; r < count && common != 0; ++r) {
        if (cells.isNull(r))
            continue;
        const FoldedCell c = foldedCell(cells, r);
        if (common == std::string::npos) {
            first = c;
            common = c.n;
            continue;
        }
        size_t i = 0;
        const size_t m = std::min(common, c.n);
        // Reads a byte the way comparisons do, lowered for ASCII cells and as stored for folded
        // ones, so mixed cells compare in one form.
        auto at = [](const FoldedCell& x, size_t j) {
            return x.ascii ? low(x.p[j]) : static_cast<unsigned char>(x.p[j]);
        };
        while (i < m && at(c, i) == at(first, i))
            ++i;
        common = i;
    }
    if (common == std::string::npos)
        common = 0;
    struct E {
        uint64_t hi, lo;
        int row;
    };
    BigVector<E> e;
    e.reserve(size_t(count));
    bool anyNull = false;
    for (int r = 0; r < count; ++r) {
        if (cells.isNull(r)) {
            anyNull = true;
            continue;
        }
        const FoldedCell c = foldedCell(cells, r);
        uint64_t hi = 0, lo = 0;
        // Packs the 16 bytes after the prefix big-endian, the first 8 into hi. Bytes past the end
        // are 0, so "ab" packs below "abc" and comparing (hi, lo) as integers agrees with byte
        // order.
        for (size_t i = 0; i < 16; ++i) {
            const size_t j = common + i;
            const uint64_t b =
                j < c.n ? (c.ascii ? low(c.p[j]) : static_cast<unsigned char>(c.p[j])) : 0u;
            (i < 8 ? hi : lo) = ((i < 8 ? hi : lo) << 8) | b;
        }
        e.push_back({hi, lo, r});
    }
    const size_t skip = common + 16;
    auto cmpFull = [&](int a, int b) {
        const FoldedCell x = foldedCell(cells, a);
        const FoldedCell y = foldedCell(cells, b);
        // The first skip bytes are already equal through the key, so the comparison starts there,
        // or at the shorter length.
        const int c = compareFolded(x, y, std::min({skip, x.n, y.n}));
        if (c != 0 || !caseSensitive)
            return c;
        // Texts that are equal when folded are split by their raw bytes only in case-sensitive
        // mode.
        return std::strcmp(cell(cells, a), cell(cells, b));
    };
    std::sort(e.begin(), e.end(), [&](const E& a, const E& b) {
        if (a.hi != b.hi)
            return a.hi < b.hi;
        if (a.lo != b.lo)
            return a.lo < b.lo;
        const int c = cmpFull(a.row, b.row);
        // The row index breaks the remaining ties, so the order is strict. Ranks ignore it,
        // because they compare the texts again below.
        return c != 0 ? c < 0 : a.row < b.row;
    });
    next = anyNull ? 1 : 0;
    for (size_t i = 0; i < e.size(); ++i) {
        // A new rank starts whenever the packed key or the full comparison differs from the
        // previous row.
        if (i > 0 && (e[i].hi != e[i - 1].hi || e[i].lo != e[i - 1].lo ||
                      cmpFull(e[i - 1].row, e[i].row) != 0))
            ++next;
        rank_[size_t(e[i].row)] = next;
    }
    // Turns the last rank used into a count of ranks.
    next += e.empty() ? 0 : 1;
}

// Radix-sorts the values that are not NaN and gives equal values one rank. NaN, the null value
// from numbers(), takes rank 0 when present.
void ColumnKeys::numberRanks(const ColumnCells& cells, int32_t& next) {
    const int count = cells.rowCount();
    const BigVector<double>& num = numbers(cells);
    // A radix sort on the numbers' bits made order-preserving: four passes of 16 bits.
    BigVector<uint64_t> key;
    BigVector<int> order;
    key.reserve(size_t(count));
    order.reserve(size_t(count));
    bool anyNull = false;
    for (int r = 0; r < count; ++r) {
        const double v = num[size_t(r)];
        if (std::isnan(v)) {
            anyNull = true;
            continue;
        }
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        if (v == 0)
            b = 0; // -0 and +0 are one value
        // Makes unsigned order match numeric order. A negative has all its bits inverted, so a
        // larger magnitude sorts lower; a non-negative gets the sign bit set, which puts it above
        // every negative. −1.0, 0 and 1.0 become 0x400F…, 0x8000… and 0xBFF0….
        b = (b >> 63) ? ~b : (b | (uint64_t(1) << 63));
        key.push_back(b);
        order.push_back(r);
    }
    const size_t m = key.size();
    BigVector<uint64_t> key2(m);
    BigVector<int> order2(m);
    std::vector<uint32_t> counts(65536);
    // Four stable counting passes over 16-bit digits, least significant first. After the last pass
    // key is in order and order lists the rows to match.
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(counts.begin(), counts.end(), 0u);
        for (size_t i = 0; i < m; ++i)
            ++counts[(key[i] >> shift) & 0xffff];
        uint32_t sum = 0;
        for (uint32_t& c : counts)
            sum += std::exchange(c, sum);
        for (size_t i = 0; i < m; ++i) {
            const uint32_t at = counts[(key[i] >> shift) & 0xffff]++;
            key2[at] = key[i];
            order2[at] = order[i];
        }
        // The swap leaves each pass's sorted output in key and order.
        key.swap(key2);
        order.swap(order2);
    }
    next = anyNull ? 1 : 0;
    for (size_t i = 0; i < m; ++i) {
        // Equal keys share a rank, including −0 and +0, which were merged above.
        if (i > 0 && key[i] != key[i - 1])
            ++next;
        rank_[size_t(order[i])] = next;
    }
    next += m ? 1 : 0;
}

} // namespace jov::grid

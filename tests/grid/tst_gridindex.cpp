// The grid's model parts that need no dataset: a column's keys (dates read fast, ranks, the
// filter's bits) over a plain table of cells, and the row index (order, filter, groups, view,
// sums) over given ranks.

#include "common/grid/bigvector.h"
#include "common/grid/columnkeys.h"
#include "common/grid/displayformat.h"
#include "common/grid/rowindex.h"

#include <QDate>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

using namespace jov::grid;

namespace {

// A column of server texts; nullopt is null.
class TableCells : public ColumnCells {
public:
    // Keeps its own copy of the cells, so each row's text pointer stays valid for the object's
    // lifetime.
    TableCells(Kind kind, std::vector<std::optional<std::string>> cells)
        : kind_(kind), cells_(std::move(cells)) {}
    Kind kind() const override { return kind_; }
    int rowCount() const override { return int(cells_.size()); }
    // A null row reads as an empty string so callers always get a valid pointer. Only isNull tells
    // it apart from a real empty cell.
    const char* text(int row) const override {
        return cells_[size_t(row)] ? cells_[size_t(row)]->c_str() : "";
    }
    bool isNull(int row) const override { return !cells_[size_t(row)]; }
    // Null reads as NaN and any other text goes through strtod, so "-0" becomes negative zero.
    double number(int row) const override {
        return isNull(row) ? std::numeric_limits<double>::quiet_NaN()
                           : std::strtod(text(row), nullptr);
    }
    // Writes rowCount() values, so out must have room for that many.
    void numbers(double* out) const override {
        for (int r = 0; r < rowCount(); ++r)
            out[r] = number(r);
    }
    // Returns HUGE_VAL for every row. shown puts "#" before the text, which is why filterBits
    // finds "1234.5" by searching "#1234".
    double slowDate(int) const override { return HUGE_VAL; }
    std::string shown(int row, double) const override { return "#" + std::string(text(row)); }
    void appendFolded(std::string& out, const char* utf8, size_t length) const override {
        jov::grid::appendFolded(out, utf8, length);
    }

private:
    Kind kind_;
    std::vector<std::optional<std::string>> cells_;
};

using Cells = std::vector<std::optional<std::string>>;

// Copies the ranks out of the BigVector so QCOMPARE can compare them with a std::vector.
std::vector<int> ranksOf(ColumnKeys& keys, const ColumnCells& cells, bool caseSensitive) {
    const BigVector<int32_t>& r = keys.ranks(cells, caseSensitive);
    return {r.begin(), r.end()};
}

// Bits are packed 64 rows to a word, low bit first, so row 65 is bit 1 of word 1.
std::vector<int> passing(const std::vector<uint64_t>& bits, int count) {
    std::vector<int> rows;
    for (int r = 0; r < count; ++r)
        if ((bits[size_t(r) >> 6] >> (r & 63)) & 1)
            rows.push_back(r);
    return rows;
}

} // namespace

// Lets std::vector<int> serve as a QTest column type.
Q_DECLARE_METATYPE(std::vector<int>)

class TestGridIndex : public QObject {
    Q_OBJECT
private slots:
    void bigBlocksReusedNeverShared();
    void dateKeys_data();
    void dateKeys();
    void textRanks_data();
    void textRanks();
    void numberRanksAndNewData();
    void filterBits();
    void orderFilterGroupsAndSums();
};

// Large blocks freed by one model are handed to the next: a block is never given out twice,
// a larger one is cut to size, new arrays start zeroed, and the cache stays bounded.
void TestGridIndex::bigBlocksReusedNeverShared() {
    if (!kBigBlocksMapped)
        QSKIP("blocks are plain new and delete here (AddressSanitizer, or not Linux)");
    constexpr size_t mb = size_t(1) << 20;
    const size_t before = bigBlocksCached();
    auto ints = [](size_t bytes, int fill) { return BigVector<int>(bytes / sizeof(int), fill); };
    auto all = [](const BigVector<int>& v, int fill) {
        return std::all_of(v.begin(), v.end(), [&](int x) { return x == fill; });
    };

    // a and b are live together, so their blocks must differ. b stays held throughout to catch any
    // reuse of its memory.
    BigVector<int> a = ints(3 * mb, 1), b = ints(5 * mb, 2);
    const int* const aBlock = a.data();
    // Freeing a puts its block in the cache, which grows by 4 MB for a 3 MB array.
    a = BigVector<int>();
    QCOMPARE(bigBlocksCached(), before + 4 * mb); // whole huge pages

    BigVector<int> c = ints(2 * mb, 0); // the head of a's block, its tail given back
    QCOMPARE(c.data(), aBlock);
    QCOMPARE(bigBlocksCached(), before);
    QVERIFY(all(c, 0));
    // Writing 3 through c must leave b's 2s untouched, and the two ranges must not overlap.
    std::fill(c.begin(), c.end(), 3);
    QVERIFY(all(b, 2));
    QVERIFY(c.data() + c.size() <= b.data() || b.data() + b.size() <= c.data());

    c = BigVector<int>();
    BigVector<int> d(2 * mb / sizeof(int)); // a dirty block, zeroed as a new array
    // d gets the very block that c filled with 3s, yet must read as zero.
    QCOMPARE(d.data(), aBlock);
    QVERIFY(all(d, 0));

    // Forty 2 MB arrays are live at once, and each keeps its own fill, so no block is handed out
    // twice. Freeing them all must not push the cache past kBigBlockCache.
    std::vector<BigVector<int>> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(ints(2 * mb, i));
    for (int i = 0; i < 40; ++i)
        QVERIFY(all(many[size_t(i)], i));
    many.clear();
    QVERIFY(bigBlocksCached() <= kBigBlockCache);
}

// fast says whether fastDateKey accepts the text, and expected is the same moment in UTC.
// Impossible days, month 13, year 0, offsets, era suffixes and "infinity" are refused.
void TestGridIndex::dateKeys_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fast");
    QTest::addColumn<QDateTime>("expected");
    const auto utc = [](int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    QTest::newRow("date") << "2024-02-29" << true << utc(2024, 2, 29);
    QTest::newRow("epoch") << "1970-01-01" << true << utc(1970, 1, 1);
    QTest::newRow("before the epoch") << "1899-12-30" << true << utc(1899, 12, 30);
    QTest::newRow("century leap day") << "2000-02-29" << true << utc(2000, 2, 29);
    QTest::newRow("timestamp") << "2026-12-13 15:04:05" << true << utc(2026, 12, 13, 15, 4, 5);
    QTest::newRow("with T and fraction")
        << "2026-01-31T23:59:59.123" << true << utc(2026, 1, 31, 23, 59, 59, 123);
    QTest::newRow("no leap day") << "2023-02-29" << false << QDateTime();
    QTest::newRow("no leap day in 1900") << "1900-02-29" << false << QDateTime();
    QTest::newRow("month 13") << "2024-13-01" << false << QDateTime();
    QTest::newRow("year 0") << "0000-01-01" << false << QDateTime();
    QTest::newRow("offset") << "2024-01-01 10:00:00+02" << false << QDateTime();
    QTest::newRow("before Christ") << "0044-03-15 BC" << false << QDateTime();
    QTest::newRow("infinity") << "infinity" << false << QDateTime();
}

// The key counts microseconds since 1970-01-01 UTC. The epoch gives 0, and 1899-12-30, 25569 days
// earlier, gives -25569 × 86400 × 10^6 = -2209161600000000.
void TestGridIndex::dateKeys() {
    QFETCH(QString, text);
    QFETCH(bool, fast);
    QFETCH(QDateTime, expected);
    double key = 0;
    const QByteArray bytes = text.toLatin1();
    QCOMPARE(fastDateKey(bytes.constData(), &key), fast);
    if (fast)
        QCOMPARE(key, double(expected.toMSecsSinceEpoch()) * 1000.0);
}

// Ranks are dense from 0 in ascending order, and equal keys share a rank.
void TestGridIndex::textRanks_data() {
    QTest::addColumn<Cells>("cells");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<std::vector<int>>("ranks");
    const std::string tail(20, 'x'); // past the sixteen bytes the keys hold
    QTest::newRow("case ties") << Cells{"b", "B", "a", "A"} << false
                               << std::vector<int>{1, 1, 0, 0};
    // Case-sensitive, upper case sorts first: A 0, a 1, B 2, b 3.
    QTest::newRow("case orders ties")
        << Cells{"b", "B", "a", "A"} << true << std::vector<int>{3, 2, 1, 0};
    // Null ranks below everything, and the empty string comes next.
    QTest::newRow("null first, empty after it")
        << Cells{"a", std::nullopt, "", "a"} << false << std::vector<int>{2, 0, 1, 2};
    // Both spellings fold to the same bytes and tie. Plain "Stefan" ranks first, since its leading
    // letter is ASCII and the other two start with a higher byte.
    QTest::newRow("folded beyond ASCII")
        << Cells{"\xC8\x98tefan", "\xC8\x99TEFAN", "Stefan"} << false << std::vector<int>{1, 1, 0};
    // The texts agree beyond the sixteen key bytes, so the full texts decide. The bare prefix
    // ranks 0, and case-blind "A" comes before "b".
    QTest::newRow("common prefix, differing past the key")
        << Cells{"ART-0001 " + tail + "b", "art-0001 " + tail + "A", "ART-0001 " + tail} << false
        << std::vector<int>{2, 1, 0};
    // The two "x" texts have equal key bytes yet must still split by their tails, and "y" ranks
    // above both.
    QTest::newRow("equal keys, differing past them")
        << Cells{"x" + tail + "b", "y", "x" + tail + "a"} << false << std::vector<int>{1, 2, 0};
    QTest::newRow("one row") << Cells{"x"} << false << std::vector<int>{0};
}

void TestGridIndex::textRanks() {
    QFETCH(Cells, cells);
    QFETCH(bool, caseSensitive);
    QFETCH(std::vector<int>, ranks);
    ColumnKeys keys;
    keys.setGeneration(1);
    const TableCells column(ColumnCells::Kind::Text, cells);
    QCOMPARE(ranksOf(keys, column, caseSensitive), ranks);
    QCOMPARE(keys.rankCount(), *std::max_element(ranks.begin(), ranks.end()) + 1);
}

// Numbers rank by value: null 0, -1e300 1, -3 2, "-0" and "0" tie at 3, 2.5 at 4 and 1e300 at 5.
// That gives six ranks for seven rows.
void TestGridIndex::numberRanksAndNewData() {
    ColumnKeys keys;
    keys.setGeneration(1);
    const TableCells numbers(ColumnCells::Kind::Number,
                             {"2.5", "-0", std::nullopt, "0", "-1e300", "1e300", "-3"});
    QCOMPARE(ranksOf(keys, numbers, false), (std::vector<int>{4, 3, 0, 3, 1, 5, 2}));
    QCOMPARE(keys.rankCount(), 6);
    QVERIFY(std::isnan(keys.number(numbers, 2)));
    QCOMPARE(keys.number(numbers, 0), 2.5);

    // Kept for the same generation, made again for a new one.
    const TableCells changed(ColumnCells::Kind::Number, {"1", "2", "3", "4", "5", "6", "7"});
    QCOMPARE(keys.numbers(changed)[0], 2.5);
    keys.setGeneration(2);
    QCOMPARE(keys.numbers(changed)[0], 1.0);
    QCOMPARE(ranksOf(keys, changed, false), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

    // Flags rank null, then "f", then "t", and this ColumnKeys works with no generation set.
    const TableCells flags(ColumnCells::Kind::Flag, {"t", "f", std::nullopt});
    ColumnKeys flagKeys;
    QCOMPARE(ranksOf(flagKeys, flags, false), (std::vector<int>{2, 1, 0}));
}

void TestGridIndex::filterBits() {
    // 70 rows: the bits cross a word.
    Cells cells;
    // Rows read "Art-0" to "Art-69". Seventeen of them contain "1": 1, 10 to 19, 21, 31, 41, 51,
    // 61, and row 65 after it is replaced.
    for (int i = 0; i < 70; ++i)
        cells.push_back("Art-" + std::to_string(i));
    cells[3] = std::nullopt;
    cells[65] = "\xC8\x98URUB 12"; // folds to "șurub 12"
    const TableCells column(ColumnCells::Kind::Text, cells);
    ColumnKeys keys;
    keys.setGeneration(1);
    QCOMPARE(passing(keys.pass(column, "1", false), 70).size(), size_t(17));
    // Narrowing re-tests only the rows that passed "1".
    QCOMPARE(passing(keys.pass(column, "12", true), 70), (std::vector<int>{12, 65}));
    // After narrowing, passFor answers for the latest text "12" and no longer for "1".
    QVERIFY(keys.passFor("12"));
    QVERIFY(!keys.passFor("1"));
    QCOMPARE(passing(keys.pass(column, "\xC8\x99ur", true), 70), std::vector<int>{65});
    // Without narrowing every row is tried again. "art-6" matches 6 and 60 to 69 except 65,
    // case-blind.
    QCOMPARE(passing(keys.pass(column, "art-6", false), 70),
             (std::vector<int>{6, 60, 61, 62, 63, 64, 66, 67, 68, 69}));

    // Numbers and dates match what they show and the server's form.
    const TableCells amounts(ColumnCells::Kind::Number, {"1234.5", std::nullopt, "7"});
    ColumnKeys amountKeys;
    // "#1234" matches only through the shown text "#1234.5", and "7" through the server's text.
    // "#" matches every non-null row's shown text.
    QCOMPARE(passing(amountKeys.pass(amounts, "#1234", false), 3), std::vector<int>{0});
    QCOMPARE(passing(amountKeys.pass(amounts, "7", false), 3), std::vector<int>{2});
    QCOMPARE(passing(amountKeys.pass(amounts, "#", false), 3), (std::vector<int>{0, 2}));
}

void TestGridIndex::orderFilterGroupsAndSums() {
    // Rows 0..7: a group column (ranks), a sort column, amounts with an empty cell.
    const std::vector<int32_t> group{1, 0, 1, 0, 1, 0, 1, 0};
    const std::vector<int32_t> order{3, 3, 2, 1, 0, 0, 1, 2};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> amount{1, 2, 4, 8, 16, 32, nan, 128};
    RowIndex index;
    // Each key is a rank array, its rank count and a flag. Rows sort by group rank ascending, then
    // by order rank descending, so group 0's rows 1, 3, 5, 7, with ranks 3, 1, 0, 2, come out as
    // 1, 7, 3, 5.
    index.setOrder(8, {{group.data(), 2, false}, {order.data(), 4, true}});
    // No bit arrays and no pinned row keep every row.
    index.filter(8, {}, -1);
    QCOMPARE(std::vector<int>(index.rows().begin(), index.rows().end()),
             (std::vector<int>{1, 7, 3, 5, 0, 2, 6, 4}));

    // Filter: rows 0..63 pass except 3 and 7; 7 is pinned (being edited).
    const std::vector<uint64_t> bits{~uint64_t(0) & ~(uint64_t(1) << 3) & ~(uint64_t(1) << 7)};
    // Row 3 drops out, while row 7's cleared bit is overridden because it is the pinned row.
    index.filter(8, {bits.data()}, 7);
    QCOMPARE(std::vector<int>(index.rows().begin(), index.rows().end()),
             (std::vector<int>{1, 7, 5, 0, 2, 6, 4}));
    // The sum covers the passing rows and skips row 6's NaN, giving 183.
    QCOMPARE(index.sum(amount.data()), 2.0 + 128 + 32 + 1 + 4 + 16);
    // indexOf gives a data row's position in rows(). Row 3 is filtered out, and row 6 sits fifth
    // from zero in 1, 7, 5, 0, 2, 6, 4.
    QCOMPARE(index.indexOf(3, 8), -1);
    QCOMPARE(index.indexOf(6, 8), 5);

    // Two groups, collapsed; footers.
    index.group({group.data()}, false);
    QCOMPARE(index.groups().size(), size_t(2));
    QCOMPARE(index.groups()[0].begin, 0);
    QCOMPARE(index.groups()[0].end, 3);
    // sums holds three columns per group, and pointing at column 1 fills sums[1] and sums[4].
    // Group 1 skips the NaN: 1 + 4 + 16.
    std::vector<double> sums(2 * 3, -1); // two groups x three columns, amounts in column 1
    index.groupSums(amount.data(), sums.data() + 1, 3);
    QCOMPARE(sums[1], 2.0 + 128 + 32);
    QCOMPARE(sums[4], 1.0 + 4 + 16);
    // With both groups collapsed the view holds only the negative header entries, and a row inside
    // a collapsed group maps to view row -1.
    index.makeView(true, false);
    QCOMPARE(std::vector<int>(index.view().begin(), index.view().end()),
             (std::vector<int>{-1, -3}));
    QCOMPARE(index.viewRowOf(index.indexOf(0, 8), 8), -1);
    QCOMPARE(index.groupsHolding(index.indexOf(0, 8)), std::vector<int>{1});
    QCOMPARE(index.headerRow(1), 1);
    // Expanding group 1 adds its positions 3 to 6 and a footer entry of -4. View row 5 holds
    // position 6, which is data row 4, and the footer maps to -1.
    index.groupAt(1).expanded = true;
    index.makeView(true, false);
    QCOMPARE(std::vector<int>(index.view().begin(), index.view().end()),
             (std::vector<int>{-1, -3, 3, 4, 5, 6, -4}));
    QCOMPARE(index.viewRowOf(index.indexOf(0, 8), 8), 2);
    QCOMPARE(index.dataRow(5), 4);
    QCOMPARE(index.dataRow(6), -1);
}

QTEST_GUILESS_MAIN(TestGridIndex)
#include "tst_gridindex.moc"

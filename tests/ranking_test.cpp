// In-process checks of the ranking order, where a table of cases shows a fault more directly than
// a run of the whole tool, of the rows a scan keeps, and of the list's names.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "support/game_records.h"
#include "support/memory_file_system.h"
#include "toplist/top_table.h"
#include "toplist/weekly_file.h"

namespace rankwell::toplist {
namespace {

struct OrderCase {
  const char* why;
  TopRow higher;
  TopRow lower;
};

// Each case names the row that must be placed higher; it is checked both ways round, so that a
// comparator that says "above" for both (or neither) is caught.
const OrderCase kOrderCases[] = {
    {"larger share", {1, 30, 40}, {0, 10, 20}},
    {"equal share, larger answered", {1, 10, 20}, {0, 5, 10}},
    {"equal share and answered, earlier record", {0, 12, 24}, {1, 12, 24}},
    {"above 100 percent beats exactly 100", {5, 41, 40}, {0, 40, 40}},
    {"100 percent, larger answered", {1, 40, 40}, {0, 31, 31}},
    // Shares that float or integer percentages cannot tell apart.
    {"adjacent 16-bit fractions", {1, 65534, 65535}, {0, 65533, 65534}},
    {"one in 65534 against one in 65535", {1, 1, 65534}, {0, 1, 65535}},
    {"equal percentage when rounded", {1, 9999, 10000}, {0, 9998, 9999}},
    // Week sums above 16 bits.
    {"adjacent fractions of 32-bit sums", {1, 458744, 458745}, {0, 458743, 458744}},
    {"wrapped sums would reverse these", {1, 420000, 458745}, {0, 50, 100}},
    // Nobody asked: above every finite share, then by answered, then file order.
    {"asked 0 above the best finite share", {9, 1, 0}, {0, 458745, 1}},
    {"asked 0 above above-100 share", {9, 31, 0}, {0, 65535, 31}},
    {"asked 0, larger answered", {9, 40, 0}, {0, 31, 0}},
    {"asked 0, equal answered, earlier record", {3, 31, 0}, {4, 31, 0}},
    // A user file may pass 2^32 records; cut to 32 bits, the later record would come first.
    {"earlier record below 2^32, later one above", {5, 12, 24}, {(1ull << 32) + 1, 12, 24}},
    {"both records above 2^32", {(1ull << 32) + 7, 12, 24}, {(1ull << 33) + 2, 12, 24}},
};

TEST(RanksAbove, PlacesEachPairInItsOrder) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(RanksAbove(c.higher, c.lower));
    EXPECT_FALSE(RanksAbove(c.lower, c.higher));
  }
}

TEST(RanksAbove, NoRowRanksAboveItself) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(RanksAbove(c.higher, c.higher));
    EXPECT_FALSE(RanksAbove(c.lower, c.lower));
  }
}

// Rows as the scan hands them over: in file order, record numbers rising, with many ties so that
// the tie rules decide much of the order.
TopTable ScannedRows(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::uint32_t> answered(31, 60);
  std::uniform_int_distribution<std::uint32_t> asked(0, 80);
  TopTable rows;
  for (std::size_t i = 0; i < count; ++i) {
    rows.push_back({static_cast<std::uint32_t>(3 * i + 1), answered(random), asked(random)});
  }
  return rows;
}

bool SameRows(const TopTable& left, const TopTable& right) {
  return std::equal(
      left.begin(), left.end(), right.begin(), right.end(), [](const TopRow& a, const TopRow& b) {
        return a.record_no == b.record_no && a.answered == b.answered && a.asked == b.asked;
      });
}

TEST(RankRows, KeepsTheBestRowsOfTheFullRankingInOrder) {
  const TopTable scanned = ScannedRows(9000, 7);
  TopTable full = scanned;
  std::stable_sort(full.begin(), full.end(), RanksAbove);
  for (const std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{100},
                                 std::size_t{8000}, std::size_t{9000}, std::size_t{20000}}) {
    SCOPED_TRACE("keep " + std::to_string(keep));
    TopTable rows = scanned;
    RankRows(rows, keep);
    const TopTable expected(
        full.begin(), full.begin() + static_cast<std::ptrdiff_t>(std::min(keep, full.size())));
    EXPECT_TRUE(SameRows(rows, expected));
  }
}

TEST(RankRows, DefaultKeepsTheGamesListCapacity) {
  TopTable rows = ScannedRows(8003, 11);
  RankRows(rows);
  EXPECT_EQ(rows.size(), 8000u);
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), RanksAbove));
}

TEST(RankRows, SharesThenAnsweredDecide) {
  // (10, 20), (30, 40), (5, 10) in file order: 75 first, then the two 50s by answered.
  TopTable rows = {{0, 10, 20}, {1, 30, 40}, {2, 5, 10}};
  RankRows(rows);
  EXPECT_TRUE(SameRows(rows, {{1, 30, 40}, {0, 10, 20}, {2, 5, 10}}));
}

// A scan keeps the best rows only, as it goes: the list is the same as from every row, and the
// table stays within twice the rows kept, however many qualify.
TEST(AddScannedRow, KeepsWhatRankingEveryRowWouldList) {
  const TopTable scanned = ScannedRows(9000, 13);
  for (const std::size_t keep : {std::size_t{1}, std::size_t{100}, std::size_t{4000},
                                 std::size_t{8000}, std::size_t{9000}}) {
    SCOPED_TRACE("keep " + std::to_string(keep));
    TopTable kept;
    std::size_t largest = 0;
    for (const TopRow& row : scanned) {
      AddScannedRow(kept, row, keep);
      largest = std::max(largest, kept.size());
    }
    EXPECT_LE(largest, 2 * keep);
    TopTable all = scanned;
    RankRows(all, keep);
    RankRows(kept, keep);
    EXPECT_TRUE(SameRows(kept, all));
  }
}

// The list takes its names from the rows, as the scan kept them: no record is read again, so a
// record number beyond 2^32 names nobody else, and a name longer than the list's room is cut.
TEST(WeeklyFile, NamesComeFromTheScannedRows) {
  testing::MemoryFileSystem files;
  testing::FakeBreakWatch breaks;
  constexpr std::uint64_t kFar = (1ull << 32) + 3;
  const std::string long_name = "Fitzgerald-Montgomery van der Heijden";
  gamedata::DirectoryListing listing;
  WriteWeeklyFile(files, listing, breaks,
                  {{kFar, 40, 50, ListName::Of("Right")}, {3, 30, 50, ListName::Of(long_name)}});

  EXPECT_EQ(files.Snapshot().at("WEEKLY.DAT"),
            testing::Concat({testing::WeeklyEntryRecord("Right", 50, 40),
                             testing::WeeklyEntryRecord(long_name.substr(0, 30), 50, 30)}));
}

}  // namespace
}  // namespace rankwell::toplist

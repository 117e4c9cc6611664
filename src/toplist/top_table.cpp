#include "toplist/top_table.h"

#include <algorithm>

namespace rankwell::toplist {

bool RanksAbove(const TopRow& left, const TopRow& right) {
  // answered/asked against answered/asked, multiplied out so that no share is ever divided. An
  // asked count of 0 then outranks every finite share, since listed users answered at least one
  // question. The sums stay below 2^19, so the products fit easily in 64 bits.
  const std::uint64_t left_share = std::uint64_t{left.answered} * right.asked;
  const std::uint64_t right_share = std::uint64_t{right.answered} * left.asked;
  if (left_share != right_share) return left_share > right_share;
  if (left.answered != right.answered) return left.answered > right.answered;
  return left.record_no < right.record_no;
}

void RankRows(TopTable& rows, std::size_t keep) {
  // The order is total (record numbers are unique), so a partial sort gives exactly the first
  // `keep` rows of the full ranking.
  if (rows.size() > keep) {
    const auto cut = rows.begin() + static_cast<std::ptrdiff_t>(keep);
    std::nth_element(rows.begin(), cut, rows.end(), RanksAbove);
    rows.erase(cut, rows.end());
  }
  std::sort(rows.begin(), rows.end(), RanksAbove);
}

void AddScannedRow(TopTable& rows, const TopRow& row, std::size_t keep) {
  if (rows.size() >= 2 * keep) {
    // The order is total, so the best `keep` of these are the best `keep` of all rows so far.
    const auto cut = rows.begin() + static_cast<std::ptrdiff_t>(keep);
    std::nth_element(rows.begin(), cut, rows.end(), RanksAbove);
    rows.erase(cut, rows.end());
  }
  rows.push_back(row);
}

}  // namespace rankwell::toplist

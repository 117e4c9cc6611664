// The ranking alone: toplist::RankRows on the rows a scan hands it, in file order. Each iteration
// ranks a fresh copy of the same unsorted table; the copy is not timed.
//
// Besides the usual Google Benchmark flags, the program checks the targets on the median of the
// repetitions and exits with 1 when one is missed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "toplist/top_table.h"

namespace {

using rankwell::toplist::TopRow;
using rankwell::toplist::TopTable;

// Weeks of listed users as a game gives them: answered above the threshold of 30, most users
// near it, a few heavy players, asked at or above answered, and many equal shares among the
// small counts.
TopTable ScannedRows(std::size_t count) {
  std::uint64_t state = 12345;
  auto next = [&state](std::uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state >> 33) % bound);
  };
  TopTable rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t answered = 31 + (next(20) == 0 ? next(2500) : next(300));
    const std::uint32_t asked = answered + (next(8) == 0 ? 0 : next(answered / 2 + 4));
    // Record numbers as in a file where one user in ten is listed.
    rows.push_back({static_cast<std::uint32_t>(i * 10 + next(10)), answered, asked});
  }
  return rows;
}

void BM_RankRows(benchmark::State& state, std::size_t keep) {
  const TopTable scanned = ScannedRows(static_cast<std::size_t>(state.range(0)));
  TopTable rows;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's own idiom
    state.PauseTiming();
    rows = scanned;
    state.ResumeTiming();
    rankwell::toplist::RankRows(rows, keep);
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
  }
  // A ranking that is not in order is no ranking, however fast.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (!rankwell::toplist::RanksAbove(rows[i - 1], rows[i])) {
      state.SkipWithError("rows out of order");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What the run does: the best 8000 of all qualifying users.
void BM_RankRowsForList(benchmark::State& state) {
  BM_RankRows(state, rankwell::toplist::kListCapacity);
}
// Every row in order, for comparison: the cost if nothing were cut.
void BM_RankRowsAll(benchmark::State& state) {
  BM_RankRows(state, static_cast<std::size_t>(state.range(0)));
}

BENCHMARK(BM_RankRowsForList)
    ->Arg(8000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RankRowsAll)
    ->Arg(8000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the median real time of each benchmark, in seconds, for the target check.
class TargetReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved report reads cleanly.
  TargetReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) == 1 ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) failed_ = true;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name + "/" + run.run_name.args] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
  }
  bool failed() const { return failed_; }
  const std::map<std::string, double>& medians() const { return medians_; }

 private:
  bool failed_ = false;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  struct Target {
    const char* name;
    double limit_seconds;
  };
  const Target targets[] = {{"BM_RankRowsForList/8000", 0.002},
                            {"BM_RankRowsForList/1000000", 0.3},
                            {"BM_RankRowsAll/8000", 0.002},
                            {"BM_RankRowsAll/1000000", 0.3}};
  bool all = !reporter.failed();
  std::printf("\nTargets (median real time):\n");
  for (const Target& target : targets) {
    const auto found = reporter.medians().find(target.name);
    if (found == reporter.medians().end()) continue;  // filtered out on the command line
    const bool met = found->second < target.limit_seconds;
    all = all && met;
    std::printf("  [%s] %s: %.3f ms (< %.1f ms)\n", met ? "met" : "MISSED", target.name,
                found->second * 1e3, target.limit_seconds * 1e3);
  }
  return all ? 0 : 1;
}

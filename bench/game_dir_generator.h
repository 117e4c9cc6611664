// Synthetic user files for the benchmarks: the layout of the game's user file, with names and
// day counts that look like a real game's, drawn from a seeded generator so that every run of the
// benchmark works on the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/game_layout.h"

namespace rankwell::bench {

// The tests' copy of the game's layouts, which the benchmarks' files follow too.
namespace layout = testing::layout;

struct UserFileShape {
  std::uint64_t users = 0;
  // Users in a thousand whose week is above the threshold, before the "*" records are taken out.
  unsigned active_per_mille = 100;
  std::uint64_t seed = 1;
  // The weeks of the other users: some days below the threshold or none (kMixed), none at all
  // (kIdle: their windows are zeros, as for most users of a real game in any week), or at least
  // one question every week (kNeverIdle: every window moves).
  enum class QuietWeeks { kMixed, kIdle, kNeverIdle } quiet = QuietWeeks::kMixed;
};

struct GeneratedUsers {
  std::uint64_t records = 0;
  // Users the tool must list: a week above the default threshold (no settings file is written)
  // and a name other than "*".
  std::uint64_t qualifying = 0;
};

// Writes the user file at `path` (replacing any file there). Throws std::runtime_error on an I/O
// failure.
GeneratedUsers WriteUserFile(const std::string& path, const UserFileShape& shape);

}  // namespace rankwell::bench

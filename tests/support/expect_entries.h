// Test support: the checks an end-to-end test makes after a run: the game directory against the
// entries it expects there (naming the entry that differs instead of printing whole files), and
// a console free of anything but the tool's own lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>

#include "gamedata/file_lookup.h"
#include "support/game_dir.h"
#include "support/invariants.h"
#include "support/places_file.h"

namespace rankwell::testing {

using Entries = std::map<std::string, Bytes>;

// An entry as TempDir::Snapshot shows a directory or a symbolic link.
inline Bytes DirectoryEntry() {
  return Bytes{'<', 'd', 'i', 'r', '>'};
}
inline Bytes LinkEntry(const std::string& target) {
  const std::string text = "->" + target;
  return Bytes(text.begin(), text.end());
}

inline std::string EntryNames(const Entries& entries) {
  std::string names;
  for (const auto& [name, bytes] : entries) names += (names.empty() ? "" : " ") + name;
  return names;
}

// Equal bytes; when they are not, the sizes and the first byte that differs, rather than
// megabytes of both.
inline ::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  auto failure = ::testing::AssertionFailure();
  failure << "size " << actual.size() << ", expected " << expected.size()
          << "; first difference at byte " << at;
  if (at < actual.size() && at < expected.size()) {
    failure << " (" << unsigned{actual[at]} << ", expected " << unsigned{expected[at]} << ")";
  }
  return failure;
}

// Every entry is as `expected` says, with every byte of every file; nothing else is there. The
// witness RANKWELL.WIT is compared by its newest state (its bytes depend on how many writes led
// there); where `expected` does not name it, one that is there must witness what the expected
// RANKWELL.DAY records, or no roll at all where no record is expected. So are the kept places,
// RANKWELL.PLC, new beside these tests' lists: where `expected` does not name the file, one that is
// there must be whole and keep the expected WEEKLY.DAT as its newest list (the suites of its own
// compare it whole).
inline void ExpectEntries(const Entries& actual, const Entries& expected) {
  Entries seen = actual;
  const auto places = seen.find(kPlacesName);
  if (expected.count(kPlacesName) == 0 && places != seen.end()) {
    // The list in any letter case, past a link that leads to it within the directory.
    bool kept = false;
    for (const auto& [name, bytes] : expected) {
      if (!gamedata::SameNameIgnoringCase(name, "WEEKLY.DAT")) continue;
      const Bytes* list = &bytes;
      for (int hop = 0; hop < 8 && list->size() > 2 && (*list)[0] == '-' && (*list)[1] == '>';
           ++hop) {
        const std::string target(list->begin() + 2, list->end());
        const auto found = expected.find(target.substr(target.rfind('/') + 1));
        if (found == expected.end()) break;
        list = &found->second;
      }
      kept = kept || KeepsList(places->second, *list);
    }
    EXPECT_TRUE(kept) << "RANKWELL.PLC beside no list, or not keeping the list in place";
    seen.erase(places);
  }
  const auto witness = seen.find("RANKWELL.WIT");
  if (expected.count("RANKWELL.WIT") == 0 && witness != seen.end()) {
    const auto record = std::find_if(expected.begin(), expected.end(), [](const auto& entry) {
      return entry.first.size() == 12 &&
             gamedata::SameNameIgnoringCase(entry.first, "RANKWELL.DAY");
    });
    if (record == expected.end()) {
      // Put in place before a first roll that then failed: it knows of no roll.
      const auto content = DecodeWitnessFile(witness->second);
      EXPECT_TRUE(content && content->moments.empty() && !content->begun)
          << "RANKWELL.WIT without a RANKWELL.DAY witnesses " << DescribeWitness(witness->second);
    } else {
      EXPECT_EQ(Joined(WitnessProblems(witness->second, record->second)), "");
    }
    seen.erase(witness);
  }
  EXPECT_EQ(EntryNames(seen), EntryNames(expected));
  for (const auto& [name, bytes] : expected) {
    const auto found = seen.find(name);
    if (found != seen.end() && name == "RANKWELL.WIT") {
      EXPECT_TRUE(SameWitnessState(found->second, bytes))
          << name << " witnesses " << DescribeWitness(found->second) << ", expected "
          << DescribeWitness(bytes);
    } else if (found != seen.end()) {
      EXPECT_TRUE(SameBytes(found->second, bytes)) << name;
    }
  }
}

inline void ExpectEntries(const TempDir& dir, const Entries& expected) {
  ExpectEntries(dir.Snapshot(), expected);
}

// The run ended by itself, and wrote nothing to standard error but whole lines of its own words
// for the operator ("rankwell: ..."), which tests of their own compare word for word.
inline void ExpectNoConsoleErrors(const RunResult& result) {
  EXPECT_EQ(result.signal, 0);
  std::size_t start = 0;
  while (start < result.error_output.size()) {
    const std::size_t end = result.error_output.find('\n', start);
    const std::string line = result.error_output.substr(start, end - start);
    EXPECT_EQ(line.rfind("rankwell: ", 0), 0u) << "not the tool's own line: " << line;
    EXPECT_NE(end, std::string::npos) << "a line without its end: " << line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace rankwell::testing

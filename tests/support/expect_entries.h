// Test support: compares a game directory with the entries a test expects there, naming the entry
// that differs instead of printing whole files.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/game_dir.h"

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

// Every entry of `dir`, with every byte of every file, is as `expected` says; nothing else is
// there.
inline void ExpectEntries(const TempDir& dir, const Entries& expected) {
  const Entries actual = dir.Snapshot();
  EXPECT_EQ(EntryNames(actual), EntryNames(expected));
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) continue;
    EXPECT_TRUE(found->second == bytes)
        << name << ": " << found->second.size() << " bytes, expected " << bytes.size() << " bytes"
        << (found->second.size() == bytes.size() ? " (contents differ)" : "");
  }
}

}  // namespace rankwell::testing

// The game's question categories, Quizet.DAT: one 910-byte record. The tool reads it, or creates
// it with one default category when it is missing or empty; it uses nothing of it afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "platform/platform.h"

namespace rankwell::toplist {

struct CategoryTable {
  // Index 0 is the game's category 1. A name holds at most kCategoryNameCapacity bytes.
  std::array<std::string, gamedata::kCategoryCount> names;
  std::array<std::uint8_t, gamedata::kCategoryCount> value_a{};
  std::array<std::uint8_t, gamedata::kCategoryCount> value_b{};
  std::array<std::uint8_t, gamedata::kCategoryCount> value_c{};
  std::array<std::uint8_t, gamedata::kCategoryCount> value_d{};
};

CategoryTable DefaultCategoryTable();

// `record` holds kCategoryRecordSize bytes. Name bytes past a name's length are written as zeros.
void EncodeCategoryTable(const CategoryTable& table, std::uint8_t* record);

// Reads the category file's record under the data lock (nothing of it is used, but a file too short
// or not writable stops the run), or creates the default file there. The listing is renewed under
// the lock.
void LoadCategories(const platform::Platform& platform, gamedata::DirectoryListing& listing);

}  // namespace rankwell::toplist

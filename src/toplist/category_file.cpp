#include "toplist/category_file.h"

#include <algorithm>

#include "gamedata/data_lock.h"
#include "gamedata/file_lookup.h"
#include "gamedata/file_replacement.h"
#include "gamedata/record_file.h"

namespace rankwell::toplist {
namespace {

using gamedata::DataLock;
using gamedata::EncodeCounted;
using gamedata::FilePresent;
using gamedata::FileReplacement;
using gamedata::kCategoryCount;
using gamedata::kCategoryFile;
using gamedata::kCategoryNameCapacity;
using gamedata::kCategoryNameFieldSize;
using gamedata::kCategoryRecordSize;
using gamedata::kCategoryValueAOffset;
using gamedata::kCategoryValueBOffset;
using gamedata::kCategoryValueCOffset;
using gamedata::kCategoryValueDOffset;
using gamedata::RecordFile;

void SaveCategories(const platform::Platform& platform, gamedata::DirectoryListing& listing,
                    const CategoryTable& table) {
  std::array<std::uint8_t, kCategoryRecordSize> record{};
  EncodeCategoryTable(table, record.data());
  FileReplacement replacement(platform.files, listing, kCategoryFile, platform.breaks);
  replacement.Append(record.data(), record.size());
  replacement.Commit();
}

}  // namespace

CategoryTable DefaultCategoryTable() {
  CategoryTable table;
  // Only index 0 gets a name; the others stay empty strings, though the fills below give their
  // values to every category.
  table.names[0] = "General Knowledge Category";
  table.value_a.fill(25);
  table.value_b.fill(10);
  table.value_c.fill(5);
  table.value_d.fill(3);
  return table;
}

void EncodeCategoryTable(const CategoryTable& table, std::uint8_t* record) {
  // Clearing the whole record first makes any byte that the steps below leave alone a zero,
  // whatever the caller's buffer held.
  std::fill(record, record + kCategoryRecordSize, std::uint8_t{0});
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    EncodeCounted(table.names[k], kCategoryNameCapacity, record + k * kCategoryNameFieldSize);
  }
  // The values are stored by kind, not by category: category index k has its first value at
  // kCategoryValueAOffset + k.
  std::copy(table.value_a.begin(), table.value_a.end(), record + kCategoryValueAOffset);
  std::copy(table.value_b.begin(), table.value_b.end(), record + kCategoryValueBOffset);
  std::copy(table.value_c.begin(), table.value_c.end(), record + kCategoryValueCOffset);
  std::copy(table.value_d.begin(), table.value_d.end(), record + kCategoryValueDOffset);
}

void LoadCategories(const platform::Platform& platform, gamedata::DirectoryListing& listing) {
  // The presence test belongs inside the lock: the game makes, empties and rewrites the file under
  // it, so a listing from before the lock was ours may miss a file that is there now, and the
  // defaults would take the place of the game's categories.
  DataLock lock(platform);
  listing.Renew();
  if (FilePresent(platform.files, listing, kCategoryFile)) {
    std::array<std::uint8_t, kCategoryRecordSize> record{};
    // The game on another machine may hold it open for a moment, as it may the list.
    RecordFile file =
        RecordFile::OpenExisting(platform.files, listing, kCategoryFile, &platform.breaks);
    file.Read(0, 1, record.data());
    file.Close();
  } else {
    SaveCategories(platform, listing, DefaultCategoryTable());
  }
  lock.Release();
}

}  // namespace rankwell::toplist

/*
 * Loads the category table from its one-record file, or creates the file with default values when
 * there is none. LoadCategories works under the data lock from the presence test to the last
 * write, and the encoder and decoder turn the table into the fixed record and back. The record
 * holds the names first, each a length byte and a field of fixed size, then four columns with one
 * byte per category.
 */
#include "gamedata/category_file.h"

#include <algorithm>

#include "gamedata/data_lock.h"
#include "gamedata/record_file.h"

namespace rankwell::gamedata {
namespace {

constexpr std::size_t kNameFieldSize = kCategoryNameCapacity + 1;
constexpr std::size_t kValueAOffset = kCategoryCount * kNameFieldSize;  // 806
constexpr std::size_t kValueBOffset = kValueAOffset + kCategoryCount;
constexpr std::size_t kValueCOffset = kValueBOffset + kCategoryCount;
constexpr std::size_t kValueDOffset = kValueCOffset + kCategoryCount;
// The columns must end exactly where the record does, so a change of count or capacity that upsets
// the layout stops the build.
static_assert(kValueDOffset + kCategoryCount == kCategoryRecordSize);
static_assert(kCategoryFile.record_size == kCategoryRecordSize);

// Expects the caller to hold the data lock, as LoadCategories does.
void SaveCategories(platform::FileSystem& files, const CategoryTable& table) {
  std::array<std::uint8_t, kCategoryRecordSize> record{};
  EncodeCategoryTable(table, record.data());
  FileReplacement replacement(files, kCategoryFile);
  replacement.Append(record.data(), record.size());
  replacement.Commit();
}

}  // namespace

CategoryTable DefaultCategoryTable() {
  CategoryTable table;
  // The other names stay empty, while the values below are set for every category, named or not.
  table.names[0] = "General Knowledge Category";
  table.value_a.fill(25);
  table.value_b.fill(10);
  table.value_c.fill(5);
  table.value_d.fill(3);
  return table;
}

void EncodeCategoryTable(const CategoryTable& table, std::uint8_t* record) {
  // Zeros the rest of each name field too, which would otherwise keep what the caller's buffer
  // held.
  std::fill(record, record + kCategoryRecordSize, std::uint8_t{0});
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    const std::string& name = table.names[k];
    // A longer name is cut to the capacity. "Art" is stored as the byte 3, its three characters
    // and then zeros.
    const std::size_t length = std::min(name.size(), kCategoryNameCapacity);
    std::uint8_t* field = record + k * kNameFieldSize;
    field[0] = static_cast<std::uint8_t>(length);
    std::copy_n(name.begin(), length, field + 1);
  }
  std::copy(table.value_a.begin(), table.value_a.end(), record + kValueAOffset);
  std::copy(table.value_b.begin(), table.value_b.end(), record + kValueBOffset);
  std::copy(table.value_c.begin(), table.value_c.end(), record + kValueCOffset);
  std::copy(table.value_d.begin(), table.value_d.end(), record + kValueDOffset);
}

CategoryTable DecodeCategoryTable(const std::uint8_t* record) {
  CategoryTable table;
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    const std::uint8_t* field = record + k * kNameFieldSize;
    // The length byte comes from the file and may be as high as 255; the limit keeps the read
    // inside this name's field. Bytes after the length are ignored.
    const std::size_t length = std::min<std::size_t>(field[0], kCategoryNameCapacity);
    table.names[k].assign(reinterpret_cast<const char*>(field + 1), length);
  }
  std::copy_n(record + kValueAOffset, kCategoryCount, table.value_a.begin());
  std::copy_n(record + kValueBOffset, kCategoryCount, table.value_b.begin());
  std::copy_n(record + kValueCOffset, kCategoryCount, table.value_c.begin());
  std::copy_n(record + kValueDOffset, kCategoryCount, table.value_d.begin());
  return table;
}

CategoryTable LoadCategories(const platform::Platform& platform) {
  // The presence test belongs inside the lock: the game empties and rewrites the file under it.
  DataLock lock(platform);
  CategoryTable table;
  if (FilePresent(platform.files, kCategoryFile)) {
    std::array<std::uint8_t, kCategoryRecordSize> record{};
    RecordFile file = RecordFile::OpenExisting(platform.files, kCategoryFile);
    file.Read(0, 1, record.data());
    file.Close();
    table = DecodeCategoryTable(record.data());
  } else {
    table = DefaultCategoryTable();
    // The defaults are written as well as returned, so the next load finds a file.
    SaveCategories(platform.files, table);
  }
  lock.Release();
  return table;
}

}  // namespace rankwell::gamedata

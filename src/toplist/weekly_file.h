// The week's list, WEEKLY.DAT, which the game shows: one 239-byte entry per listed user, the
// best first, no header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/file_replacement.h"
#include "gamedata/record_file.h"
#include "platform/break_watch.h"
#include "platform/file_system.h"
#include "toplist/top_table.h"

namespace rankwell::toplist {

// Filled by field name, never by position in braces: TopRow holds the same two sums the other way
// round.
struct WeeklyEntry {
  std::string name;  // at most gamedata::kWeeklyNameCapacity bytes
  std::uint32_t week_asked = 0;
  std::uint32_t week_answered = 0;
};

// `record` holds gamedata::kWeeklyEntrySize bytes. A longer name is cut to the capacity; the bytes
// past the name and the reserved tail are zeros.
void EncodeWeeklyEntry(const WeeklyEntry& entry, std::uint8_t* record);
// A length byte above the capacity is read as the capacity.
WeeklyEntry DecodeWeeklyEntry(const std::uint8_t* record);

// The new list, written beside the previous one and put in its place only once it is complete
// and on disk. Made before its entries are written: a list that cannot be replaced, or a break,
// stops the run before the run says that the list is being written.
class WeeklyFileWriter {
 public:
  WeeklyFileWriter(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                   platform::BreakWatch& breaks);
  // Once: the ranked rows, with the names the scan kept.
  void Write(const TopTable& rows);

 private:
  platform::BreakWatch& breaks_;
  gamedata::FileReplacement list_;
};

// The same in one step, where nothing is said between the two.
void WriteWeeklyFile(platform::FileSystem& files, gamedata::DirectoryListing& listing,
                     platform::BreakWatch& breaks, const TopTable& rows);

}  // namespace rankwell::toplist

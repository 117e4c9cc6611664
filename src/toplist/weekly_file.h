// The week's list, WEEKLY.DAT, which the game shows: one 239-byte entry per listed user, the
// best first, no header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gamedata/directory_listing.h"
#include "gamedata/file_layouts.h"
#include "gamedata/record_file.h"
#include "platform/platform.h"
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

// Writes the ranked rows, with the names the scan kept, as the new list, and puts it in place of
// the previous list only once it is complete and on disk.
void WriteWeeklyFile(const platform::Platform& platform, gamedata::DirectoryListing& listing,
                     const TopTable& rows);

}  // namespace rankwell::toplist

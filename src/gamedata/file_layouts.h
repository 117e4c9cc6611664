// The game's files as they lie on disk: their names, record sizes, where each field stands, and
// the counted strings in which the game keeps names. Whatever reads or writes a game file, the
// tool or the viewer, takes the layout from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gamedata/run_error.h"

namespace rankwell::gamedata {

struct GameFile {
  const char* name;  // the spelling a new file gets
  GameFileId id;
  std::size_t record_size;
  // One of the tool's own files, which it never reads or writes through a symbolic link, whoever
  // made it (gamedata/own_file.h); a link to one of the game's files is followed by the link rule
  // (gamedata/file_lookup.h), so that a list may lie in a web directory.
  bool tools_own = false;
};

// Quizet.Cfg, the settings: one record, of which the tool reads the threshold alone.
inline constexpr std::size_t kSettingsRecordSize = 236;
inline constexpr std::size_t kMinQuestionsOffset = 36;  // 16 bits

// Quizet.usr, the users: a counted name (read as its length byte says, up to 255 characters),
// then the game's own fields, then two arrays of seven 16-bit day counts, the oldest day first.
inline constexpr std::size_t kUserRecordSize = 485;
inline constexpr std::size_t kUserNameOffset = 0;
inline constexpr std::size_t kDaysInWindow = 7;
inline constexpr std::size_t kDayAskedOffset = 285;
inline constexpr std::size_t kDayAnsweredOffset = kDayAskedOffset + 2 * kDaysInWindow;  // 299
// Both day arrays, which lie side by side.
inline constexpr std::size_t kDayBytes = 4 * kDaysInWindow;
static_assert(kDayAskedOffset + kDayBytes <= kUserRecordSize);

// WEEKLY.DAT, the week's list: per entry a counted name, the week's asked and answered sums as
// 32-bit counts, and a reserved tail of zeros.
inline constexpr std::size_t kWeeklyEntrySize = 239;
inline constexpr std::size_t kWeeklyNameOffset = 0;
inline constexpr std::size_t kWeeklyNameCapacity = 30;
inline constexpr std::size_t kWeekAskedOffset = 31;
inline constexpr std::size_t kWeekAnsweredOffset = 35;

// Quizet.DAT, the categories: one record of 26 counted names, then four arrays of one byte per
// category.
inline constexpr std::size_t kCategoryCount = 26;
inline constexpr std::size_t kCategoryNameCapacity = 30;
inline constexpr std::size_t kCategoryNameFieldSize = kCategoryNameCapacity + 1;
inline constexpr std::size_t kCategoryValueAOffset = kCategoryCount * kCategoryNameFieldSize;
inline constexpr std::size_t kCategoryValueBOffset = kCategoryValueAOffset + kCategoryCount;
inline constexpr std::size_t kCategoryValueCOffset = kCategoryValueBOffset + kCategoryCount;
inline constexpr std::size_t kCategoryValueDOffset = kCategoryValueCOffset + kCategoryCount;
inline constexpr std::size_t kCategoryRecordSize = kCategoryValueDOffset + kCategoryCount;
static_assert(kCategoryRecordSize == 910);

inline constexpr GameFile kSettingsFile{"Quizet.Cfg", GameFileId::kSettings, kSettingsRecordSize};
inline constexpr GameFile kUserFile{"Quizet.usr", GameFileId::kUsers, kUserRecordSize};
inline constexpr GameFile kWeeklyFile{"WEEKLY.DAT", GameFileId::kWeekly, kWeeklyEntrySize};
inline constexpr GameFile kCategoryFile{"Quizet.DAT", GameFileId::kCategories, kCategoryRecordSize};
// Main.Tmp, the data lock: a record file into which nothing is ever written.
inline constexpr GameFile kLockFile{"Main.Tmp", GameFileId::kLock, 128};
// RANKWELL.JNL, the tool's own record of a roll in progress, read and written byte by byte; its
// layout is toplist/roll_journal's.
inline constexpr GameFile kJournalFile{"RANKWELL.JNL", GameFileId::kJournal, 1, true};
// RANKWELL.DAY, the tool's own record of the last completed roll, its sequence number and the
// moment its run began; its layout is toplist/roll_record's.
inline constexpr GameFile kRollRecordFile{"RANKWELL.DAY", GameFileId::kRollRecord, 1, true};
// RANKWELL.WIT, the tool's own second witness of its rolls: the last ones, and a roll under way;
// written in place, its layout is toplist/roll_witness's.
inline constexpr GameFile kWitnessFile{"RANKWELL.WIT", GameFileId::kWitness, 1, true};
// RANKWELL.PLC, the tool's own note of the places on the last lists, for the viewer's movement;
// put in place whole, its layout is toplist/kept_places's.
inline constexpr GameFile kPlacesFile{"RANKWELL.PLC", GameFileId::kPlaces, 1, true};

// Every file of the tool's own in the game directory (the working file RANKWELL.TMP aside, which
// file_replacement keeps): a run looks at each before it changes anything (CheckOwnFileEntries).
inline constexpr const GameFile* kToolsOwnFiles[] = {&kRollRecordFile, &kJournalFile, &kWitnessFile,
                                                     &kPlacesFile};

// The game file of a code, for whatever knows a file by its code alone (the words of a failed
// run); nothing for the codes of no file (kNone, kDirectory). Every file that has a code is here,
// so that walking the codes walks every name the tool reads or makes.
const GameFile* GameFileOf(GameFileId id);

// A counted string: a length byte, then the characters. A field of capacity N takes N + 1 bytes.

// The length byte as stored, which a damaged field may have above its capacity.
inline std::size_t CountedLength(const std::uint8_t* field) {
  return field[0];
}

// As many characters as the length byte says, however many that is.
inline std::string_view CountedChars(const std::uint8_t* field) {
  return {reinterpret_cast<const char*>(field + 1), CountedLength(field)};
}

// A length byte above `capacity` is read as the capacity.
std::string DecodeCounted(const std::uint8_t* field, std::size_t capacity);

// A longer text is cut to `capacity`; the character bytes past the text are zeros.
void EncodeCounted(std::string_view text, std::size_t capacity, std::uint8_t* field);

}  // namespace rankwell::gamedata

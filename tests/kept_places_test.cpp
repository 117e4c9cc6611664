// RANKWELL.PLC, the places of the last lists: its bytes (everything kept comes back; every kind of
// damage, a cut, a foreign file, contents no run writes, reads as damaged), how a new list joins
// the kept ones, and the file in the game directory (a link or anything but a file refused).
#include "toplist/kept_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/directory_listing.h"
#include "gamedata/little_endian.h"
#include "gamedata/run_error.h"
#include "io/crc32.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "support/expect_run_error.h"
#include "support/game_records.h"
#include "support/in_memory_run.h"
#include "support/memory_file_system.h"
#include "view/directory_check.h"
#include "view/kept_lists.h"

namespace rankwell::testing {
namespace {

using toplist::KeptList;
using toplist::KeptPlace;
using toplist::StoredPlaces;

KeptList ListOf(int days_before, std::uint32_t check, std::uint64_t roll,
                std::vector<KeptPlace> places, bool follows = false) {
  KeptList list;
  list.made = DaysAfter(kTestNow, -days_before);
  list.list_check = check;
  list.roll = roll;
  list.follows_previous = follows;
  list.places = std::move(places);
  return list;
}

const std::vector<KeptList> kSomeLists = {
    ListOf(0, 0xCAFEF00D, 12, {{4, "Ann"}, {0, "Bob"}, {70000000000ULL, std::string(30, 'z')}},
           true),
    ListOf(1, 0x00000001, 0, {}),
    ListOf(2, 0xFFFFFFFF, 11, {{0, ""}, {1, "Ann"}}),
};

// The check value put right after a change to the bytes before it.
Bytes Resealed(Bytes file) {
  const std::size_t checked = file.size() - 4;
  gamedata::StoreU32(io::Crc32(0, file.data(), checked), file.data() + checked);
  return file;
}

StoredPlaces Decoded(const Bytes& file) {
  return toplist::DecodePlaces(file.data(), file.size());
}

TEST(PlacesFile, HoldsEveryListAsKept) {
  for (const std::vector<KeptList>& lists : {std::vector<KeptList>{}, kSomeLists}) {
    const Bytes bytes = toplist::EncodePlaces(lists);
    const StoredPlaces stored = Decoded(bytes);
    ASSERT_EQ(stored.state, StoredPlaces::State::kPresent);
    EXPECT_EQ(stored.lists, lists);
  }
  // The layout, field by field, for the first list: a reader elsewhere depends on it.
  const Bytes bytes = toplist::EncodePlaces(kSomeLists);
  EXPECT_EQ(Head(bytes, 8), Bytes({'R', 'W', 'P', 'L', 1, 0, 3, 0}));
  EXPECT_EQ(bytes.size(), 8 + 3 * 22 + 5 * 39 + 4u);
  EXPECT_EQ(gamedata::LoadU32(bytes.data() + 8 + 7), 0xCAFEF00Du);
  EXPECT_EQ(bytes[8 + 11], 1);
  EXPECT_EQ(gamedata::LoadU64(bytes.data() + 8 + 12), 12u);
  EXPECT_EQ(gamedata::LoadU16(bytes.data() + 8 + 20), 3u);
  EXPECT_EQ(gamedata::LoadU64(bytes.data() + 30), 4u);
  EXPECT_EQ(Bytes(bytes.begin() + 38, bytes.begin() + 42), Bytes({3, 'A', 'n', 'n'}));
}

// The largest file a run can write: eight lists of 8000 places, every name 30 characters long.
TEST(PlacesFile, TheWorstCaseIsBoundedAndReadsBack) {
  std::vector<KeptList> lists;
  for (std::size_t k = 0; k < toplist::kKeptLists + 2; ++k) {
    std::vector<KeptPlace> places;
    for (std::size_t p = 0; p < toplist::kListCapacity + 5; ++p) {
      places.push_back({p * 7 + k, std::string(30, static_cast<char>('a' + p % 26))});
    }
    lists.push_back(ListOf(static_cast<int>(k), static_cast<std::uint32_t>(k), k, places));
  }
  const Bytes bytes = toplist::EncodePlaces(lists);
  EXPECT_EQ(bytes.size(), toplist::MaxPlacesFileSize());
  EXPECT_EQ(bytes.size(), 2496188u);
  const StoredPlaces stored = Decoded(bytes);
  ASSERT_EQ(stored.state, StoredPlaces::State::kPresent);
  ASSERT_EQ(stored.lists.size(), toplist::kKeptLists) << "the newest eight, the rest dropped";
  for (std::size_t k = 0; k < toplist::kKeptLists; ++k) {
    ASSERT_EQ(stored.lists[k].places.size(), toplist::kListCapacity);
    EXPECT_EQ(stored.lists[k].list_check, k);
    EXPECT_EQ(stored.lists[k].places.back(), lists[k].places[toplist::kListCapacity - 1]);
  }
}

TEST(PlacesFile, AnyDamageReadsAsDamaged) {
  const Bytes good = toplist::EncodePlaces(kSomeLists);
  const std::size_t first_list = 8;
  const std::size_t first_place = first_list + 22;
  const std::size_t second_list = first_place + 3 * 39;
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const auto sealed = [&](std::size_t at, std::uint8_t value) {
    return Resealed(changed(at, value));
  };
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"empty", {}},
      {"a header alone", Head(good, 8)},
      {"cut short by a byte", Head(good, good.size() - 1)},
      {"cut at a list's end, resealed", Resealed(Concat({Head(good, second_list), Bytes(4, 0)}))},
      {"a byte more, resealed", Resealed(Concat({good, Bytes(1, 0)}))},
      {"a bit flipped", changed(first_place + 9, good[first_place + 9] ^ 0x01)},
      {"the check value wrong", changed(good.size() - 1, good.back() ^ 0x80)},
      {"zeros", Bytes(good.size(), 0)},
      {"a foreign magic", sealed(0, 'X')},
      {"another version", sealed(4, 2)},
      {"nine lists", sealed(6, 9)},
      {"more lists than it holds", sealed(6, 4)},
      {"fewer lists than it holds", sealed(6, 2)},
      {"a month 13", sealed(first_list + 2, 13)},
      {"follows_previous neither 0 nor 1", sealed(first_list + 11, 2)},
      {"more places than the list holds", sealed(first_list + 20, 4)},
      {"8001 places",
       [&] {
         Bytes bytes = good;
         gamedata::StoreU16(8001, bytes.data() + first_list + 20);
         return Resealed(bytes);
       }()},
      {"a name longer than a list's", sealed(first_place + 8, 31)},
      {"bytes past a name", sealed(first_place + 8 + 1 + 3, 'x')},
      {"one record twice",
       [&] {
         Bytes bytes = good;
         gamedata::StoreU64(0, bytes.data() + first_place);  // Ann as record 0, as Bob is
         return Resealed(bytes);
       }()},
      {"larger than any run writes",
       [&] {
         Bytes bytes(toplist::MaxPlacesFileSize() + 1, 0);
         std::copy(good.begin(), good.begin() + 8, bytes.begin());
         return Resealed(bytes);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StoredPlaces stored = Decoded(c.file);
    EXPECT_EQ(stored.state, StoredPlaces::State::kDamaged);
    EXPECT_TRUE(stored.lists.empty());
  }
}

// How a new list joins the kept ones: it follows the newest only where it replaced that very
// list in WEEKLY.DAT, and takes its place where no roll came between them (the newest was made
// again, or its run's roll never came), keeping its own roll, or none.
TEST(PlacesFile, ANewListFollowsTheNewestOnlyWhereItReplacedIt) {
  const KeptList newest = ListOf(1, 0xA1, 20, {{1, "Ann"}}, true);
  const KeptList older = ListOf(2, 0xB2, 19, {{1, "Ann"}});
  StoredPlaces kept{StoredPlaces::State::kPresent, {newest, older}};
  const StoredPlaces made_again{StoredPlaces::State::kPresent,
                                {ListOf(1, 0xA1, 0, {{1, "Ann"}}, true), older}};
  const StoredPlaces damaged{StoredPlaces::State::kDamaged, {}};
  const StoredPlaces absent{};
  struct Case {
    const char* name;
    const StoredPlaces* stored;
    std::uint64_t roll;
    std::optional<std::uint32_t> replaced;
    std::vector<std::uint32_t> checks;  // of the lists afterwards, newest first
    std::vector<bool> follows;
    std::uint64_t awaited = 0;  // for a list made again: the roll after the last one made
  };
  const Case cases[] = {
      {"the next roll, over the newest", &kept, 21, 0xA1, {0xC3, 0xA1, 0xB2}, {true, true, false}},
      {"AGAIN over the newest", &kept, 0, 0xA1, {0xC3, 0xA1, 0xB2}, {true, true, false}},
      {"over a list not kept", &kept, 21, 0xEE, {0xC3, 0xA1, 0xB2}, {false, true, false}},
      {"over no list", &kept, 21, std::nullopt, {0xC3, 0xA1, 0xB2}, {false, true, false}},
      {"over an older kept list", &kept, 21, 0xB2, {0xC3, 0xA1, 0xB2}, {false, true, false}},
      {"the same roll again, over its list", &kept, 20, 0xA1, {0xC3, 0xB2}, {true, false}},
      {"the same roll again, over another list",
       &kept,
       20,
       0xEE,
       {0xC3, 0xA1, 0xB2},
       {false, true, false}},
      {"with nothing kept", &absent, 21, 0xA1, {0xC3}, {false}},
      {"over a damaged file", &damaged, 21, 0xA1, {0xC3}, {false}},
      {"AGAIN after the newest's roll",
       &kept,
       0,
       0xA1,
       {0xC3, 0xA1, 0xB2},
       {true, true, false},
       21},
      {"AGAIN while the newest's roll is awaited", &kept, 0, 0xA1, {0xC3, 0xB2}, {true, false}, 20},
      {"the next roll, over a list made again", &made_again, 21, 0xA1, {0xC3, 0xB2}, {true, false}},
      {"AGAIN, over a list made again", &made_again, 0, 0xA1, {0xC3, 0xB2}, {true, false}, 21},
      {"the next roll, over a list made again no longer in place",
       &made_again,
       21,
       0xEE,
       {0xC3, 0xA1, 0xB2},
       {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<KeptList> after = toplist::ListsAfter(
        *c.stored, ListOf(0, 0xC3, c.roll, {{2, "Bob"}}), c.replaced, c.awaited);
    std::vector<std::uint32_t> checks;
    std::vector<bool> follows;
    for (const KeptList& list : after) {
      checks.push_back(list.list_check);
      follows.push_back(list.follows_previous);
    }
    EXPECT_EQ(checks, c.checks);
    EXPECT_EQ(follows, c.follows);
    EXPECT_EQ(after.front().places, std::vector<KeptPlace>({{2, "Bob"}}));
    // A list made again is kept as one, whose week is its own run's, never a planned roll's.
    EXPECT_EQ(after.front().roll, c.roll);
  }

  // At most eight: the oldest goes.
  StoredPlaces full{StoredPlaces::State::kPresent, {}};
  for (std::uint32_t k = 0; k < toplist::kKeptLists; ++k) full.lists.push_back(ListOf(1, k, 1, {}));
  const std::vector<KeptList> after = toplist::ListsAfter(full, ListOf(0, 99, 2, {}), 0u);
  ASSERT_EQ(after.size(), toplist::kKeptLists);
  EXPECT_EQ(after.front().list_check, 99u);
  EXPECT_TRUE(after.front().follows_previous);
  EXPECT_EQ(after.back().list_check, toplist::kKeptLists - 2);
}

// In the game directory: found in any letter case; a link (followed or not, wherever it leads) or
// anything but a regular file is refused as at the tool's other files, and nothing behind it read.
TEST(PlacesFile, InTheDirectory) {
  const Bytes good = toplist::EncodePlaces(kSomeLists);
  MemoryFileSystem files;
  gamedata::DirectoryListing listing;
  EXPECT_EQ(toplist::ReadPlaces(files, listing).state, StoredPlaces::State::kAbsent);
  EXPECT_EQ(view::KeptLists(files).state, StoredPlaces::State::kAbsent);

  files.AddFile("rankwell.plc", good);
  gamedata::DirectoryListing fresh;
  StoredPlaces stored = toplist::ReadPlaces(files, fresh);
  EXPECT_EQ(stored.state, StoredPlaces::State::kPresent);
  EXPECT_EQ(stored.lists, kSomeLists);
  EXPECT_EQ(view::KeptLists(files).lists, kSomeLists);

  files.Delete("rankwell.plc");
  files.AddFile("outside", good);
  files.AddSymlink("RANKWELL.PLC", "outside", 0);
  gamedata::DirectoryListing linked;
  ExpectRunError([&] { toplist::ReadPlaces(files, linked); }, 5,
                 gamedata::FileOperation::kOwnFileLink, gamedata::GameFileId::kPlaces);
  EXPECT_EQ(view::KeptLists(files).state, StoredPlaces::State::kAbsent)
      << "the viewer neither follows it";

  files.Delete("RANKWELL.PLC");
  files.AddDirectory("Rankwell.Plc");
  gamedata::DirectoryListing directory;
  ExpectRunError([&] { toplist::ReadPlaces(files, directory); }, 5,
                 gamedata::FileOperation::kOwnFileNotAFile, gamedata::GameFileId::kPlaces);
  EXPECT_EQ(view::KeptLists(files).state, StoredPlaces::State::kAbsent);
}

// What `rankwell-view check` finds, each finding as "error|other problem", with `fail` asked before
// each call its file system makes.
std::vector<std::string> CheckFindings(
    MemoryFileSystem& memory, std::function<platform::Status(const std::string&)> fail = {}) {
  auto faulty = std::make_unique<FaultyFileSystem>(memory);
  faulty->before_call = std::move(fail);
  platform::ReadOnlyFileSystem files(std::move(faulty));
  const std::unique_ptr<platform::TextEncoding> encoding = platform::OpenPcTextEncoding();
  const std::vector<view::Finding> findings =
      view::CheckGameDirectory(files, *encoding, "/srv/quizet");
  std::vector<std::string> lines;
  for (const view::Finding& finding : findings) {
    lines.push_back(std::string(finding.severity == view::Severity::kError ? "error " : "other ") +
                    finding.problem);
  }
  return lines;
}

// The check looks at the places as at the tool's other files: an entry in the way stops a run,
// an error as there; a file that is damaged or cannot be read is one note, since a run goes on
// beside it and the next list makes it anew.
TEST(PlacesFile, CheckSaysWhatIsWrongWithThemInOneNote) {
  MemoryFileSystem game;
  game.AddFile("Quizet.usr", UserFile({{"Ann", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}}));
  game.AddFile("Quizet.DAT", DefaultCategoryFile());
  ASSERT_EQ(RunInMemory(game, {}).status, 0);
  const Bytes good = game.Snapshot().at("RANKWELL.PLC");
  const std::vector<std::string> clean = CheckFindings(game);
  for (const std::string& line : clean) {
    EXPECT_EQ(line.find("places"), std::string::npos) << line;
  }
  Bytes flipped = good;
  flipped[20] ^= 0x01;
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> put;
    std::function<platform::Status(const std::string&)> fail;
    std::string finding;  // besides those of the clean directory; empty for none
  };
  const auto read_fails = [](const std::string& call) {
    return call.rfind("read RANKWELL.PLC", 0) == 0
               ? platform::Status(platform::ErrorKind::kDeviceError)
               : platform::Status();
  };
  const Case cases[] = {
      {"whole", [](MemoryFileSystem&) {}, {}, ""},
      {"missing", [](MemoryFileSystem& files) { files.Delete("RANKWELL.PLC"); }, {}, ""},
      {"a bit flipped",
       [&](MemoryFileSystem& files) { files.AddFile("RANKWELL.PLC", flipped); },
       {},
       "other places-damaged"},
      {"cut short",
       [&](MemoryFileSystem& files) { files.AddFile("RANKWELL.PLC", Head(good, 30)); },
       {},
       "other places-damaged"},
      {"empty",
       [](MemoryFileSystem& files) { files.AddFile("RANKWELL.PLC", {}); },
       {},
       "other places-damaged"},
      {"unreadable", [](MemoryFileSystem&) {}, read_fails, "other places-unreadable"},
      {"a link",
       [&](MemoryFileSystem& files) {
         files.Delete("RANKWELL.PLC");
         files.AddFile("elsewhere", good);
         files.AddSymlink("RANKWELL.PLC", "elsewhere", 0);
       },
       {},
       "error places-link"},
      {"a directory",
       [](MemoryFileSystem& files) {
         files.Delete("RANKWELL.PLC");
         files.AddDirectory("rankwell.plc");
       },
       {},
       "error places-not-a-file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    for (const auto& [name, bytes] : game.Snapshot()) files.AddFile(name, bytes);
    c.put(files);
    std::vector<std::string> expected = clean;
    if (!c.finding.empty()) expected.push_back(c.finding);
    std::vector<std::string> found = CheckFindings(files, c.fail);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
}  // namespace rankwell::testing

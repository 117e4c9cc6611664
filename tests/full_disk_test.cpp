// A real full disk: the binary runs under a file-size limit (as `ulimit -f` sets it), so that the
// kernel itself cuts a write short and then refuses it. The run must end with 101 and leave every
// file whole. And a disk that is really full (a small tmpfs) under a sparse user file: the roll
// writes only what changes, so the holes stay holes and the run completes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/expect_entries.h"
#include "support/game_dir.h"
#include "support/invariants.h"

namespace rankwell::testing {
namespace {

constexpr std::size_t kUsers = 200;

// Every user qualifies, so the list (200 x 239 bytes) is far larger than a small limit; users
// with an even number answer more, so the list is not in file order.
Bytes AllQualifying() {
  std::vector<UserSpec> users;
  for (std::size_t k = 0; k < kUsers; ++k) {
    const auto extra = static_cast<std::uint16_t>(k % 2 == 0 ? 5 : 1);
    users.push_back(
        {"player" + std::to_string(k), {10, 10, 10, 10, 10, 10, 10}, {5, 5, 5, 5, 5, 5, extra}});
  }
  return UserFile(users);
}

// Only the first user qualifies: the list is one entry.
Bytes OneQualifying() {
  std::vector<UserSpec> users;
  for (std::size_t k = 0; k < kUsers; ++k) {
    const auto day = static_cast<std::uint16_t>(k == 0 ? 9 : 1);
    users.push_back(
        {"player" + std::to_string(k), {9, 9, 9, 9, 9, 9, 9}, {day, day, day, day, day, day, day}});
  }
  return UserFile(users);
}

Bytes OwnCategories() {
  Bytes record = DefaultCategoryFile();
  record[1] = 'g';  // "general Knowledge Category": the game's, not the default
  return record;
}

struct FullDiskCase {
  const char* name;
  bool all_qualify;
  bool with_categories;
  std::uint64_t limit;
  std::string console_after_banner;
  bool new_list;
  // The run stopped in its roll before it committed the journal, which it leaves incomplete to
  // say that no window has moved.
  bool incomplete_journal;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
  *out << c.name;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, EndsWith101AndKeepsEveryFileWhole) {
  const FullDiskCase& c = GetParam();
  TempDir dir;
  const Bytes users = c.all_qualify ? AllQualifying() : OneQualifying();
  const Bytes previous_list = WeeklyEntryRecord("Last week", 100, 99);
  dir.Write("Quizet.Cfg", SettingsRecord(30));
  dir.Write("Quizet.usr", users);
  dir.Write("WEEKLY.DAT", previous_list);
  if (c.with_categories) dir.Write("Quizet.DAT", OwnCategories());
  const DirectorySnapshot before = dir.Snapshot();

  RunOptions options;
  options.file_size_limit = c.limit;
  const RunResult result = RunRankwell(dir.path(), {}, options);

  EXPECT_EQ(result.exit_status, 101);
  EXPECT_EQ(result.output, BannerLines(30) + c.console_after_banner);
  ExpectNoConsoleErrors(result);
  EXPECT_NE(result.error_output.find(": no space left ("), std::string::npos)
      << result.error_output;
  const auto problems = CheckInvariants(before, dir.Snapshot(), {},
                                        {result.exit_status, result.signal, result.output, false});
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);

  // Every byte, as the case says it must be: no window has moved.
  Entries expected = {
      {"Quizet.Cfg", SettingsRecord(30)},
      {"Quizet.usr", users},
      {"WEEKLY.DAT", c.new_list ? WeeklyEntryRecord("player0", 63, 63) : previous_list}};
  if (c.with_categories) expected["Quizet.DAT"] = OwnCategories();
  if (c.incomplete_journal) {
    ASSERT_TRUE(dir.Exists("RANKWELL.JNL"));
    const Bytes journal = dir.Read("RANKWELL.JNL");
    EXPECT_EQ(ReferenceRecovery(journal, users, std::nullopt).outcome,
              ReferenceRecoveryResult::kDamaged);
    expected["RANKWELL.JNL"] = journal;
  }
  ExpectEntries(dir, expected);

  // Once the limit is lifted, the run the README names next (the day's run again) completes and
  // rolls every record once.
  const RunResult next = RunRankwell(dir.path(), {});
  EXPECT_EQ(next.exit_status, 0) << next.output;
  EXPECT_EQ(dir.Read("Quizet.usr"), RolledUserFile(users));
  EXPECT_FALSE(dir.Exists("RANKWELL.JNL"));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FullDisk,
    ::testing::Values(
        FullDiskCase{"NoRoomForTheList", true, true, 20000,
                     ScanLines(200) + "Writing data to file..Runtime error 101 at 0004:0003.\n",
                     false, false},
        FullDiskCase{"NoRoomForTheDefaultCategories", true, false, 500,
                     "Runtime error 101 at 0004:0004.\n", false, false},
        // The list fits, the user file does not: the limit shows before the roll begins, so no
        // window has moved (the list is today's, and a run once the limit is lifted rolls).
        FullDiskCase{"UserFileBeyondTheLimit", false, true, std::uint64_t{100} * 485,
                     ScanLines(1) + kListWritten + "Runtime error 101 at 0004:0002.\n", true,
                     true}),
    [](const ::testing::TestParamInfo<FullDiskCase>& param_info) {
      return std::string(param_info.param.name);
    });

// When the limit falls inside a record's day arrays, the kernel would write a block up to the
// limit; the record at the limit must not be left half rolled (its asked days moved on, its
// answered days not), and the next run must roll every record once.
TEST(FullDisk, RollStoppedInsideARecordLeavesNoTornRecord) {
  TempDir dir;
  std::vector<UserSpec> users;
  for (std::uint16_t k = 0; k < kUsers; ++k) {
    users.push_back({"player" + std::to_string(k),
                     {1, 2, 3, 4, 5, 6, 7},
                     {k, 1, 2, 3, 4, 5, 6}});  // every day different, so a half roll shows
  }
  dir.Write("Quizet.usr", UserFile(users));
  dir.Write("Quizet.DAT", OwnCategories());
  const DirectorySnapshot before = dir.Snapshot();
  RunOptions options;
  options.file_size_limit = std::uint64_t{100} * 485 + 290;
  const RunResult result = RunRankwell(dir.path(), {}, options);
  EXPECT_EQ(result.exit_status, 101);
  const auto problems = CheckInvariants(before, dir.Snapshot(), {},
                                        {result.exit_status, result.signal, result.output, false});
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  EXPECT_EQ(RunRankwell(dir.path(), {}).exit_status, 0);
  EXPECT_EQ(dir.Read("Quizet.usr"), RolledUserFile(UserFile(users)));
}

// A small file system of its own, mounted on a temporary directory. Needs the right to mount
// (root in CI); without it the test says so and skips. Not in a mount namespace of its own: one
// starts as a copy of every mount on the machine and keeps each file system in it alive while
// the test runs, so that another test's unmount (remount_test's, run beside this one) leaves its
// file system mounted in the copy with what was written to it still unwritten, and the image
// attached again shows a directory of empty files.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      reason_ = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  std::uint64_t FreeBytes() const {
    struct statvfs status {};
    ::statvfs(path().c_str(), &status);
    return std::uint64_t{status.f_bavail} * status.f_frsize;
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string reason_;
};

// Blocks of storage a file takes (512-byte units, as st_blocks counts them).
std::uint64_t BlocksOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_blocks);
}

TEST(FullDisk, ASparseUserFileKeepsItsHolesAndTheRunCompletes) {
  SmallDisk disk(std::size_t{2} << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no small file system to fill: " << disk.reason();

  // 40,000 users (19.4 MB), far more than the disk holds, of whom 161 played this week: the rest
  // of the file is holes. Rolling every block would need the whole 19.4 MB. The players come in
  // groups: two records 20 apart (close enough for one write, but with whole pages of holes
  // between them), then two neighbours. And record 371, whose day arrays begin 4 bytes before a
  // page boundary, played on its two oldest days only: the rest of it lies in a hole.
  constexpr std::uint64_t kRecords = 40000;
  constexpr std::uint64_t kGroup[] = {0, 20, 40, 41};
  const std::string users_path = disk / "Quizet.usr";
  Bytes expected_before(kRecords * 485, 0);
  {
    const int fd = ::open(users_path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kRecords * 485)), 0);
    for (std::uint64_t group = 0; group < kRecords; group += 1000) {
      for (const std::uint64_t offset : kGroup) {
        const std::uint64_t k = group + offset;
        const std::uint16_t answered = k == 0 ? 9 : 1;
        const Bytes record =
            UserRecord({"player" + std::to_string(k),
                        {9, 9, 9, 9, 9, 9, 9},
                        {answered, answered, answered, answered, answered, answered, answered}},
                       static_cast<std::uint8_t>(k));
        ASSERT_EQ(::pwrite(fd, record.data(), record.size(), static_cast<off_t>(k * 485)),
                  static_cast<ssize_t>(record.size()));
        std::copy(record.begin(), record.end(),
                  expected_before.begin() + static_cast<std::ptrdiff_t>(k * 485));
      }
    }
    constexpr std::size_t kBoundary = 180224;  // a page boundary inside record 371's day arrays
    const Bytes straddling = UserRecord({"player371", {5, 7, 0, 0, 0, 0, 0}, {}});
    const std::size_t head = kBoundary - 371 * 485;
    ASSERT_EQ(::pwrite(fd, straddling.data(), head, static_cast<off_t>(371 * 485)),
              static_cast<ssize_t>(head));
    std::copy_n(straddling.begin(), head,
                expected_before.begin() + static_cast<std::ptrdiff_t>(371 * 485));
    ASSERT_EQ(::close(fd), 0);
  }
  WriteFileBytes(disk / "Quizet.DAT", OwnCategories());
  const std::uint64_t user_blocks = BlocksOf(users_path);
  ASSERT_LT(user_blocks * 512, std::uint64_t{1} << 20) << "the user file is not sparse here";

  // Fill the disk up to what the journal, the list and its working file need (a few pages).
  {
    const std::uint64_t room = 64 * 1024;
    const std::uint64_t free_bytes = disk.FreeBytes();
    ASSERT_GT(free_bytes, room);
    const int fd = ::open((disk / "filler").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(free_bytes - room)), 0);
    ASSERT_EQ(::close(fd), 0);
    ASSERT_LE(disk.FreeBytes(), room);
  }

  const RunResult result = RunRankwell(disk.path(), {});
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(result.output, CompleteRun(30, 1));
  EXPECT_EQ(BlocksOf(users_path), user_blocks) << "holes of the user file were filled";
  EXPECT_TRUE(ReadFileBytes(users_path) == RolledUserFile(expected_before));
  EXPECT_EQ(ReadFileBytes(disk / "WEEKLY.DAT"), WeeklyEntryRecord("player0", 63, 63));
  struct stat status {};
  EXPECT_NE(::stat((disk / "RANKWELL.JNL").c_str(), &status), 0);
}

}  // namespace
}  // namespace rankwell::testing

// The Windows file system on real files, in a scratch directory whose path is not ASCII, so that
// every name goes through the wide API. Another program's open file is played by a handle the
// test opens itself without sharing.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which they need
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "gamedata/busy_retry.h"
#include "gamedata/file_lookup.h"
#include "gamedata/record_file.h"
#include "gamedata/run_error.h"
#include "platform/read_only_file_system.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_process.h"
#include "support/fake_clock.h"
#include "support/game_records.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"
#include "support/places_file.h"

namespace rankwell::testing {
namespace {

using namespace std::chrono_literals;
using platform::EntryInfo;
using platform::EntryKind;
using platform::ErrorKind;
using platform::File;
using platform::WindowsFileSystem;

// The tool's number for what a call gave.
int NumberOf(const platform::Status& status) {
  // Only the kind is used, so two Windows codes of the same kind cannot get different numbers
  // here.
  return gamedata::ErrorNumberFor(status.kind());
}

// Owns one fresh directory for the length of a test and removes it with all its contents. Its own
// reads and writes go through the standard library, so the file system under test is checked by
// independent means.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    // The process id separates test processes and the counter separates directories within one
    // process, which matters where a test holds two at once. The escapes are UTF-8 bytes and so
    // pass through u8path; a plain narrow path would be read in the active code page.
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            std::filesystem::u8path("rankwell-\xC3\xA4\xCF\x80-" +
                                    std::to_string(::GetCurrentProcessId()) + "-" +
                                    std::to_string(++counter));
    std::filesystem::create_directory(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    // Windows will not delete a file with the read-only attribute, which a file created with mode
    // 0444 carries, so attributes are reset before the removal. Only direct entries are visited,
    // not those in subdirectories.
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string utf8() const { return path_.u8string(); }
  std::filesystem::path operator/(const std::string& utf8_name) const {
    return path_ / std::filesystem::u8path(utf8_name);
  }
  // Creates the file or empties an existing one. Binary mode keeps a byte 0x0A from becoming CR
  // LF, which would shift the records behind it.
  void Write(const std::string& name, const Bytes& content) const {
    std::ofstream out(*this / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
  }
  // A file that is missing or cannot be opened reads as empty, just like an empty file. Tests that
  // care about the difference ask exists() as well, and release any exclusive holder first.
  Bytes Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

// A handle as another program would hold it: opened with no sharing at all, or with the sharing
// given.
class ExclusiveHolder {
 public:
  // OPEN_EXISTING means the file must be there already. The constructor does not report a failure,
  // so a test has to check held() before it relies on the file being blocked.
  explicit ExclusiveHolder(const std::filesystem::path& path, DWORD sharing = 0)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~ExclusiveHolder() { Release(); }
  ExclusiveHolder(const ExclusiveHolder&) = delete;
  ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Resetting the handle makes a second call do nothing, which the destructor relies on after a
  // test has released early. There is no locking: a test that releases from a thread joins that
  // thread before touching the holder again.
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

TEST(WindowsFiles, ListingGivesEveryNameAsUtf8WithoutDotEntries) {
  ScratchDirectory dir;
  dir.Write("Quizet.usr", {1});
  dir.Write("M\xC3\xBCller.txt", {});
  std::filesystem::create_directory(dir / "sub");
  WindowsFileSystem files(dir.utf8());
  std::vector<std::string> names;
  ASSERT_TRUE(files.ListDirectory(".", names).ok());
  // The order of a listing is not part of what is tested, so the names are sorted. The comparison
  // is by bytes, which puts capitals before small letters: M, Q, s.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"M\xC3\xBCller.txt", "Quizet.usr", "sub"}));

  // Found by the game's rule through this listing, in whatever case it is asked for.
  EXPECT_EQ(gamedata::DirectorySpelling(files, "QUIZET.USR"), "Quizet.usr");
  EXPECT_EQ(gamedata::DirectorySpelling(files, "quizet.dat"), std::nullopt);

  // A missing directory gives 3, path not found, whereas a missing file gives 2. The list still
  // holds three names from the call above, so the next check shows that a failed listing empties
  // it.
  EXPECT_EQ(NumberOf(files.ListDirectory("absent", names)), 3);
  EXPECT_TRUE(names.empty());
}

// The volume's own name for its file system, asked without reading the device (which would need
// rights a user lacks, and under Wine says so on standard error); a local disk is no share.
TEST(WindowsFiles, TellsTheKindOfTheFileSystemFromItsName) {
  ScratchDirectory dir;
  WindowsFileSystem files(dir.utf8());
  const platform::FileSystemKind kind = files.Kind();
  EXPECT_NE(kind.type, "");
  const bool fat = kind.type.rfind("FAT", 0) == 0;
  EXPECT_EQ(kind.family, fat                    ? platform::FileSystemFamily::kFat
                         : kind.type == "exFAT" ? platform::FileSystemFamily::kExfat
                                                : platform::FileSystemFamily::kUnknown);
  WindowsFileSystem missing(dir.utf8() + "\\absent");
  EXPECT_EQ(missing.Kind().type, "");
}

TEST(WindowsFiles, ReadsAndWritesAtOffsetsPastFourGibibytes) {
  ScratchDirectory dir;
  WindowsFileSystem files(dir.utf8());
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.CreateExclusive("big.dat", 0666, file).ok());
  // This is 4294967301. Cut to 32 bits it would be 5, and the text would land near the start of
  // the file with a size of 8, which the size check below would catch.
  const std::uint64_t beyond = (std::uint64_t{1} << 32) + 5;
  const char text[] = "far";
  std::size_t transferred = 0;
  ASSERT_TRUE(file->WriteAt(beyond, text, 3, transferred).ok());
  EXPECT_EQ(transferred, 3u);
  ASSERT_TRUE(file->WriteAt(2, text, 3, transferred).ok());
  std::uint64_t size = 0;
  ASSERT_TRUE(file->Size(size).ok());
  EXPECT_EQ(size, beyond + 3);

  char back[8] = {};
  // Eight bytes are asked for but only three lie between this offset and the end.
  ASSERT_TRUE(file->ReadAt(beyond, back, sizeof back, transferred).ok());
  EXPECT_EQ(transferred, 3u) << "a read that meets the end is short, not an error";
  EXPECT_EQ(std::string(back, 3), "far");
  // Bytes 0 and 1 were never written and read as zeros; the second write filled 2 to 4. The
  // expected string needs its explicit length of 5, or it would end at the first zero.
  ASSERT_TRUE(file->ReadAt(0, back, 5, transferred).ok());
  EXPECT_EQ(std::string(back, 5), std::string("\0\0far", 5));
  // The file ends at beyond + 3, so this read starts seven bytes past the end. It succeeds with a
  // count of zero.
  ASSERT_TRUE(file->ReadAt(beyond + 10, back, 1, transferred).ok());
  EXPECT_EQ(transferred, 0u);
  EXPECT_TRUE(file->Flush().ok());
  EXPECT_TRUE(file->Close().ok());
}

TEST(WindowsFiles, ExclusiveCreationRefusesEveryExistingEntry) {
  ScratchDirectory dir;
  dir.Write("Main.Tmp", {});
  std::filesystem::create_directory(dir / "folder");
  WindowsFileSystem files(dir.utf8());
  std::unique_ptr<File> file;
  EXPECT_EQ(files.CreateExclusive("Main.Tmp", 0666, file).kind(), ErrorKind::kAlreadyExists);
  EXPECT_EQ(files.CreateExclusive("MAIN.TMP", 0666, file).kind(), ErrorKind::kAlreadyExists)
      << "names ignore case here";
  EXPECT_EQ(files.CreateExclusive("folder", 0666, file).kind(), ErrorKind::kAlreadyExists);
  // None of the refusals above may leave a file object behind, whether the name was taken by a
  // file or by a directory.
  EXPECT_EQ(file, nullptr);
  // Here the directory on the way is missing, not the file, so the number is 3.
  EXPECT_EQ(NumberOf(files.CreateExclusive("absent\\new.dat", 0666, file)), 3);

  ASSERT_TRUE(files.CreateExclusive("new.dat", 0666, file).ok());
  // The identity taken from the open handle must match the one found by name; that is how a caller
  // can tell that a name still leads to the file it has open.
  platform::FileIdentity identity;
  ASSERT_TRUE(file->Identify(identity).ok());
  EntryInfo info;
  ASSERT_TRUE(files.Inspect("new.dat", info).ok());
  EXPECT_TRUE(info.identity == identity);
  EXPECT_EQ(info.kind, EntryKind::kRegular);
  // Windows has one read-only attribute rather than three write bits, so the bits appear together:
  // 0666 shows all of 0222 here, and 0444 below shows none of them.
  EXPECT_EQ(info.mode & 0222, 0222u);
  EXPECT_TRUE(file->Close().ok());

  // Mode 0444 does not stop the creating handle from being opened and closed. It shows afterwards,
  // when the file is inspected by name and a check for writing is refused with 5.
  ASSERT_TRUE(files.CreateExclusive("locked.dat", 0444, file).ok());
  EXPECT_TRUE(file->Close().ok());
  ASSERT_TRUE(files.Inspect("locked.dat", info).ok());
  EXPECT_EQ(info.mode & 0222, 0u);
  EXPECT_EQ(NumberOf(files.CheckWritable("locked.dat")), 5);
  EXPECT_TRUE(files.CheckWritable("new.dat").ok());
}

// A directory is writable when entries may be added to it, as its access rules say.
TEST(WindowsFiles, ADirectoryIsWritableWhenItsRulesLetEntriesBeAdded) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir / "closed");
  WindowsFileSystem files(dir.utf8());
  EXPECT_TRUE(files.CheckWritable(".").ok());
  EXPECT_TRUE(files.CheckWritable("closed").ok());
  // The same directory is asked about under its name from the parent and as the base of its own
  // file system, here and again after the rules change, since both routes must give the same
  // answer.
  EXPECT_TRUE(WindowsFileSystem((dir / "closed").u8string()).CheckWritable(".").ok());

  // Rules that let everyone list the directory and nobody add to it.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;0x1200A9;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
  // The result is kept in a variable so that the descriptor, which the conversion allocated, is
  // freed before an ASSERT can leave the test.
  const bool set =
      ::SetFileSecurityW((dir / "closed").c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
  ::LocalFree(descriptor);
  ASSERT_TRUE(set) << ::GetLastError();
  EXPECT_EQ(NumberOf(files.CheckWritable("closed")), 5);
  EXPECT_EQ(NumberOf(WindowsFileSystem((dir / "closed").u8string()).CheckWritable(".")), 5);
  EXPECT_TRUE(files.CheckWritable(".").ok()) << "only the closed one";
}

TEST(WindowsFiles, DirectoryWhereAFileBelongs) {
  ScratchDirectory dir;
  std::filesystem::create_directory(dir / "Quizet.usr");
  WindowsFileSystem files(dir.utf8());
  EntryInfo info;
  ASSERT_TRUE(files.Inspect("Quizet.usr", info).ok());
  EXPECT_EQ(info.kind, EntryKind::kDirectory);
  std::unique_ptr<File> file;
  // The number alone cannot separate a directory from a refused right, as both give 5. The kind
  // checked next can.
  EXPECT_EQ(NumberOf(files.OpenExisting("Quizet.usr", file)), 5);
  EXPECT_EQ(files.OpenExisting("Quizet.usr", file).kind(), ErrorKind::kIsDirectory)
      << "told apart from a refused right, as on POSIX";
  EXPECT_EQ(files.OpenForReading("Quizet.usr", file).kind(), ErrorKind::kIsDirectory);
  // With the base directory present and only the last name missing, opening, inspecting and
  // removing all give 2.
  EXPECT_EQ(NumberOf(files.OpenExisting("absent", file)), 2);
  EXPECT_EQ(NumberOf(files.Inspect("absent", info)), 2);
  EXPECT_EQ(NumberOf(files.Remove("absent")), 2);
}

TEST(WindowsFiles, ReplacesAFileByRenamingTheOpenWorkingFileOverIt) {
  ScratchDirectory dir;
  dir.Write("WEEKLY.DAT", {'o', 'l', 'd'});
  WindowsFileSystem files(dir.utf8());
  std::unique_ptr<File> working;
  ASSERT_TRUE(files.CreateExclusive("RANKWELL.TMP", 0666, working).ok());
  // The working file stays open and locked through the rename. Windows permits that only if its
  // handle was opened with delete sharing, so this also guards the sharing mode used by
  // CreateExclusive.
  ASSERT_TRUE(working->TryLock().ok());
  std::size_t transferred = 0;
  ASSERT_TRUE(working->WriteAt(0, "new!", 4, transferred).ok());
  // The order matters: the content is flushed before the rename, so the final name never leads to
  // data that has not yet been written out. The directory is flushed after it, once the new name
  // exists.
  ASSERT_TRUE(working->Flush().ok());
  ASSERT_TRUE(files.Rename("RANKWELL.TMP", "WEEKLY.DAT").ok());
  ASSERT_TRUE(working->Close().ok());
  EXPECT_TRUE(files.FlushDirectory(".").ok());
  EXPECT_EQ(dir.Read("WEEKLY.DAT"), (Bytes{'n', 'e', 'w', '!'}));
  EXPECT_FALSE(std::filesystem::exists(dir / "RANKWELL.TMP"));
}

// Another program holds the file without sharing its deletion: the removal is refused as busy, so
// that the run's removals wait for it as they wait for a share (RemoveWhileBusy), and the file
// goes once that program lets go.
TEST(WindowsFiles, ARemovalWaitsWhileAnotherProgramHoldsTheFile) {
  for (const bool lets_go : {true, false}) {
    SCOPED_TRACE(lets_go ? "let go at the first pause" : "held throughout");
    ScratchDirectory dir;
    dir.Write("RANKWELL.JNL", {1, 2, 3});
    ExclusiveHolder game(dir / "RANKWELL.JNL", FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(game.held());
    WindowsFileSystem files(dir.utf8(), 0ms);
    EXPECT_EQ(files.Remove("RANKWELL.JNL").kind(), ErrorKind::kBusy);
    ScriptedBreaks breaks;
    breaks.at_pause = [&](std::size_t) {
      if (lets_go) game.Release();
      return false;
    };
    const platform::Status removed = gamedata::RemoveWhileBusy(files, breaks, "RANKWELL.JNL");
    game.Release();
    EXPECT_EQ(removed.ok(), lets_go);
    EXPECT_EQ(std::filesystem::exists(dir / "RANKWELL.JNL"), !lets_go);
    EXPECT_EQ(breaks.pauses.size(),
              lets_go ? 1U : static_cast<std::size_t>(gamedata::kBusyRetryPauses));
  }
}

// Both handles belong to this one process, so the test shows that the lock goes with the handle
// and not with the process. Nothing unlocks explicitly; closing the first handle is what frees it.
TEST(WindowsFiles, ALockIsRefusedToEveryOtherHandleUntilItsHandleCloses) {
  ScratchDirectory dir;
  dir.Write("RANKWELL.TMP", {1, 2, 3});
  WindowsFileSystem files(dir.utf8());
  std::unique_ptr<File> first;
  std::unique_ptr<File> second;
  ASSERT_TRUE(files.OpenExisting("RANKWELL.TMP", first).ok());
  ASSERT_TRUE(files.OpenExisting("RANKWELL.TMP", second).ok());
  ASSERT_TRUE(first->TryLock().ok());
  EXPECT_EQ(second->TryLock().kind(), ErrorKind::kWouldBlock);
  EXPECT_TRUE(first->Close().ok());
  EXPECT_TRUE(second->TryLock().ok());
  EXPECT_TRUE(second->Close().ok());
}

// The run lock belongs to the directory, whatever name reaches it, and is free again once its
// holder lets go or ends. Windows hands a mutex to one thread, so the other run is a thread.
TEST(WindowsFiles, TheRunLockKeepsASecondRunOutOfTheSameDirectoryOnly) {
  ScratchDirectory dir;
  ScratchDirectory other;
  std::filesystem::create_directory(dir / "sub");
  WindowsFileSystem first(dir.utf8());
  ASSERT_TRUE(first.TryLockDirectory().ok());
  // Tries the lock from a new thread and returns the kind, where kNone means it was obtained. With
  // unlock false the thread ends still holding whatever it got.
  const auto attempt = [](const std::string& base, bool unlock) {
    WindowsFileSystem files(base);
    ErrorKind result = ErrorKind::kOther;
    std::thread run([&] {
      result = files.TryLockDirectory().kind();
      // This runs after a refused attempt too. The second refusal below shows that such a call
      // does not free the lock of the real holder.
      if (unlock) files.UnlockDirectory();
    });
    // The thread writes to result and uses files by reference, so it has to end before either goes
    // out of scope.
    run.join();
    return result;
  };
  EXPECT_EQ(attempt(dir.utf8(), true), ErrorKind::kWouldBlock);
  EXPECT_EQ(attempt(dir.utf8() + "\\sub\\..", true), ErrorKind::kWouldBlock)
      << "another name, same directory";
  EXPECT_EQ(attempt(other.utf8(), true), ErrorKind::kNone);
  // A subdirectory is a different directory with its own lock, even while its parent is locked.
  EXPECT_EQ(attempt((dir / "sub").u8string(), true), ErrorKind::kNone);
  first.UnlockDirectory();
  EXPECT_EQ(attempt(dir.utf8(), true), ErrorKind::kNone);
  // A holder that ends without letting go leaves the lock free for the next.
  EXPECT_EQ(attempt(dir.utf8(), false), ErrorKind::kNone);
  // The thread before this ended without unlocking, and the next owner still gets a plain success,
  // not an error about an abandoned lock.
  EXPECT_TRUE(first.TryLockDirectory().ok());
  first.UnlockDirectory();
  EXPECT_EQ(NumberOf(WindowsFileSystem((dir / "absent").u8string()).TryLockDirectory()), 2);
}

// A run holds the user file open from its scan to the end of its roll. The game meanwhile opens
// it for reading and writing, sharing both, and writes; and an operator may move it aside and
// put another in its place: the run's handle still reaches the file it scanned.
TEST(WindowsFiles, TheUserFileHeldByARunIsWrittenByTheGameAndMovedByAnOperator) {
  ScratchDirectory dir;
  // The file is two blocks of 485 bytes. The game's write at 485 + 400 = 885 falls in the second,
  // and the run's later write at 285 falls in the first.
  dir.Write("Quizet.usr", Bytes(2 * 485, 0x11));
  WindowsFileSystem files(dir.utf8());
  std::unique_ptr<File> held;
  ASSERT_TRUE(files.OpenExisting("Quizet.usr", held).ok());

  // Sharing is checked in both directions. This open fails if the run's handle does not share
  // reading and writing, and also if that handle itself has delete access, because the game does
  // not share deletion.
  const HANDLE game = ::CreateFileW((dir / "Quizet.usr").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(game, INVALID_HANDLE_VALUE) << "the game could not open the file the run holds";
  // On a handle opened for ordinary synchronous use, the OVERLAPPED structure only supplies the
  // file offset, so no separate seek is needed.
  OVERLAPPED at{};
  at.Offset = 485 + 400;
  const std::uint8_t played[4] = {1, 2, 3, 4};
  DWORD written = 0;
  EXPECT_TRUE(::WriteFile(game, played, 4, &written, &at));
  EXPECT_EQ(written, 4u);
  ::CloseHandle(game);
  std::uint8_t seen[4] = {};
  std::size_t got = 0;
  ASSERT_TRUE(held->ReadAt(485 + 400, seen, 4, got).ok());
  EXPECT_EQ(Bytes(seen, seen + 4), Bytes(played, played + 4));

  // Moving a file that is open elsewhere needs delete sharing on every open handle, which is why
  // the game's handle is closed first and the run's handle must allow it.
  ASSERT_TRUE(::MoveFileExW((dir / "Quizet.usr").c_str(), (dir / "Quizet.old").c_str(), 0))
      << "the run's handle kept the file from being moved";
  dir.Write("Quizet.usr", Bytes(485, 0x22));
  const std::uint8_t rolled[2] = {9, 9};
  std::size_t put = 0;
  // The write goes through the old handle and has to land in the moved file. The two reads below
  // check both sides: Quizet.old has the 9 at offset 285, and the new Quizet.usr is still all
  // 0x22.
  ASSERT_TRUE(held->WriteAt(285, rolled, 2, put).ok());
  EXPECT_TRUE(held->Close().ok());
  EXPECT_EQ(dir.Read("Quizet.old")[285], 9);
  EXPECT_EQ(dir.Read("Quizet.usr"), Bytes(485, 0x22));
}

TEST(WindowsFiles, AFileHeldOpenWithoutSharingIsTriedAgainThenRefusedWithFive) {
  ScratchDirectory dir;
  dir.Write("WEEKLY.DAT", {'o', 'l', 'd'});
  dir.Write("RANKWELL.TMP", {'n', 'e', 'w'});
  ExclusiveHolder game(dir / "WEEKLY.DAT");
  ASSERT_TRUE(game.held());
  // The second argument bounds how long a blocked call is tried again. A short bound keeps the
  // three refusals below quick, as the holder does not let go during any of them.
  WindowsFileSystem files(dir.utf8(), 300ms);
  std::unique_ptr<File> file;
  EXPECT_EQ(NumberOf(files.OpenExisting("WEEKLY.DAT", file)), 5);
  EXPECT_EQ(NumberOf(files.CheckWritable("WEEKLY.DAT")), 5);
  // The source is free here; it is the held target that stops the rename.
  EXPECT_EQ(NumberOf(files.Rename("RANKWELL.TMP", "WEEKLY.DAT")), 5);
  // The release has to come before the reads, since the holder shares nothing and Read would
  // return empty content for a file it could not open.
  game.Release();
  EXPECT_EQ(dir.Read("WEEKLY.DAT"), (Bytes{'o', 'l', 'd'})) << "the previous list stays";
  EXPECT_EQ(dir.Read("RANKWELL.TMP"), (Bytes{'n', 'e', 'w'}));
}

TEST(WindowsFiles, AFileThatIsClosedWhileTriedAgainIsOpenedAndReplaced) {
  ScratchDirectory dir;
  dir.Write("WEEKLY.DAT", {'o', 'l', 'd'});
  dir.Write("RANKWELL.TMP", {'n', 'e', 'w'});
  // The default bound is used here, and it has to outlast the 300 ms for which the holder keeps
  // the file.
  WindowsFileSystem files(dir.utf8());
  // Opening comes first because it changes nothing. The rename uses up RANKWELL.TMP, so it can
  // succeed only once.
  for (const bool rename : {false, true}) {
    ExclusiveHolder game(dir / "WEEKLY.DAT");
    ASSERT_TRUE(game.held());
    std::thread closer([&game] {
      std::this_thread::sleep_for(300ms);
      game.Release();
    });
    // While the thread runs, only EXPECT is used: an ASSERT would leave the function before the
    // join, and destroying a joinable thread ends the program.
    if (rename) {
      EXPECT_TRUE(files.Rename("RANKWELL.TMP", "WEEKLY.DAT").ok());
    } else {
      std::unique_ptr<File> file;
      EXPECT_TRUE(files.OpenExisting("WEEKLY.DAT", file).ok());
      if (file) {
        EXPECT_TRUE(file->Close().ok());
      }
    }
    closer.join();
  }
  EXPECT_EQ(dir.Read("WEEKLY.DAT"), (Bytes{'n', 'e', 'w'}));
}

// A whole run while the game holds one of its files open: the run waits for it a bounded time,
// then ends with 5 before it has changed anything, or goes on once the game lets go.
TEST(WindowsFiles, ARunMeetingAFileTheGameHoldsWaitsThenStopsWithFiveChangingNothing) {
  struct Case {
    const char* held;
    DWORD sharing;
    const char* error_line;  // the run's last line when the game never lets go
  };
  const Case cases[] = {
      {"WEEKLY.DAT", 0, "Runtime error 005 at 000E:0003.\n"},
      // Written and read by others, but not deleted: only the rename into place is refused.
      {"WEEKLY.DAT", FILE_SHARE_READ | FILE_SHARE_WRITE, "Runtime error 005 at 0009:0003.\n"},
      {"Quizet.usr", 0, "Loading Main Data..Runtime error 005 at 0001:0002.\n"},
      {"Quizet.DAT", 0, "Runtime error 005 at 0001:0004.\n"},
  };
  const std::vector<UserSpec> users = {{"Ann", {9, 9, 9, 9, 9, 9, 9}, {5, 5, 5, 5, 5, 5, 5}},
                                       {"Cy", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}};
  const Bytes old_list = WeeklyEntryRecord("Bob", 70, 40);
  for (const Case& c : cases) {
    for (const bool lets_go : {false, true}) {
      SCOPED_TRACE(std::string(c.held) + " sharing " + std::to_string(c.sharing) +
                   (lets_go ? ", let go while the run waits" : ", held throughout"));
      ScratchDirectory dir;
      dir.Write("Quizet.usr", UserFile(users));
      dir.Write("WEEKLY.DAT", old_list);
      dir.Write("Quizet.DAT", DefaultCategoryFile());
      ExclusiveHolder game(dir / c.held, c.sharing);
      ASSERT_TRUE(game.held());
      std::thread release;
      if (lets_go) {
        release = std::thread([&game] {
          std::this_thread::sleep_for(400ms);
          game.Release();
        });
      }
      WindowsFileSystem files(dir.utf8(), lets_go ? 20000ms : 300ms);
      platform::WindowsProcess process;
      RecordingConsole console;
      FakeBreakWatch breaks;
      const auto started = std::chrono::steady_clock::now();
      FakeClock clock;
      const int status = app::RunAndReport({files, process, console, breaks, clock}, {});
      const auto waited = std::chrono::steady_clock::now() - started;
      if (release.joinable()) release.join();
      game.Release();
      if (lets_go) {
        EXPECT_EQ(status, 0) << console.text;
        EXPECT_EQ(dir.Read("WEEKLY.DAT"),
                  Concat({WeeklyEntryRecord("Cy", 63, 56), WeeklyEntryRecord("Ann", 63, 35)}));
        EXPECT_EQ(dir.Read("Quizet.usr"), RolledUserFile(UserFile(users)));
      } else {
        EXPECT_EQ(status, 5) << console.text;
        const std::string& text = console.text;
        EXPECT_TRUE(text.size() >= std::strlen(c.error_line) &&
                    text.compare(text.size() - std::strlen(c.error_line), std::string::npos,
                                 c.error_line) == 0)
            << text;
        EXPECT_GE(waited, 300ms) << "refused at once, not tried again";
        EXPECT_EQ(dir.Read("WEEKLY.DAT"), old_list) << "the previous list stays";
        EXPECT_EQ(dir.Read("Quizet.usr"), UserFile(users)) << "no window moved";
      }
      EXPECT_EQ(dir.Read("Quizet.DAT"), DefaultCategoryFile());
      EXPECT_FALSE(std::filesystem::exists(dir / "RANKWELL.TMP"));
      EXPECT_FALSE(std::filesystem::exists(dir / "Main.Tmp"));
    }
  }
}

TEST(WindowsFiles, ALinkAmongTheGameFilesIsRefusedWithFive) {
  ScratchDirectory dir;
  dir.Write("real.usr", {1});
  // Creating a link without administrator rights needs this flag and a system set up to allow it,
  // so a failure here leads to a skip and not to a failed test.
  const bool made = ::CreateSymbolicLinkW((dir / "Quizet.usr").c_str(), L"real.usr",
                                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  EntryInfo info;
  WindowsFileSystem files(dir.utf8());
  // GetFileAttributesW reports on the link itself and does not follow it, so this asks whether the
  // entry is visible at all.
  if (!made || ::GetFileAttributesW((dir / "Quizet.usr").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system makes no symbolic links that show as reparse points";
  }
  // The target is an ordinary file that would open normally. The 5 therefore comes from the link
  // itself, and each of the three calls has to notice it.
  EXPECT_EQ(NumberOf(files.Inspect("Quizet.usr", info)), 5);
  std::unique_ptr<File> file;
  EXPECT_EQ(NumberOf(files.OpenExisting("Quizet.usr", file)), 5);
  EXPECT_EQ(NumberOf(files.CheckWritable("Quizet.usr")), 5);
}

// Checks both steps together, from Windows code to kind and from kind to number. Many codes share
// a number: a name that is too long gives 3 like a missing path, and sharing and lock violations
// give 5 like a refused right.
TEST(WindowsFiles, WindowsErrorsGetTheNumbersOfTheErrorTable) {
  struct Case {
    DWORD code;
    int number;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_SHARING_VIOLATION, 5},
      {ERROR_LOCK_VIOLATION, 5},
      {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_DISK_FULL, 101},
      {ERROR_WRITE_PROTECT, 150},
      {ERROR_CRC, 162},
      {ERROR_SEEK, 162},
      {ERROR_SECTOR_NOT_FOUND, 162},
      {ERROR_WRITE_FAULT, 162},
      {ERROR_READ_FAULT, 162},
      {ERROR_GEN_FAILURE, 162},
      {ERROR_NOT_READY, 162},
      {ERROR_NOT_ENOUGH_MEMORY, 203},
      {ERROR_OUTOFMEMORY, 203},
      {ERROR_INVALID_FUNCTION, 199},
      {ERROR_BAD_NETPATH, 199},
      {ERROR_INVALID_NAME, 199},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberOf(platform::WindowsError(c.code)), c.number) << "Windows error " << c.code;
  }
}

TEST(WindowsFiles, TheViewersFileSystemReadsAndRefusesEveryChange) {
  ScratchDirectory dir;
  dir.Write("WEEKLY.DAT", {'A', 'n', 'n'});
  dir.Write("Main.tmp", {});
  // The file is dated 50 hours back so that its age can be checked below. The upper limit of 51
  // hours leaves room for the time the test itself takes.
  std::filesystem::last_write_time(dir / "Main.tmp",
                                   std::filesystem::file_time_type::clock::now() - 50h);
  WindowsFileSystem windows(dir.utf8());
  // The wrapper passes reads on to the ordinary file system beneath it. WEEKLY.DAT is a normal
  // writable file, so the refusals below come from the wrapper and not from Windows.
  platform::ReadOnlyFileSystem files(windows);
  std::unique_ptr<File> file;
  ASSERT_TRUE(files.OpenExisting("WEEKLY.DAT", file).ok());
  char byte = 0;
  std::size_t transferred = 0;
  EXPECT_TRUE(file->ReadAt(1, &byte, 1, transferred).ok());
  EXPECT_EQ(byte, 'n');
  EXPECT_FALSE(file->WriteAt(0, &byte, 1, transferred).ok());
  // The read above left this at 1, so the zero shows that a refused write sets the count and does
  // not leave the old one standing.
  EXPECT_EQ(transferred, 0u);
  EXPECT_FALSE(file->SetMode(0444).ok());
  EXPECT_TRUE(file->Close().ok());
  std::unique_ptr<File> created;
  EXPECT_FALSE(files.CreateExclusive("new.dat", 0666, created).ok());
  EXPECT_FALSE(files.Rename("WEEKLY.DAT", "OTHER.DAT").ok());
  EXPECT_FALSE(files.Remove("WEEKLY.DAT").ok());
  EXPECT_EQ(dir.Read("WEEKLY.DAT"), (Bytes{'A', 'n', 'n'}));
  EXPECT_FALSE(std::filesystem::exists(dir / "new.dat"));

  std::chrono::seconds age{};
  ASSERT_TRUE(files.TimeSinceModified("Main.tmp", age).ok());
  EXPECT_GE(age, 50h);
  EXPECT_LT(age, 51h);
}

// The whole run on real Windows files: the list, the rolled user file, the category file made,
// and no lock or working file left.
TEST(WindowsFiles, ACompleteRunInAGameDirectory) {
  ScratchDirectory dir;
  const std::vector<UserSpec> users = {{"Ann", {9, 9, 9, 9, 9, 9, 9}, {5, 5, 5, 5, 5, 5, 5}},
                                       {"Bob", {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}},
                                       {"Cy", {9, 9, 9, 9, 9, 9, 9}, {8, 8, 8, 8, 8, 8, 8}}};
  dir.Write("quizet.usr", UserFile(users));
  dir.Write("QUIZET.CFG", SettingsRecord(20));
  WindowsFileSystem files(dir.utf8());
  platform::WindowsProcess process;
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  ASSERT_EQ(app::RunAndReport({files, process, console, breaks, clock}, {}), 0) << console.text;
  EXPECT_EQ(console.text.rfind(BannerLines(20), 0), 0u) << console.text;
  EXPECT_EQ(dir.Read("WEEKLY.DAT"),
            Concat({WeeklyEntryRecord("Cy", 63, 56), WeeklyEntryRecord("Ann", 63, 35)}));
  EXPECT_EQ(dir.Read("quizet.usr"), RolledUserFile(UserFile(users)));
  EXPECT_EQ(dir.Read("Quizet.DAT"), DefaultCategoryFile());
  EXPECT_EQ(dir.Read("RANKWELL.DAY"), RollRecordFile(1));
  EXPECT_EQ(Joined(WitnessProblems(dir.Read("RANKWELL.WIT"), RollRecordFile(1))), "");
  // And the places of the list, which the viewer's movement reads.
  EXPECT_TRUE(KeepsList(dir.Read("RANKWELL.PLC"), dir.Read("WEEKLY.DAT")));
  std::vector<std::string> names;
  ASSERT_TRUE(files.ListDirectory(".", names).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"QUIZET.CFG", "Quizet.DAT", "RANKWELL.DAY", "RANKWELL.PLC",
                                      "RANKWELL.WIT", "WEEKLY.DAT", "quizet.usr"}));
}

}  // namespace
}  // namespace rankwell::testing

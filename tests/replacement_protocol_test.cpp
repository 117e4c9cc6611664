// The replacement protocol on its own, on the in-memory file system: each step that fails is the
// one told, and leaves the target as it was and no working file of ours behind. The run's and the
// viewer's errors for each step are their own suites'.
#include "gamedata/replacement_protocol.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/memory_file_system.h"

namespace rankwell::gamedata {
namespace {

using platform::ErrorKind;
using testing::Fault;
using testing::FaultKind;
using testing::FaultyFileSystem;
using testing::MemoryBytes;
using testing::MemoryFileSystem;
using Step = ReplacementStep;

const std::string kTarget = "LIST.DAT";
const std::string kWorking = "LIST.TMP";
const MemoryBytes kOld = {'o', 'l', 'd'};
const MemoryBytes kNew = {'n', 'e', 'w', ' ', 'l', 'i', 's', 't'};
const MemoryBytes kHalf = {'h', 'a', 'l', 'f'};

// The directory before a replacement: the target, and a leftover of a killed one where asked.
std::unique_ptr<MemoryFileSystem> Directory(bool leftover) {
  auto disk = std::make_unique<MemoryFileSystem>();
  disk->AddFile(kTarget, kOld, 0640);
  if (leftover) disk->AddFile(kWorking, kHalf);
  return disk;
}

// Replaces the target with kNew through `files`, stopping at the first step that fails.
struct Replaced {
  ReplacementOutcome outcome;
  bool in_place = false;
};
Replaced Replace(MemoryFileSystem& disk, platform::FileSystem& files, LeftoverCheck check,
                 platform::BreakWatch* breaks = nullptr) {
  platform::EntryInfo previous;
  EXPECT_TRUE(disk.Inspect(kTarget, previous).ok());
  ReplacementProtocol protocol(files, kTarget, kWorking, previous, breaks, check);
  Replaced replaced;
  replaced.outcome = protocol.Begin();
  if (replaced.outcome.ok()) replaced.outcome = protocol.Append(kNew.data(), 5);
  if (replaced.outcome.ok()) replaced.outcome = protocol.Append(kNew.data() + 5, kNew.size() - 5);
  if (replaced.outcome.ok()) replaced.outcome = protocol.Commit();
  replaced.in_place = protocol.in_place();
  return replaced;
}

// The number of the call logged as `call` (its `nth` time) in a replacement without faults.
std::uint64_t CallNumber(bool leftover, LeftoverCheck check, const std::string& call, int nth) {
  const auto disk = Directory(leftover);
  FaultyFileSystem files(*disk);
  EXPECT_TRUE(Replace(*disk, files, check).outcome.ok());
  for (std::size_t i = 0; i < files.log().size(); ++i) {
    if (files.log()[i] == call && --nth == 0) return i + 1;
  }
  ADD_FAILURE() << "no call " << call;
  return 0;
}

struct FailedCall {
  std::string call;
  int nth;  // of the calls logged so
  Step step;
  FaultKind kind = FaultKind::kFail;
};

TEST(ReplacementProtocol, EachStepThatFailsIsToldAndLeavesTheTargetAndNoWorkingFile) {
  const std::vector<FailedCall> plain = {
      {"writable LIST.DAT", 1, Step::kCheckWritable},
      {"create LIST.TMP", 1, Step::kCreate},
      {"lock LIST.TMP", 1, Step::kLock},
      {"chown LIST.TMP", 1, Step::kAdoptOwnerAndMode},
      {"chmod LIST.TMP", 1, Step::kAdoptOwnerAndMode},
      {"write LIST.TMP 0+5", 1, Step::kWrite},
      {"write LIST.TMP 5+3", 1, Step::kWrite, FaultKind::kPartThenFail},
      {"write LIST.TMP 5+3", 1, Step::kShortWrite, FaultKind::kShortWithoutError},
      {"identify LIST.TMP", 1, Step::kIdentify},
      {"sync LIST.TMP", 1, Step::kFlush},
      {"close LIST.TMP", 1, Step::kClose},
      {"inspect LIST.TMP", 1, Step::kInspect},
      {"rename LIST.TMP LIST.DAT", 1, Step::kRename},
  };
  // With a leftover in the way, which stays where the step before its removal fails.
  const std::vector<FailedCall> leftover = {
      {"inspect LIST.TMP", 1, Step::kInspectLeftover},
      {"open LIST.TMP", 1, Step::kOpenLeftover},
      {"lock LIST.TMP", 1, Step::kLockLeftover},
      {"identify LIST.TMP", 1, Step::kIdentifyLeftover},
      {"close LIST.TMP", 1, Step::kCloseLeftover},
      {"inspect LIST.TMP", 2, Step::kInspectLeftover},
      {"remove LIST.TMP", 1, Step::kRemoveLeftover},
      {"create LIST.TMP", 2, Step::kCreate},
      {"lock LIST.TMP", 2, Step::kLock},
      {"rename LIST.TMP LIST.DAT", 1, Step::kRename},
  };
  for (const bool with_leftover : {false, true}) {
    for (const FailedCall& c : with_leftover ? leftover : plain) {
      SCOPED_TRACE(c.call + " #" + std::to_string(c.nth) +
                   (with_leftover ? " with a leftover" : ""));
      const LeftoverCheck check = LeftoverCheck::kSameFile;
      const std::uint64_t at = CallNumber(with_leftover, check, c.call, c.nth);
      const auto disk = Directory(with_leftover);
      FaultyFileSystem files(*disk, Fault{at, ErrorKind::kDeviceError, c.kind});
      const Replaced replaced = Replace(*disk, files, check);
      EXPECT_TRUE(files.fault_fired());
      EXPECT_EQ(replaced.outcome.step, c.step);
      EXPECT_FALSE(replaced.outcome.status.ok());
      EXPECT_FALSE(replaced.in_place);
      std::map<std::string, MemoryBytes> expected = {{kTarget, kOld}};
      const bool leftover_stays = c.step == Step::kInspectLeftover ||
                                  c.step == Step::kOpenLeftover || c.step == Step::kLockLeftover ||
                                  c.step == Step::kIdentifyLeftover ||
                                  c.step == Step::kCloseLeftover || c.step == Step::kRemoveLeftover;
      if (leftover_stays) expected[kWorking] = kHalf;
      EXPECT_EQ(disk->Snapshot(), expected);
      EXPECT_EQ(disk->ModeOf(kTarget), 0640U);
    }
  }
}

TEST(ReplacementProtocol, ATargetLostToAFailedRenameGetsTheNewFileAndTheFailureIsStillTold) {
  // An SMB client removes the target before it refuses the rename.
  const std::uint64_t at =
      CallNumber(false, LeftoverCheck::kSameFile, "rename LIST.TMP LIST.DAT", 1);
  const auto disk = Directory(false);
  FaultyFileSystem files(*disk, Fault{at, ErrorKind::kBusy});
  files.failed_renames_remove_target = true;
  const Replaced replaced = Replace(*disk, files, LeftoverCheck::kSameFile);
  EXPECT_EQ(replaced.outcome.step, Step::kRename);
  EXPECT_EQ(replaced.outcome.status.kind(), ErrorKind::kBusy);
  EXPECT_EQ(disk->Snapshot(), (std::map<std::string, MemoryBytes>{{kTarget, kNew}}));
}

TEST(ReplacementProtocol, ATargetLostWhereNoRenameGoesThroughGetsACopyOfTheNewFile) {
  const auto disk = Directory(false);
  FaultyFileSystem files(*disk);
  files.failed_renames_remove_target = true;
  files.before_call = [](const std::string& call) {
    return call == "rename LIST.TMP LIST.DAT" ? platform::Status(ErrorKind::kBusy)
                                              : platform::Status();
  };
  const Replaced replaced = Replace(*disk, files, LeftoverCheck::kSameFile);
  EXPECT_EQ(replaced.outcome.step, Step::kRename);
  EXPECT_EQ(disk->Snapshot(), (std::map<std::string, MemoryBytes>{{kTarget, kNew}}));
  EXPECT_EQ(disk->ModeOf(kTarget), 0640U);
}

// The copy cannot be made whole, on a share that lets go of a file a moment after its close: the
// half copy is removed all the same, once the share lets go, and no half file takes the place of
// the lost target.
TEST(ReplacementProtocol, AHalfCopyIsRemovedOnceTheShareLetsGoOfIt) {
  const auto disk = Directory(false);
  disk->late_release_tries = 2;
  FaultyFileSystem files(*disk);
  files.failed_renames_remove_target = true;
  files.before_call = [](const std::string& call) {
    if (call == "rename LIST.TMP LIST.DAT") return platform::Status(ErrorKind::kBusy);
    if (call.rfind("write LIST.DAT", 0) == 0) return platform::Status(ErrorKind::kNoSpace);
    return platform::Status();
  };
  testing::ScriptedBreaks breaks;
  const Replaced replaced = Replace(*disk, files, LeftoverCheck::kSameFile, &breaks);
  EXPECT_EQ(replaced.outcome.step, Step::kRename);
  EXPECT_EQ(disk->Snapshot().count(kTarget), 0U) << "a half copy stands in place of the target";
  EXPECT_FALSE(breaks.pauses.empty()) << "the copy's removal did not come just after its close";
}

// A step fails on a share that lets go of a file a moment after its close: the working file,
// closed just before its removal, is removed once the share lets go, not left behind.
TEST(ReplacementProtocol, AFailedReplacementsWorkingFileIsRemovedOnceTheShareLetsGoOfIt) {
  const std::vector<FailedCall> cases = {
      {"chmod LIST.TMP", 1, Step::kAdoptOwnerAndMode},
      {"write LIST.TMP 0+5", 1, Step::kWrite},
      {"sync LIST.TMP", 1, Step::kFlush},
      {"rename LIST.TMP LIST.DAT", 1, Step::kRename},
  };
  for (const FailedCall& c : cases) {
    SCOPED_TRACE(c.call);
    const std::uint64_t at = CallNumber(false, LeftoverCheck::kSameFile, c.call, c.nth);
    const auto disk = Directory(false);
    disk->late_release_tries = 2;
    FaultyFileSystem files(*disk, Fault{at, ErrorKind::kDeviceError});
    testing::ScriptedBreaks breaks;
    const Replaced replaced = Replace(*disk, files, LeftoverCheck::kSameFile, &breaks);
    EXPECT_EQ(replaced.outcome.step, c.step);
    EXPECT_EQ(disk->Snapshot(), (std::map<std::string, MemoryBytes>{{kTarget, kOld}}));
    EXPECT_EQ(breaks.pauses.size(), 2U);
  }
}

TEST(ReplacementProtocol, AFailedFlushOfTheDirectoryIsToldWithTheNewFileInPlace) {
  const std::uint64_t at = CallNumber(false, LeftoverCheck::kNone, "syncdir .", 1);
  const auto disk = Directory(false);
  FaultyFileSystem files(*disk, Fault{at});
  const Replaced replaced = Replace(*disk, files, LeftoverCheck::kNone);
  EXPECT_EQ(replaced.outcome.step, Step::kFlushDirectory);
  EXPECT_TRUE(replaced.in_place);
  EXPECT_EQ(disk->Snapshot(), (std::map<std::string, MemoryBytes>{{kTarget, kNew}}));
}

// What another program does at the moment of a call, and what the replacement then does.
struct Rival {
  std::string name;
  bool leftover;
  LeftoverCheck check;
  std::string call;  // before which the rival acts (its first time)
  int nth;
  Step step;
  std::map<std::string, MemoryBytes> after;
  std::vector<std::string> log_tail;  // the calls from the rival's on
};

TEST(ReplacementProtocol, ARivalsFileIsNeverRemovedOrPutInPlace) {
  const MemoryBytes rivals = {'r', 'i', 'v', 'a', 'l'};
  const std::vector<Rival> cases = {
      {"a leftover replaced once it is closed stops this one",
       true,
       LeftoverCheck::kSameFile,
       "inspect LIST.TMP",
       2,
       Step::kLeftoverReplaced,
       {{kTarget, kOld}, {kWorking, rivals}},
       {"inspect LIST.TMP"}},
      {"without the check, the name is removed as found after the close",
       true,
       LeftoverCheck::kNone,
       "remove LIST.TMP",
       1,
       Step::kNone,
       {{kTarget, kNew}},
       {"remove LIST.TMP", "create LIST.TMP"}},
      {"a working file taken for a leftover and replaced before the rename",
       false,
       LeftoverCheck::kSameFile,
       "inspect LIST.TMP",
       1,
       Step::kCheckIdentity,
       {{kTarget, kOld}, {kWorking, rivals}},
       {"inspect LIST.TMP"}},
  };
  for (const Rival& c : cases) {
    SCOPED_TRACE(c.name);
    const auto disk = Directory(c.leftover);
    FaultyFileSystem files(*disk);
    int seen = 0;
    std::size_t acted_at = 0;
    files.before_call = [&](const std::string& call) {
      if (call == c.call && ++seen == c.nth) {
        disk->Delete(kWorking);
        disk->AddFile(kWorking, rivals);
        acted_at = files.log().size();
      }
      return platform::Status();
    };
    const Replaced replaced = Replace(*disk, files, c.check);
    EXPECT_EQ(replaced.outcome.step, c.step);
    EXPECT_EQ(disk->Snapshot(), c.after);
    ASSERT_GT(acted_at, 0U);
    std::vector<std::string> tail;
    for (std::size_t i = acted_at - 1; i < files.log().size() && tail.size() < c.log_tail.size();
         ++i) {
      tail.push_back(files.log()[i]);
    }
    EXPECT_EQ(tail, c.log_tail);
  }
}

TEST(ReplacementProtocol, WhatStandsUnderTheWorkingNameIsRemovedOnlyWhereItIsALeftover) {
  const MemoryBytes elsewhere = {'k', 'e', 'e', 'p'};
  for (const LeftoverCheck check : {LeftoverCheck::kNone, LeftoverCheck::kSameFile}) {
    {
      SCOPED_TRACE("a directory is nobody's leftover");
      const auto disk = Directory(false);
      disk->AddDirectory(kWorking);
      const Replaced replaced = Replace(*disk, *disk, check);
      EXPECT_EQ(replaced.outcome.step, Step::kLeftoverNotAFile);
      EXPECT_EQ(disk->Snapshot(), (std::map<std::string, MemoryBytes>{
                                      {kTarget, kOld}, {kWorking, {'<', 'd', 'i', 'r', '>'}}}));
    }
    {
      SCOPED_TRACE("one that another holds locked is its new file in the making");
      const auto disk = Directory(true);
      std::unique_ptr<platform::File> held;
      ASSERT_TRUE(disk->OpenNoLink(kWorking, true, held).ok());
      ASSERT_TRUE(held->TryLock().ok());
      const Replaced replaced = Replace(*disk, *disk, check);
      EXPECT_EQ(replaced.outcome.step, Step::kLockLeftover);
      EXPECT_EQ(replaced.outcome.status.kind(), ErrorKind::kWouldBlock);
      EXPECT_EQ(disk->Snapshot(),
                (std::map<std::string, MemoryBytes>{{kTarget, kOld}, {kWorking, kHalf}}));
    }
    {
      SCOPED_TRACE("a link goes as the link it is, and what it leads to is not opened");
      const auto disk = Directory(false);
      disk->AddFile("ELSEWHERE", elsewhere);
      disk->AddSymlink(kWorking, "ELSEWHERE");
      const Replaced replaced = Replace(*disk, *disk, check);
      EXPECT_TRUE(replaced.outcome.ok());
      EXPECT_EQ(disk->Snapshot(),
                (std::map<std::string, MemoryBytes>{{kTarget, kNew}, {"ELSEWHERE", elsewhere}}));
      EXPECT_EQ(disk->ModeOf(kTarget), 0640U);
    }
  }
}

TEST(ReplacementProtocol, AWorkingFileThatARivalOpenedBeforeTheLockIsLeftToIt) {
  const auto disk = Directory(false);
  FaultyFileSystem files(*disk);
  files.before_call = [](const std::string& call) {
    return call == "lock LIST.TMP" ? platform::Status(ErrorKind::kWouldBlock) : platform::Status();
  };
  const Replaced replaced = Replace(*disk, files, LeftoverCheck::kSameFile);
  EXPECT_EQ(replaced.outcome.step, Step::kLock);
  EXPECT_EQ(disk->Snapshot(),
            (std::map<std::string, MemoryBytes>{{kTarget, kOld}, {kWorking, {}}}));
}

TEST(ReplacementProtocol, ABusyTargetIsWaitedForWhereTheCallerWaits) {
  const auto disk = Directory(false);
  disk->busy[kTarget] = 2;
  testing::ScriptedBreaks breaks;
  const Replaced replaced = Replace(*disk, *disk, LeftoverCheck::kSameFile, &breaks);
  EXPECT_TRUE(replaced.outcome.ok());
  EXPECT_EQ(breaks.pauses.size(), 2U);
  EXPECT_EQ(disk->Snapshot(), (std::map<std::string, MemoryBytes>{{kTarget, kNew}}));

  const auto without = Directory(false);
  without->busy[kTarget] = 1;
  EXPECT_EQ(Replace(*without, *without, LeftoverCheck::kSameFile).outcome.step, Step::kRename);
  EXPECT_EQ(without->Snapshot(), (std::map<std::string, MemoryBytes>{{kTarget, kOld}}));
}

}  // namespace
}  // namespace rankwell::gamedata

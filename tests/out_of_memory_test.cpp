// A run that runs out of memory, in memory: every large allocation of a complete run is refused
// in turn, and the run must end with error 203 and leave the game's files as any failed run
// leaves them (nothing half made: no working file, no journal that is not a committed one), and
// the same command run again must then leave every record rolled exactly once.
//
// This program replaces the global operator new (every form but the aligned ones), so that the
// allocation to refuse can be chosen. Only allocations of kLargeAllocation bytes or more are
// counted: the tool's buffers (the blocks of the scan and the roll, the journal's pieces, the
// list's block) are that large, and the small ones of the test's own file system and console are
// left alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/run.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/game_records.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"

namespace {

constexpr std::size_t kLargeAllocation = 16 * 1024;

// Between Arm and Disarm, large allocations are counted, and the one after `grant` others is
// refused (none when `grant` is below 0).
bool armed = false;
long large_allocations_to_grant = -1;
long large_allocations_made = 0;
bool refused = false;

void Arm(long grant) {
  armed = true;
  large_allocations_to_grant = grant;
  large_allocations_made = 0;
  refused = false;
}

void Disarm() {
  armed = false;
}

void* Allocate(std::size_t size) {
  if (armed && size >= kLargeAllocation) {
    ++large_allocations_made;
    if (large_allocations_to_grant == 0) {
      large_allocations_to_grant = -1;
      refused = true;
      throw std::bad_alloc();
    }
    if (large_allocations_to_grant > 0) --large_allocations_to_grant;
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}

namespace rankwell::testing {
namespace {

// Three blocks of the scan and the roll; one user in three plays, a few dozen are listed.
Bytes Users() {
  std::vector<UserSpec> users;
  for (int k = 0; k < 6000; ++k) {
    UserSpec user;
    user.name = "user" + std::to_string(k);
    if (k % 3 == 0) user.asked = {1, 2, 3, 4, 5, 6, static_cast<std::uint16_t>(k % 5)};
    if (k % 150 == 1) user = Player(user.name, 8);
    users.push_back(user);
  }
  return UserFile(users);
}

struct Outcome {
  int status = -1;
  std::string console;
  DirectorySnapshot before;
  DirectorySnapshot after;
};

// A run in which the large allocation after `grant` others is refused (none when below 0).
Outcome RunOnce(MemoryFileSystem& memory, const std::vector<std::string>& arguments,
                long grant = -1) {
  Outcome outcome;
  outcome.before = memory.Snapshot();
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock;
  Arm(grant);
  MemoryProcess process(memory);
  outcome.status = app::RunAndReport({memory, process, console, breaks, clock}, arguments);
  Disarm();
  outcome.console = console.text;
  outcome.after = memory.Snapshot();
  return outcome;
}

void SetUpGame(MemoryFileSystem& memory, const Bytes& users) {
  memory.AddFile("Quizet.usr", users);
  memory.AddFile("Quizet.DAT", DefaultCategoryFile());
  memory.AddFile("WEEKLY.DAT", WeeklyEntryRecord("Yesterday", 70, 50));
}

TEST(OutOfMemory, EveryLargeAllocationRefusedInTurnEndsWith203AndTheSameCommandAgainRollsOnce) {
  const Bytes users = Users();
  const std::vector<std::string> arguments;
  long allocations = 0;
  {
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    const Outcome clean = RunOnce(memory, arguments);
    allocations = large_allocations_made;
    ASSERT_EQ(clean.status, 0) << clean.console;
    ASSERT_EQ(clean.after.at("Quizet.usr"), RolledUserFile(users));
  }
  ASSERT_GT(allocations, 5);
  for (long k = 0; k < allocations; ++k) {
    SCOPED_TRACE("large allocation " + std::to_string(k + 1) + " of " +
                 std::to_string(allocations) + " refused");
    MemoryFileSystem memory;
    SetUpGame(memory, users);
    const Outcome failed = RunOnce(memory, arguments, k);
    ASSERT_TRUE(refused);
    EXPECT_EQ(failed.status, 203);
    EXPECT_NE(failed.console.find("Runtime error 203 at "), std::string::npos) << failed.console;
    const auto problems = CheckInvariants(failed.before, failed.after, arguments,
                                          {failed.status, 0, failed.console, false});
    EXPECT_TRUE(problems.empty()) << Joined(problems);

    const Outcome again = RunOnce(memory, arguments);
    EXPECT_EQ(again.status, 0) << again.console;
    EXPECT_TRUE(again.after.at("Quizet.usr") == RolledUserFile(users))
        << "not every record rolled exactly once";
    EXPECT_EQ(again.after.count("RANKWELL.JNL"), 0u);
    EXPECT_EQ(again.after.count("RANKWELL.TMP"), 0u);
  }
}

}  // namespace
}  // namespace rankwell::testing

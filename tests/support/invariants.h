// Test support: what must hold after any run of the tool, however it ended (a fault, a kill, a
// strange directory), judged only from the directory before and after, the exit status and the
// console. The new list that a run may leave is worked out here from the files alone, with a
// small reference of the scan, the ranking and the list's layout that shares no code with the
// tool, so that a fault in the tool cannot hide behind the same fault in the checker.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "support/game_records.h"

namespace rankwell::testing {

// A directory as TempDir::Snapshot and MemoryFileSystem::Snapshot give it: a regular file's
// bytes, "<dir>" for a directory, "->" and the target for a symbolic link.
using DirectorySnapshot = std::map<std::string, std::vector<std::uint8_t>>;

struct RunEnding {
  int exit_status = -1;  // -1 when the process died of a signal
  int signal = 0;
  std::string output;   // everything the run wrote to the console
  bool killed = false;  // the test killed it with SIGKILL (it may have finished first)
  platform::LocalTime now = kTestNow;  // the moment the run's clock showed
};

// The user file's identity (File::Identify) in `before` and in `after`: a journal's progress
// marks count only for the file they were made on. Nothing where the test does not tell; then no
// mark counts, as for a run on another file.
struct UserFileIdentities {
  std::optional<platform::FileIdentity> before;
  std::optional<platform::FileIdentity> after;
};

// What a complete run would make of the directory, from the files alone.
struct ReferenceRun {
  // The console of a run from start to end; a run that ends early shows a prefix of it.
  std::string console;
  // The user file once an unfinished roll's journal has been applied (the file itself when there
  // is none); what the scan reads and the roll starts from.
  std::optional<std::vector<std::uint8_t>> users_after_recovery;
  // The list a complete run writes, when the directory lets a run get that far.
  std::optional<std::vector<std::uint8_t>> new_list;
  std::uint64_t user_records = 0;
  // Whether a complete run rolls the windows on: not AGAIN, and not a run whose day is rolled.
  bool rolls = false;
  // RANKWELL.DAY once an unfinished roll is finished (as before when there was none), and as a
  // complete run leaves it.
  std::optional<std::vector<std::uint8_t>> record_after_recovery;
  std::optional<std::vector<std::uint8_t>> record_after;
  // Where a complete run makes a roll of its own: whether FORCE makes it, as the witness must say.
  std::optional<bool> own_roll_forced;
};

// `users` is the user file's identity, as UserFileIdentities::before.
ReferenceRun PredictRun(const DirectorySnapshot& before, const std::vector<std::string>& arguments,
                        const platform::LocalTime& now = kTestNow,
                        const std::optional<platform::FileIdentity>& users = std::nullopt);

// Every invariant that is broken, one line each; empty when all hold.
std::vector<std::string> CheckInvariants(const DirectorySnapshot& before,
                                         const DirectorySnapshot& after,
                                         const std::vector<std::string>& arguments,
                                         const RunEnding& ending,
                                         const UserFileIdentities& users = {});
// The same, with what PredictRun(before, arguments, ending.now) gave: a test that checks many
// runs from one directory predicts its complete run once.
std::vector<std::string> CheckInvariants(const ReferenceRun& predicted,
                                         const DirectorySnapshot& before,
                                         const DirectorySnapshot& after, const RunEnding& ending,
                                         const UserFileIdentities& users = {});

// How `actual` differs from `expected`, the directory that one complete run left, one line an
// entry; empty when they are the same. The roll record may give any of `roll_starts` as the start
// of its roll (the run that rolled may be a failed one or the one after it); every other byte
// must be the same.
// RANKWELL.DAY read by the tests' own decoder: the last roll's sequence number and start, and the
// starts of the rolls before it that it remembers, the latest first. Nothing for a damaged one.
struct RollRecordContent {
  std::uint64_t sequence = 0;
  platform::LocalTime started;
  std::vector<platform::LocalTime> earlier;
};
std::optional<RollRecordContent> DecodeRollRecordFile(const std::vector<std::uint8_t>& bytes);

// RANKWELL.WIT read by the tests' own decoder: its newest whole slot. Nothing when it has none.
struct WitnessContent {
  std::uint64_t counter = 0;
  std::size_t slot = 0;
  std::uint64_t last_sequence = 0;                // 0 before the first completed roll
  std::vector<platform::LocalTime> moments;       // of the rolls remembered, the latest first
  std::vector<bool> forced;                       // for each of them: made by FORCE
  std::optional<std::int64_t> forgotten_through;  // days since 1970-01-01
  bool begun = false;                             // a roll under way; then:
  std::uint64_t begun_sequence = 0;
  platform::LocalTime begun_started;
  std::uint64_t begun_records = 0;
  std::uint64_t begun_entries = 0;
  bool begun_forced = false;
};
std::optional<WitnessContent> DecodeWitnessFile(const std::vector<std::uint8_t>& bytes);
// The newest state, in a few words, for a failure message.
std::string DescribeWitness(const std::vector<std::uint8_t>& bytes);
// Whether two witnesses hold the same newest state, however many writes led to each.
bool SameWitnessState(const std::vector<std::uint8_t>& left,
                      const std::vector<std::uint8_t>& right);
// What is wrong with a witness that should say what `record` (RANKWELL.DAY) records, with no
// roll under way; empty when nothing is.
std::vector<std::string> WitnessProblems(const std::vector<std::uint8_t>& witness,
                                         const std::vector<std::uint8_t>& record);

std::vector<std::string> DifferencesFromCompleteRun(
    const DirectorySnapshot& expected, const DirectorySnapshot& actual,
    const std::vector<platform::LocalTime>& roll_starts);

// Broken invariants (or any lines) as an indented list, for a failure message.
std::string Joined(const std::vector<std::string>& lines);

// The documented exit statuses of a run-time error.
bool IsDocumentedErrorNumber(int number);

// The roll journal (RANKWELL.JNL), encoded here on its own from its entries: record numbers and
// the 28 bytes of day arrays of each, and in its header the roll's sequence number and the moment
// its run began (by default the day before the tests' own: an unfinished roll of yesterday).
struct ReferenceJournalEntry {
  std::uint64_t record = 0;
  std::vector<std::uint8_t> days;
};
std::vector<std::uint8_t> ReferenceJournal(
    std::uint64_t record_count, const std::vector<ReferenceJournalEntry>& entries,
    std::uint64_t sequence = 1, const platform::LocalTime& started = DaysAfter(kTestNow, -1));
// The journal as the first release wrote it: the same entries and trailer, but its header has the
// user file's device and inode where the sequence and moment are now, and no progress marks
// follow.
std::vector<std::uint8_t> FirstReleaseJournal(std::uint64_t record_count,
                                              const std::vector<ReferenceJournalEntry>& entries,
                                              std::uint64_t device, std::uint64_t inode);
// `journal` with a progress mark in `slot` (0 or 1): every journalled record below `rolled_below`
// is rolled and on disk in the user file of identity `users`.
std::vector<std::uint8_t> WithProgressMark(std::vector<std::uint8_t> journal, std::size_t slot,
                                           std::uint64_t rolled_below,
                                           const platform::FileIdentity& users);
// The entries for `records`, with their day arrays as `users` holds them.
std::vector<ReferenceJournalEntry> JournalEntriesOf(const std::vector<std::uint8_t>& users,
                                                    const std::vector<std::uint64_t>& records);

// What finishing a roll from `journal` makes of `users`: the journal's records rolled unless
// they are rolled already or changed since (those are counted), and those below its last whole
// progress mark left alone. A record that the game played on since (its current days grown, and
// nothing else) is rolled once all the same, with what the game added in its new current days.
// A mark counts only where it was made on the user file of identity `identity` (the one a run
// would open); with none, no mark counts.
struct ReferenceRecoveryResult {
  enum Outcome { kDamaged, kUserFileShort, kFinished } outcome = kDamaged;
  std::vector<std::uint8_t> users;  // when finished
  std::uint64_t left_as_found = 0;
  std::uint64_t rolled_below = 0;  // the journal's last whole progress mark; 0 for none
};
ReferenceRecoveryResult ReferenceRecovery(const std::vector<std::uint8_t>& journal,
                                          const std::vector<std::uint8_t>& users,
                                          const std::optional<platform::FileIdentity>& identity);

// Whether `disk` shows that the roll numbered `sequence` began: its journal is one that a run
// would finish, or RANKWELL.DAY records that roll or a later one. The game's plays from then on
// are of the new day; before, of the day that the roll ends.
bool RollBegan(const DirectorySnapshot& disk, std::uint64_t sequence);

}  // namespace rankwell::testing

// libFuzzer target: builds a game directory in memory from the fuzzer's bytes (any of the game's
// files under any spelling, of any size and content, directories and links where files belong,
// read-only files, a lock held by somebody else, a failing file operation, an operator's break,
// any first argument), runs the whole tool in-process and aborts when an invariant is broken.
//
// Input, read front to back (what is missing reads as zero):
//   flags u8      bit 0 privileged caller, bits 1-3 argument, bit 4 fault, bit 5 break
//   umask u8
//   [fault]       operation u16 (1-based), error u8, kind u8
//   [break]       operation u16
//   pauses u8     lock-wait pauses before the break comes
//   [argument]    with argument choice 7: length u8, bytes
//   entries until the input ends, each:
//     name u8, kind u8 (0 directory, 1 link to "<name>~", 2 that link and its target, else a file),
//     mode u8 (1 read-only, 2 0600, 3 write-only, else 0644),
//     content u8 (0 or 1: length u16 and bytes; 2: count u8, length u16, a pattern repeated
//     count times; 3: the same with count u16)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run.h"
#include "fuzz/fuzz_input.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/invariants.h"
#include "support/memory_file_system.h"

namespace {

using rankwell::testing::MemoryBytes;

using Reader = rankwell::testing::FuzzInput;
using rankwell::testing::FuzzContent;
using rankwell::testing::Unambiguous;

const char* const kNames[] = {"Quizet.Cfg", "quizet.cfg",   "QUIZET.CFG", "Quizet.usr",
                              "QUIZET.USR", "quizet.usr",   "WEEKLY.DAT", "weekly.dat",
                              "Quizet.DAT", "quizet.dat",   "Main.tmp",   "MAIN.TMP",
                              "Main.Tmp",   "RANKWELL.TMP", "other.bin"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

const char* const kArguments[] = {"", "AGAIN", "again", "AGAIN2", "-AGAIN", "\"AGAIN\"", "x"};

// Failures that a file system really gives for the calls the tool makes, as often as the system
// errors behind them (EIO, ENOSPC, EACCES, EROFS, EMFILE, EPERM, EDQUOT, EFBIG, EISDIR, EINVAL),
// in that order so that the seeds keep their meaning. Not found and already exists are left out:
// they describe the directory, and the memory file system would contradict them.
using rankwell::platform::ErrorKind;
const ErrorKind kErrors[] = {ErrorKind::kDeviceError,      ErrorKind::kNoSpace,
                             ErrorKind::kAccessDenied,     ErrorKind::kReadOnlyMedium,
                             ErrorKind::kTooManyOpenFiles, ErrorKind::kAccessDenied,
                             ErrorKind::kNoSpace,          ErrorKind::kNoSpace,
                             ErrorKind::kIsDirectory,      ErrorKind::kOther};

std::uint32_t ModeFor(std::uint8_t choice) {
  switch (choice % 4) {
    case 1:
      return 0444;
    case 2:
      return 0600;
    case 3:
      return 0200;
    default:
      return 0644;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rankwell::testing;
  Reader in(data, size);
  MemoryFileSystem memory;
  const std::uint8_t flags = in.U8();
  memory.privileged = (flags & 1) != 0;
  memory.umask = in.U8();
  Fault fault;
  if ((flags & 0x10) != 0) {
    fault.at = in.U16() + 1u;
    fault.error = kErrors[in.U8() % (sizeof kErrors / sizeof kErrors[0])];
    fault.kind = static_cast<FaultKind>(in.U8() % 3);
  }
  std::uint64_t break_at = 0;
  if ((flags & 0x20) != 0) break_at = in.U16() + 1u;
  const std::uint64_t pauses_allowed = in.U8() % 4 + 1;

  std::vector<std::string> arguments;
  const unsigned argument_choice = (flags >> 1) & 7;
  if (argument_choice == 7) {
    const MemoryBytes text = in.Bytes(in.U8());
    arguments.emplace_back(text.begin(), text.end());
  } else if (argument_choice > 0) {
    arguments.emplace_back(kArguments[argument_choice - 1]);
  }

  while (!in.empty()) {
    const std::string name = kNames[in.U8() % kNameCount];
    const std::uint8_t kind = in.U8() % 8;
    const std::uint32_t mode = ModeFor(in.U8());
    if (kind == 0) {
      memory.AddDirectory(name);
    } else if (kind <= 2) {
      memory.AddSymlink(name, name + "~");
      if (kind == 2) memory.AddFile(name + "~", Unambiguous(FuzzContent(in)), mode);
    } else {
      memory.AddFile(name, Unambiguous(FuzzContent(in)), mode);
    }
  }

  const DirectorySnapshot before = memory.Snapshot();
  FaultyFileSystem faulty(memory, fault);
  FaultyProcess process(faulty, memory);
  RecordingConsole console;
  FakeBreakWatch breaks;
  breaks.files = &faulty;
  breaks.break_at_operation = break_at;
  breaks.pauses_allowed = pauses_allowed;
  rankwell::testing::FakeClock clock;
  const int status =
      rankwell::app::RunAndReport({faulty, process, console, breaks, clock}, arguments);

  const auto problems =
      CheckInvariants(before, memory.Snapshot(), arguments, {status, 0, console.text, false});
  if (!problems.empty()) {
    std::fprintf(stderr, "exit status %d, console:\n%s\n", status, console.text.c_str());
    for (const std::string& problem : problems)
      std::fprintf(stderr, "broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}

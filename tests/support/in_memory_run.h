// Test support: the whole tool run in-process on a game directory held in memory, so that a table
// of cases can check every console line and every byte of every file without starting a process
// for each.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/expect_entries.h"
#include "support/fake_clock.h"
#include "support/memory_file_system.h"

namespace rankwell::testing {

struct InMemoryRun {
  int status = -1;
  std::string console;
  std::string errors;  // standard error
  Entries after;       // the directory afterwards
};

// As the program runs it, once it has found that the arguments ask for neither help nor the
// version, at the moment `now`.
InMemoryRun RunInMemory(MemoryFileSystem& files, const std::vector<std::string>& arguments,
                        const platform::LocalTime& now = kTestNow);

}  // namespace rankwell::testing

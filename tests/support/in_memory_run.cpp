#include "support/in_memory_run.h"

#include <gtest/gtest.h>

#include "app/run.h"
#include "app/usage.h"

namespace rankwell::testing {

InMemoryRun RunInMemory(MemoryFileSystem& files, const std::vector<std::string>& arguments) {
  EXPECT_FALSE(app::AnswerToInformationRequest(arguments).has_value())
      << "the arguments ask about the tool instead of running it";
  RecordingConsole console;
  FakeBreakWatch breaks;
  InMemoryRun run;
  run.status = app::RankwellMain({files, console, breaks}, arguments);
  run.console = console.text;
  run.after = files.Snapshot();
  return run;
}

}  // namespace rankwell::testing

#include "support/in_memory_run.h"

#include <gtest/gtest.h>

#include "app/run.h"
#include "app/usage.h"
#include "support/fake_process.h"

namespace rankwell::testing {

InMemoryRun RunInMemory(MemoryFileSystem& files, const std::vector<std::string>& arguments,
                        const platform::LocalTime& now) {
  EXPECT_FALSE(app::AnswerToInformationRequest(arguments).has_value())
      << "the arguments ask about the tool instead of running it";
  RecordingConsole console;
  FakeBreakWatch breaks;
  FakeClock clock(now);
  InMemoryRun run;
  MemoryProcess process(files);
  run.status = app::RunAndReport({files, process, console, breaks, clock}, arguments);
  run.console = console.text;
  run.errors = console.error_text;
  run.after = files.Snapshot();
  return run;
}

}  // namespace rankwell::testing

// rankwell-fixed-clock: the tool exactly as it ships, but for its clock, which shows the moment
// that the environment variable RANKWELL_TEST_NOW gives (2026-03-14T00:05:00), so that the
// end-to-end tests of what the day decides never depend on the real date. Built only with the
// tests; the program that ships has no such hook.
//
// With RANKWELL_TEST_ONE_THREAD set, no game file allows concurrent calls, so that the run makes
// every file call on its one thread, in one order: for the tests that trace that thread and fail
// or kill the run at one chosen call of it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/program.h"
#include "platform/file_system_wrapper.h"
#include "platform/native_break_watch.h"
#include "support/fake_clock.h"

namespace {

// Every file it opens says that its calls must keep one order (the default of a file).
class OneThreadFileSystem final : public rankwell::platform::FileSystemWrapper {
 public:
  using Status = rankwell::platform::Status;
  using FileHandle = std::unique_ptr<rankwell::platform::File>;
  using FileSystemWrapper::FileSystemWrapper;

  Status OpenExisting(const std::string& path, FileHandle& file) override {
    return InOneOrder(FileSystemWrapper::OpenExisting(path, file), file);
  }
  Status OpenForReading(const std::string& path, FileHandle& file) override {
    return InOneOrder(FileSystemWrapper::OpenForReading(path, file), file);
  }
  Status OpenNoLink(const std::string& path, bool writable, FileHandle& file) override {
    return InOneOrder(FileSystemWrapper::OpenNoLink(path, writable, file), file);
  }
  Status CreateExclusive(const std::string& path, std::uint32_t mode, FileHandle& file) override {
    return InOneOrder(FileSystemWrapper::CreateExclusive(path, mode, file), file);
  }

 private:
  static Status InOneOrder(Status status, FileHandle& file) {
    if (file) file = std::make_unique<rankwell::platform::FileWrapper>(std::move(file));
    return status;
  }
};

}  // namespace

int main(int argc, char** argv) {
  rankwell::platform::NativeBreakWatch breaks;
  const char* const now = std::getenv("RANKWELL_TEST_NOW");
  const std::optional<rankwell::platform::LocalTime> moment =
      now == nullptr ? std::nullopt : rankwell::testing::ParseLocalTime(now);
  if (!moment) {
    std::fputs(
        "rankwell-fixed-clock: set RANKWELL_TEST_NOW to a moment such as "
        "2026-03-14T00:05:00\n",
        stderr);
    return 125;
  }
  rankwell::testing::FakeClock clock(*moment);
  if (std::getenv("RANKWELL_TEST_ONE_THREAD") == nullptr) {
    return rankwell::app::RunOnNativePlatform(argc, argv, breaks, clock);
  }
  return rankwell::app::RunOnNativePlatform(argc, argv, breaks, clock,
                                            [](rankwell::platform::FileSystem& native) {
                                              return std::make_unique<OneThreadFileSystem>(native);
                                            });
}

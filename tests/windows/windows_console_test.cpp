// The Windows console as a scheduled job sees it: standard output redirected to a file, where
// lines must end in CR LF and clearing the screen must write nothing.
#include "platform/windows/windows_console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/utf8_output.h"

namespace rankwell::platform {
namespace {

class RedirectedOutput {
 public:
  RedirectedOutput()
      : path_(std::filesystem::temp_directory_path() /
              ("rankwell-console-" + std::to_string(::GetCurrentProcessId()) + ".txt")),
        previous_(::GetStdHandle(STD_OUTPUT_HANDLE)),
        file_(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, file_);
  }
  ~RedirectedOutput() {
    ::SetStdHandle(STD_OUTPUT_HANDLE, previous_);
    ::CloseHandle(file_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  RedirectedOutput(const RedirectedOutput&) = delete;
  RedirectedOutput& operator=(const RedirectedOutput&) = delete;

  bool ready() const { return file_ != INVALID_HANDLE_VALUE; }
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
  HANDLE previous_;
  HANDLE file_;
};

TEST(WindowsConsole, LinesEndInCrLfAndAFileIsNeverCleared) {
  RedirectedOutput output;
  ASSERT_TRUE(output.ready());
  {
    WindowsConsole console;
    const Utf8Output utf8;  // a file keeps its bytes as they are
    console.Clear();
    console.Write("Rankwell\n\nLoading...");
    console.Write("Done!\n");
    console.Clear();
    console.Write("^C\n");
  }
  EXPECT_EQ(output.Text(), "Rankwell\r\n\r\nLoading...Done!\r\n^C\r\n");
}

}  // namespace
}  // namespace rankwell::platform

#include <iostream>
#include <string>
#include <vector>

#include "platform/native_platform.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "view/view_app.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // --output must fail whole at the file-size limit, its working file removed.
  rankwell::platform::FailWritesBeyondTheFileSizeLimit();
  const rankwell::platform::Utf8Output utf8_output;
  const std::unique_ptr<rankwell::platform::TextEncoding> encoding =
      rankwell::platform::OpenPcTextEncoding();
  rankwell::platform::NativeClock clock;
  rankwell::platform::NativeProcess process;
  const rankwell::view::ViewPlatform platform{
      [](const std::string& directory) {
        return std::make_unique<rankwell::platform::ReadOnlyFileSystem>(
            std::make_unique<rankwell::platform::NativeFileSystem>(directory));
      },
      encoding.get(), [] { return std::make_unique<rankwell::platform::NativeFileSystem>("."); },
      &clock, &process};
  const std::vector<std::string> arguments = rankwell::platform::CommandLineArguments(argc, argv);
  const int status = rankwell::view::ViewMain(platform, arguments, std::cout, std::cerr);
  std::cout.flush();  // while the console still takes UTF-8
  return status;
}

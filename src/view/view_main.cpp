/*
 * Builds the native services and lends them to ViewMain through a ViewPlatform. The platform holds
 * plain pointers, so the owners declared before it must live until ViewMain returns.
 */
#include <iostream>
#include <string>
#include <vector>

#include "platform/command_line_arguments.h"
#include "platform/native_break_watch.h"
#include "platform/native_platform.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "platform/utf8_output.h"
#include "view/view_app.h"

int main(int argc, char** argv) {
  // Has to come before the first use of the standard streams, as its effect is not defined after
  // output has begun.
  std::ios::sync_with_stdio(false);
  // --output must fail whole at the file-size limit, its working file removed.
  rankwell::platform::FailWritesBeyondTheFileSizeLimit();
  const rankwell::platform::Utf8Output utf8_output;
  const std::unique_ptr<rankwell::platform::TextEncoding> encoding =
      rankwell::platform::OpenPcTextEncoding();
  const std::unique_ptr<rankwell::platform::Clock> clock = rankwell::platform::MakeNativeClock();
  const std::unique_ptr<rankwell::platform::Process> process =
      rankwell::platform::MakeNativeProcess();
  // The two lambdas open a directory only when called, so help and version open none. The encoding
  // pointer may be null, which RunCommand reports.
  const rankwell::view::ViewPlatform platform{
      [](const std::string& directory) {
        return std::make_unique<rankwell::platform::ReadOnlyFileSystem>(
            rankwell::platform::OpenNativeFileSystem(directory));
      },
      encoding.get(), [] { return rankwell::platform::OpenNativeFileSystem("."); }, clock.get(),
      process.get()};
  const std::vector<std::string> arguments = rankwell::platform::CommandLineArguments(argc, argv);
  const int status = rankwell::view::ViewMain(platform, arguments, std::cout, std::cerr);
  std::cout.flush();  // while the console still takes UTF-8
  return status;
}

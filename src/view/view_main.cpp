#include <iostream>
#include <string>
#include <vector>

#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "view/view_app.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::unique_ptr<rankwell::platform::TextEncoding> encoding =
      rankwell::platform::OpenPcTextEncoding();
  const rankwell::view::ViewPlatform platform{
      [](const std::string& directory) {
        return std::make_unique<rankwell::platform::PosixReadOnlyFileSystem>(directory);
      },
      encoding.get()};
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return rankwell::view::ViewMain(platform, arguments, std::cout, std::cerr);
}

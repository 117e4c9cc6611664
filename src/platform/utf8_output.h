// Standard output as UTF-8, on the system the programs are built for.
#pragma once

#include <memory>

namespace rankwell::platform {

// While it lives, text written to standard output is taken as UTF-8, also by a console whose
// code page is another; the console gets its own back afterwards. On Windows every line that
// std::cout and std::cerr write then ends in CR LF, once, also a line that ends so already.
class Utf8Output {
 public:
  Utf8Output();
  ~Utf8Output();
  Utf8Output(const Utf8Output&) = delete;
  Utf8Output& operator=(const Utf8Output&) = delete;

 private:
  struct Lines;
  std::unique_ptr<Lines> lines_;                      // only Windows changes the line ends
  [[maybe_unused]] unsigned previous_code_page_ = 0;  // only Windows has code pages
};

}  // namespace rankwell::platform

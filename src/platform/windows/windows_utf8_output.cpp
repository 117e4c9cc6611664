// Standard output of the viewer on Windows: UTF-8 for the console, and CR LF line ends.
#include <windows.h>

#include "platform/utf8_output.h"
// the C runtime's descriptors
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string>

namespace rankwell::platform {

namespace {

// Hands what a stream writes to a C runtime descriptor in binary mode, ending every line in
// CR LF: a line feed gets a carriage return before it unless it has one already, as the lines of
// CSV have. (The runtime's text mode would give those two.)
class CrLfLines final : public std::streambuf {
 public:
  explicit CrLfLines(int descriptor) : descriptor_(descriptor) {}
  ~CrLfLines() override { Flush(); }
  CrLfLines(const CrLfLines&) = delete;
  CrLfLines& operator=(const CrLfLines&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return Flush() ? traits_type::not_eof(c) : traits_type::eof();
    }
    Put(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) Put(bytes[i]);
    return count;
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  void Put(char c) {
    if (c == '\n' && previous_ != '\r') pending_ += '\r';
    pending_ += c;
    previous_ = c;
    if (pending_.size() >= kChunk) Flush();
  }
  // False when the descriptor refuses the bytes, which are then dropped.
  bool Flush() {
    bool whole = true;
    for (std::size_t done = 0; done < pending_.size();) {
      const auto chunk = static_cast<unsigned>(std::min(pending_.size() - done, kChunk));
      const int put = ::_write(descriptor_, pending_.data() + done, chunk);
      if (put <= 0) {
        whole = false;
        break;
      }
      done += static_cast<std::size_t>(put);
    }
    pending_.clear();
    return whole;
  }

  static constexpr std::size_t kChunk = 1u << 16;
  int descriptor_;
  std::string pending_;
  char previous_ = '\0';
};

}  // namespace

struct Utf8Output::Lines {
  CrLfLines output{1};
  CrLfLines error{2};
  std::streambuf* previous_output = nullptr;
  std::streambuf* previous_error = nullptr;
};

Utf8Output::Utf8Output() : lines_(std::make_unique<Lines>()) {
  std::cout.flush();
  std::cerr.flush();
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  lines_->previous_output = std::cout.rdbuf(&lines_->output);
  lines_->previous_error = std::cerr.rdbuf(&lines_->error);
  DWORD mode = 0;
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !::GetConsoleMode(output, &mode)) {
    return;  // a file or a pipe takes the bytes as they are
  }
  previous_code_page_ = ::GetConsoleOutputCP();
  if (previous_code_page_ != CP_UTF8) ::SetConsoleOutputCP(CP_UTF8);
}

Utf8Output::~Utf8Output() {
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(lines_->previous_output);
  std::cerr.rdbuf(lines_->previous_error);
  // The console outlives the program; its next program gets the code page it had.
  if (previous_code_page_ != 0 && previous_code_page_ != CP_UTF8) {
    ::SetConsoleOutputCP(previous_code_page_);
  }
}

}  // namespace rankwell::platform

// The character set of the game's names. The game runs on a PC and stores every name in its
// character set, code page 437; whatever the viewer prints is UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace rankwell::platform {

class TextEncoding {
 public:
  virtual ~TextEncoding() = default;
  TextEncoding() = default;
  TextEncoding(const TextEncoding&) = delete;
  TextEncoding& operator=(const TextEncoding&) = delete;

  // Every byte of code page 437 is a character, so this never fails.
  virtual std::string PcToUtf8(std::string_view pc_text) const = 0;
};

// The system's own converter: the C library's iconv (under either of the names systems give code
// page 437), or Windows' code page tables. Nothing when the system has no converter for it.
std::unique_ptr<TextEncoding> OpenPcTextEncoding();

}  // namespace rankwell::platform

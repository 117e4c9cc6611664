// The fuzzer's bytes taken a few at a time by a harness that builds a game directory from them,
// and the contents of that directory's files made from them: past their end every read gives
// zeros, so that any input makes a directory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "support/memory_file_system.h"

namespace rankwell::testing {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t U16() {
    const std::uint16_t low = U8();
    return static_cast<std::uint16_t>(low | (U8() << 8));
  }
  MemoryBytes Bytes(std::size_t length) {
    const std::size_t take = std::min(length, size_ - std::min(at_, size_));
    MemoryBytes bytes(data_ + at_, data_ + at_ + take);
    at_ += take;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A user file of 8,200 records is the largest worth building: enough for more than the 8,000
// entries a list holds, and for the largest places file.
inline constexpr std::size_t kLargestFuzzFile = std::size_t{8200} * 485;

// A file's contents: bytes as they come, or, one choice in four being slow to run, a pattern
// repeated up to kLargestFuzzFile.
inline MemoryBytes FuzzContent(FuzzInput& in) {
  const std::uint8_t kind = in.U8() % 4;
  if (kind < 2) return in.Bytes(in.U16());
  const std::size_t count = kind == 2 ? in.U8() : in.U16();
  const MemoryBytes pattern = in.Bytes(in.U16());
  MemoryBytes bytes;
  if (pattern.empty()) return bytes;
  const std::size_t total = std::min(count * pattern.size(), kLargestFuzzFile);
  bytes.reserve(total);
  while (bytes.size() < total) {
    const std::size_t take = std::min(pattern.size(), total - bytes.size());
    bytes.insert(bytes.end(), pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(take));
  }
  return bytes;
}

// Keeps a file's bytes from reading as a directory or a link in a snapshot.
inline MemoryBytes Unambiguous(MemoryBytes bytes) {
  const MemoryBytes directory{'<', 'd', 'i', 'r', '>'};
  if (bytes == directory || (bytes.size() >= 2 && bytes[0] == '-' && bytes[1] == '>')) {
    bytes[0] = 'x';
  }
  return bytes;
}

}  // namespace rankwell::testing

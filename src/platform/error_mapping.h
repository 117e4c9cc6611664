// The shape of a platform's table of its own error codes and the kinds they stand for, so that
// every platform maps its codes the same way: one table, looked up, nothing else.
#pragma once

#include <cstddef>

#include "platform/status.h"

namespace rankwell::platform {

template <typename Code>
struct ErrorMapping {
  Code code;
  ErrorKind kind;
};

// The kind that `table` gives `code`; kOther for a code that it does not name.
template <typename Code, std::size_t N>
constexpr ErrorKind KindIn(const ErrorMapping<Code> (&table)[N], Code code) {
  for (const ErrorMapping<Code>& mapping : table) {
    if (mapping.code == code) return mapping.kind;
  }
  return ErrorKind::kOther;
}

}  // namespace rankwell::platform

// What the check found, one finding a line, and how it is put before the operator or a script.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "view/command_line.h"

namespace rankwell::view {

enum class Severity {
  kError,    // a run stops, waits or does not do its job
  kWarning,  // a run gets through, but the data look wrong
  kNote,     // a run mends it by itself; no reason to hold a run back
};

struct Finding {
  std::string file;     // as the directory spells it, or the name a run would give it
  std::string problem;  // a fixed identifier, for scripts
  Severity severity = Severity::kWarning;
  std::optional<std::uint64_t> record;  // record number in the user file, from 0
  std::optional<std::uint64_t> place;   // place in the list, from 1
  std::string message;                  // UTF-8, one line
};

// Nothing but notes: what a run mends by itself, so nothing to hold a scheduled run back.
bool OnlyNotes(const std::vector<Finding>& findings);

void FormatFindings(const std::vector<Finding>& findings, Format format, std::ostream& out);

}  // namespace rankwell::view

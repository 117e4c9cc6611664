#include "view/findings.h"

#include <algorithm>

#include "view/text_output.h"

namespace rankwell::view {
namespace {

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  return "error";
}

}  // namespace

bool OnlyNotes(const std::vector<Finding>& findings) {
  return std::all_of(findings.begin(), findings.end(),
                     [](const Finding& finding) { return finding.severity == Severity::kNote; });
}

void FormatFindings(const std::vector<Finding>& findings, Format format, std::ostream& out) {
  if (format != Format::kJson) {
    for (const Finding& finding : findings) {
      out << finding.file << ": " << (finding.severity == Severity::kNote ? "note: " : "")
          << finding.message << '\n';
    }
    if (findings.empty()) {
      out << "No problems found.\n";
    } else if (OnlyNotes(findings)) {
      out << "No problems found; a run mends "
          << (findings.size() == 1 ? "what the note above says" : "what the notes above say")
          << " by itself.\n";
    }
    return;
  }
  if (findings.empty()) {
    out << "[]\n";
    return;
  }
  const auto number = [](const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : std::string("null");
  };
  out << "[\n";
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& finding = findings[i];
    out << "  {\"file\": " << JsonString(finding.file)
        << ", \"problem\": " << JsonString(finding.problem) << ", \"severity\": \""
        << SeverityName(finding.severity) << '"' << ", \"record\": " << number(finding.record)
        << ", \"place\": " << number(finding.place)
        << ", \"message\": " << JsonString(finding.message) << '}'
        << (i + 1 < findings.size() ? ",\n" : "\n");
  }
  out << "]\n";
}

}  // namespace rankwell::view

#include "view/check_command.h"

#include <vector>

#include "view/directory_check.h"
#include "view/findings.h"
#include "view/game_directory.h"
#include "view/roll_status.h"

namespace rankwell::view {

int CheckCommand(platform::ReadOnlyFileSystem& files, const platform::TextEncoding& encoding,
                 const platform::LocalTime& now, const ViewOptions& options, std::ostream& out) {
  const std::vector<Finding> findings = CheckGameDirectory(files, encoding, options.directory);
  if (options.format != Format::kJson) out << RollStatusAndHistoryLines(files, now);
  FormatFindings(findings, options.format, out);
  return OnlyNotes(findings) ? kExitFine : kExitProblemFound;
}

}  // namespace rankwell::view

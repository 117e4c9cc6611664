// The viewer's check: how the rolls stand, then what a look at every file of the game directory
// found, with an exit status that can gate a scheduled run.
#pragma once

#include <ostream>

#include "platform/clock.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "view/command_line.h"

namespace rankwell::view {

// The roll status line and the remembered roll-overs (in the text format), then the findings.
// kExitFine when nothing but notes was found, kExitProblemFound otherwise, so that the check can
// gate a scheduled run.
int CheckCommand(platform::ReadOnlyFileSystem& files, const platform::TextEncoding& encoding,
                 const platform::LocalTime& now, const ViewOptions& options, std::ostream& out);

}  // namespace rankwell::view

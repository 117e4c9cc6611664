// One user's seven-day window, and whether and where the week's list shows the user.
#pragma once

#include <ostream>

#include "platform/file_system.h"
#include "platform/text_encoding.h"
#include "view/command_line.h"

namespace rankwell::view {

// The user is looked up by name as typed (UTF-8); exactly spelled names win, else the letters a
// to z match in either case and trailing spaces do not count. Every matching record is shown,
// with what a run now would do about it. When none matches, the names that begin so are listed
// on `err` and the status is kExitProblemFound.
int UserCommand(platform::FileSystem& files, const platform::TextEncoding& encoding,
                const ViewOptions& options, std::ostream& out, std::ostream& err);

}  // namespace rankwell::view

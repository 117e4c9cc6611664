// The week's list as a text table, CSV, JSON, a web page or a BBS bulletin.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"
#include "toplist/weekly_file.h"
#include "view/command_line.h"
#include "view/output_file.h"
#include "view/week_facts.h"

namespace rankwell::view {

// Entries are placed from 1 in the order given; names are in code page 437. The page and the
// bulletin also say what `facts` tell of the week.
void FormatList(const std::vector<toplist::WeeklyEntry>& entries, Format format,
                const platform::TextEncoding& encoding, const WeekFacts& facts, std::ostream& out);

// Shows the list in WEEKLY.DAT on `out`, or with --output puts it in that file, whose path
// starts from `output_files`. A partial entry at the end is left out and named on `err`; the
// whole entries are still shown, and the status is then kExitProblemFound.
int ListCommand(platform::FileSystem& files, const platform::TextEncoding& encoding,
                const ViewOptions& options, platform::FileSystem* output_files, std::ostream& out,
                std::ostream& err, const Publisher& publisher = {});

}  // namespace rankwell::view

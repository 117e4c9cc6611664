// rankwell-view: reads the game directory and the week's list, and changes nothing in them.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"

namespace rankwell::view {

struct ViewPlatform {
  // The game directory named on the command line ("." unless -C gives another).
  std::function<std::unique_ptr<platform::ReadOnlyFileSystem>(const std::string& directory)>
      open_directory;
  // Nothing when the system cannot convert the game's character set.
  const platform::TextEncoding* encoding;
  // The directory the viewer was started in, writable, where a relative --output path starts.
  std::function<std::unique_ptr<platform::FileSystem>()> open_working_directory;
  // Today's date, for whether today's roll-over is done.
  platform::Clock* clock;
  // Who the viewer runs as: run by root, it reads with the rights of the directory's owner.
  platform::Process* process;
};

std::string ViewHelpText();

// Runs the viewer on `out` and `err` (standard output and error) and gives its exit status.
int ViewMain(const ViewPlatform& platform, const std::vector<std::string>& arguments,
             std::ostream& out, std::ostream& err);

}  // namespace rankwell::view

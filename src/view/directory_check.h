// Looks at every file of the game directory and says what a run of rankwell would stumble on or
// what looks wrong, changing nothing.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "view/findings.h"

namespace rankwell::view {

// Everything found, in the order settings, users, categories, lock, list, directory. A directory
// that cannot be listed ends the check with a ViewError.
std::vector<Finding> CheckGameDirectory(platform::ReadOnlyFileSystem& files,
                                        const platform::TextEncoding& encoding,
                                        const std::string& directory);

// "3 h 12 min" and the like.
std::string AgeText(std::chrono::seconds age);

}  // namespace rankwell::view

// The name that the page and the bulletin are headed with: the game's own, or the board's or
// site's that the operator gives with --title.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text_encoding.h"

namespace rankwell::view {

inline constexpr const char* kGameTitle = "The Quizet Zandor";

// The bulletin heads its frame with the title and "Top list of the week" on one line, a space
// at least between them: what room that leaves in 79 columns.
inline constexpr std::size_t kTitleCharacters = 54;

struct CheckedTitle {
  std::string pc_text;  // the title in code page 437, when it can be carried
  std::string error;    // else why not, in the words of a wrong command line
};

// One rule for both forms, so that the title an operator gives the page can head the bulletin
// too: some text, no control character, every character in code page 437 and none that the
// bulletin would send as a control byte, at most kTitleCharacters of them.
CheckedTitle CheckTitle(std::string_view utf8, const platform::TextEncoding& encoding);

}  // namespace rankwell::view

// What the tool says when it is asked about itself rather than asked to run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rankwell::app {

// The usage text for a request for it, the version line for a request for that (see
// ParseCommandLine), nothing for every other command line, which is an ordinary run. Looks at
// nothing but the arguments, so that the answer comes before any lock, file or change of identity.
std::optional<std::string> AnswerToInformationRequest(const std::vector<std::string>& arguments);

}  // namespace rankwell::app

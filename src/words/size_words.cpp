#include "words/size_words.h"

#include "toplist/game_settings.h"

namespace rankwell::words {

std::string Counted(std::uint64_t count, const std::string& singular, std::string plural) {
  if (plural.empty()) plural = singular + "s";
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string CutShortWords(std::uint64_t size, std::uint64_t record_size, const std::string& whole,
                          const std::string& wholes) {
  return Counted(size, "byte") + ": " + Counted(size / record_size, whole, wholes) + " and " +
         Counted(size % record_size, "byte") + " of a cut-short one";
}

std::string ShorterThanItsRecordWords(std::uint64_t size, std::uint64_t record_size) {
  return Counted(size, "byte") + ", shorter than its " + std::to_string(record_size) +
         "-byte record";
}

std::string WithoutSettingsWords() {
  return "a run takes the defaults (listed with more than " +
         std::to_string(toplist::GameSettings{}.min_questions) + " answered)";
}

}  // namespace rankwell::words

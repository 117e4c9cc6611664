// A record file's size in the operator's words: one text for the run's words on a file cut short
// and for rankwell-view, so that both say the same of the same file.
#pragma once

#include <cstdint>
#include <string>

namespace rankwell::words {

// "1 byte", "2 bytes"; `plural` is the singular with an s unless given.
std::string Counted(std::uint64_t count, const std::string& singular, std::string plural = "");

// "1000 bytes: 2 whole records and 30 bytes of a cut-short one", for a file of `size` bytes of
// records of `record_size` (not 0); `whole` names a whole record ("whole entry").
std::string CutShortWords(std::uint64_t size, std::uint64_t record_size,
                          const std::string& whole = "whole record",
                          const std::string& wholes = "");

// "100 bytes, shorter than its 500-byte record": a file that has one record and less.
std::string ShorterThanItsRecordWords(std::uint64_t size, std::uint64_t record_size);

// "a run takes the defaults (listed with more than 0 answered)": what a run does without the
// settings file.
std::string WithoutSettingsWords();

}  // namespace rankwell::words

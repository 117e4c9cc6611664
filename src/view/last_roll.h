// When the last roll-over was, as the published forms of the list show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace rankwell::view {

// When the run that made the last completed roll began, from the roll record; nothing when no
// roll is recorded, the record is damaged, or a link or anything but a file has its name (which
// check reports; nothing behind it is read). A link of another user's, or a record that cannot be
// read, ends the command, as for the list.
std::optional<platform::LocalTime> LastRoll(platform::FileSystem& files);

// "Thursday 2026-12-24" for the day numbered so (toplist::DayNumber).
std::string DayText(std::int64_t day);

// "Thursday 2026-12-24, 00:05:12".
std::string LastRollText(const platform::LocalTime& moment);

}  // namespace rankwell::view

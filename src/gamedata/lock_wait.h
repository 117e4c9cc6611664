// A wait on a lock that somebody else holds. A run that waits says nothing on the console (the
// screen must look as it always has), but a night blocked by a lock that a crashed game left
// behind must explain itself in the log: once the wait has lasted a few seconds, standard error
// says what is waited on and since when, and a break that ends the wait names it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "gamedata/run_error.h"
#include "platform/platform.h"

namespace rankwell::gamedata {

// How long a wait goes on before it is told of: longer than the game holds its lock to write
// its categories, so that an ordinary night says nothing.
inline constexpr std::chrono::seconds kLockWaitTold{5};

class LockWait {
 public:
  // `way_on` ends the line that tells of the wait: what ends it.
  LockWait(const platform::Platform& platform, std::string way_on);

  // One pause of the wait on `held`, as the words name it ("the game's lock MAIN.TMP"); the
  // first pause marks the wait's start by the clock. Tells whether a break came meanwhile.
  bool PauseUnlessBreak(std::chrono::milliseconds pause, const std::string& held);

  // The break that ends the wait, naming what was waited on and since when.
  OperatorBreak BreakOff() const;

  // Whether the wait has paused at all.
  bool waited() const { return since_.has_value(); }

 private:
  // "MAIN.TMP since 2026-03-14 00:05:00".
  std::string WhatAndSince() const;

  platform::Console& console_;
  platform::BreakWatch& breaks_;
  platform::Clock& clock_;
  std::string way_on_;
  std::string held_;
  std::optional<platform::LocalTime> since_;
  // The sum of the pauses slept, never more than the time gone by: it needs no clock that can be
  // set back or jump by an hour in the night.
  std::chrono::milliseconds slept_{0};
  bool told_ = false;
};

}  // namespace rankwell::gamedata

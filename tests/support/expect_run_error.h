// Test support: that an action ends the run with one run-time error, at one location.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "gamedata/run_error.h"

namespace rankwell::testing {

inline void ExpectRunError(const std::function<void()>& action, int number,
                           gamedata::FileOperation operation, gamedata::GameFileId file) {
  try {
    action();
    ADD_FAILURE() << "no run-time error";
  } catch (const gamedata::RunError& error) {
    EXPECT_EQ(error.number(), number);
    EXPECT_EQ(error.operation(), operation);
    EXPECT_EQ(error.file(), file);
  }
}

}  // namespace rankwell::testing

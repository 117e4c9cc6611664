// The services of the machine that the run uses, bundled so that one value can be handed down.
#pragma once

#include "platform/break_watch.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace rankwell::platform {

struct Platform {
  FileSystem& files;
  Process& process;
  Console& console;
  BreakWatch& breaks;
  Clock& clock;
};

}  // namespace rankwell::platform

# Cross-builds 64-bit Windows programs on Linux with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
# The posix thread model is taken because it gives the standard library its threads; everything
# is linked statically, so the programs need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RANKWELL_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${RANKWELL_MINGW_PREFIX}-gcc-posix ${RANKWELL_MINGW_PREFIX}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${RANKWELL_MINGW_PREFIX}-g++-posix ${RANKWELL_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${RANKWELL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RANKWELL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine. WINEDEBUG keeps Wine's own diagnostics out of the test output.
# Debian's Wine loader has no preloader: it lies at a fixed address (0x7d000000) with its heap
# after it, and Linux now puts the start of a program's heap anywhere in the 1 GiB above it.
# About one start in a few thousand, the heap covers the page that Windows programs find at
# 0x7ffe0000, and Wine ends the process with status 1 before the program runs ("failed to map
# the shared user data", an error that WINEDEBUG hides). setarch -R starts Wine with its address
# space laid out without randomness, the heap just past the loader; every Wine command of the
# tests is this one.
find_program(RANKWELL_WINE NAMES wine wine64)
find_program(RANKWELL_SETARCH NAMES setarch)
if(RANKWELL_WINE)
  if(RANKWELL_SETARCH)
    set(RANKWELL_WINE_COMMAND ${RANKWELL_SETARCH} -R ${RANKWELL_WINE})
  else()
    set(RANKWELL_WINE_COMMAND ${RANKWELL_WINE})
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${RANKWELL_WINE_COMMAND})
endif()

# The suites that run inside one process, cross-built for Windows and run under Wine (the
# toolchain's emulator). The suites that start the binary and watch it through POSIX means stay
# on the native build; the Windows binary's behaviour is compared with it end to end instead
# (tests/windows/compare_runs.py).

# GoogleTest from Debian's source package, built with this toolchain. Its sources are not held to
# the project's warning flags.
set(RANKWELL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
get_directory_property(project_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${RANKWELL_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${project_compile_options}")

# The part of the test support that is plain computation: record builders, the in-memory file
# system, the checks of a directory's state.
add_library(rankwell_test_support STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/support/game_records.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/memory_file_system.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/invariants.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/in_memory_run.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/places_file.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/error_situations.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/fake_process.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/file_system_shapes.cpp
)
target_include_directories(rankwell_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(rankwell_test_support PUBLIC rankwell_app gtest gmock)

# A prefix of Wine's own for the whole run, with its server and services started once before
# the suites start in parallel, and stopped once they are done (tests/windows/wine_server.sh).
set(RANKWELL_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(wine_server ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_server.sh)
add_test(NAME wine_prefix COMMAND ${wine_server} start ${RANKWELL_WINE_PREFIX})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine_server_stop COMMAND ${wine_server} stop ${RANKWELL_WINE_PREFIX})
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# One test entry per suite, as a Wine program costs far more to start than a case; a suite of
# long cases is cut into GoogleTest's shards, one entry each, so that its cases run in parallel
# (each shard runs every case whose index leaves its number as remainder, so together they run
# every case once).
set(fault_injection_test_shards 24)
foreach(source IN ITEMS
        ${CMAKE_CURRENT_SOURCE_DIR}/fault_injection_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/replacement_protocol_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/kept_places_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/places_run_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/text_encoding_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/worker_thread_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/windows/windows_file_system_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/windows/windows_errors_test.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/windows/windows_console_test.cpp)
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE rankwell_test_support rankwell_view gtest_main)
  set(environment "WINEPREFIX=${RANKWELL_WINE_PREFIX}" "WINEDLLOVERRIDES=mscoree,mshtml=")
  if(DEFINED ${name}_shards)
    math(EXPR last_shard "${${name}_shards} - 1")
    foreach(shard RANGE ${last_shard})
      add_test(NAME ${name}_shard_${shard} COMMAND ${name})
      set_tests_properties(${name}_shard_${shard} PROPERTIES
        FIXTURES_REQUIRED wine TIMEOUT 600
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${${name}_shards};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED wine TIMEOUT 600 ENVIRONMENT "${environment}")
  endif()
endforeach()

# The whole Windows program against the native one, on a few hundred generated game directories
# (tests/windows/compare_runs.py). The native binary is the README's build; the comparison has
# Wine prefixes of its own (this one, and beside it one more for each further server), as it stops
# their Wine servers when it ends.
find_package(Python3 COMPONENTS Interpreter)
set(RANKWELL_NATIVE_RANKWELL ${PROJECT_SOURCE_DIR}/build/rankwell
    CACHE FILEPATH "The native rankwell that the Windows one is compared with")
if(Python3_Interpreter_FOUND)
  add_test(NAME compare_with_native
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows/compare_runs.py
                   --native ${RANKWELL_NATIVE_RANKWELL} --windows $<TARGET_FILE:rankwell>
                   --prefix ${PROJECT_BINARY_DIR}/compare-wine-prefix)
  set_tests_properties(compare_with_native PROPERTIES TIMEOUT 900)
endif()

# What the operator's zip holds (`cpack --preset windows`), and that its programs start.
if(Python3_Interpreter_FOUND AND RANKWELL_WINE)
  add_test(NAME Package.WindowsZipHoldsTheProgramsTheReadmeAndThePagesAsText
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/package/check_zip.py
                   ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR} ${CMAKE_OBJDUMP}
                   ${RANKWELL_WINE_COMMAND})
  set_tests_properties(Package.WindowsZipHoldsTheProgramsTheReadmeAndThePagesAsText PROPERTIES
    FIXTURES_REQUIRED wine TIMEOUT 300
    ENVIRONMENT "CPACK=${CMAKE_CPACK_COMMAND};WINEPREFIX=${RANKWELL_WINE_PREFIX};WINEDLLOVERRIDES=mscoree,mshtml=")
endif()

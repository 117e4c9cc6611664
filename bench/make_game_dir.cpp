// Writes a synthetic game directory: rankwell-make-game-dir DIR USERS [ACTIVE_PER_MILLE [SEED]].
// Only the user file is written; the tool creates the category file itself and, with no settings
// file, uses the default threshold.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "game_dir_generator.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 6) {
    std::fprintf(stderr, "usage: %s DIR USERS [ACTIVE_PER_MILLE [SEED [mixed|idle|never-idle]]]\n",
                 argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  rankwell::bench::UserFileShape shape;
  shape.users = std::strtoull(argv[2], nullptr, 10);
  if (argc > 3) shape.active_per_mille = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  if (argc > 4) shape.seed = std::strtoull(argv[4], nullptr, 10);
  if (argc > 5) {
    // How the users below the threshold spent their week; see UserFileShape::QuietWeeks.
    const std::string quiet = argv[5];
    using Quiet = rankwell::bench::UserFileShape::QuietWeeks;
    shape.quiet = quiet == "idle" ? Quiet::kIdle
                                  : (quiet == "never-idle" ? Quiet::kNeverIdle : Quiet::kMixed);
  }
  if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
    std::perror(directory.c_str());
    return 1;
  }
  try {
    const auto made = rankwell::bench::WriteUserFile(directory + "/Quizet.usr", shape);
    std::printf("%s/Quizet.usr: %llu users, %llu qualifying\n", directory.c_str(),
                static_cast<unsigned long long>(made.records),
                static_cast<unsigned long long>(made.qualifying));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}

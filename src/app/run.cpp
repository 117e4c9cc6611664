#include "app/run.h"

#include <new>

#include "gamedata/data_lock.h"
#include "gamedata/directory_rights.h"
#include "gamedata/run_error.h"
#include "toplist/category_file.h"
#include "toplist/game_settings.h"
#include "toplist/top_table.h"
#include "toplist/user_file.h"
#include "toplist/weekly_file.h"

namespace rankwell::app {
namespace {

void Run(const platform::Platform& platform, const std::vector<std::string>& arguments) {
  gamedata::TakeDirectoryOwnersRights(platform.files);
  const gamedata::RunLock run_lock(platform);
  const toplist::GameSettings settings = toplist::LoadSettings(platform.files);

  platform.console.Clear();
  platform.console.Write("Rankwell - For use with The Quizet Zandor\n\n");
  platform.console.Write("Users included will answer more than or equal to " +
                         std::to_string(settings.min_questions) + " questions\n");

  toplist::LoadCategories(platform);

  // Before the user file is read, so that the list and this run's roll start from the state the
  // unfinished run would have left.
  toplist::FinishLastRoll(platform);

  const bool roll_over = toplist::RollOverRequested(arguments);
  std::optional<toplist::UserScan> scan = toplist::LoadMainData(platform, settings, roll_over);
  if (!scan) return;
  toplist::SortData(platform.console, scan->rows);
  toplist::WriteWeeklyFile(platform, scan->users, scan->rows);
  // Only now, with the new list safely in place, is the user file changed: a run that fails
  // earlier leaves every window as it was, and running again loses no day.
  if (roll_over) {
    toplist::RollOverUserFile(platform, *scan);
  } else {
    toplist::CloseUserFile(*scan);
  }
}

}  // namespace

int RankwellMain(const platform::Platform& platform, const std::vector<std::string>& arguments) {
  try {
    Run(platform, arguments);
    return 0;
  } catch (const gamedata::RunError& error) {
    platform.console.Write(gamedata::RunErrorLine(error));
    return error.number();
  } catch (const gamedata::OperatorBreak&) {
    platform.console.Write("^C\n");
    return gamedata::kExitOperatorBreak;
  } catch (const std::bad_alloc&) {
    const gamedata::RunError error(gamedata::kErrorOutOfMemory, gamedata::FileOperation::kAllocate,
                                   gamedata::GameFileId::kNone);
    platform.console.Write(gamedata::RunErrorLine(error));
    return error.number();
  }
}

}  // namespace rankwell::app

// The names the tool reads and makes, as DOS sees them: the game and its other programs open
// them through DOS calls on a FAT volume or a share, where a name that is no valid 8.3 name
// cannot be made, cannot be opened, or is another name's long alias.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gamedata/file_layouts.h"
#include "gamedata/file_lookup.h"
#include "gamedata/file_replacement.h"

namespace rankwell::testing {
namespace {

// Letters, digits and the punctuation that DOS allows in a short name.
bool IsDosNameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// The names that DOS takes for a device whatever their extension: CON.DAT is the console.
bool IsDeviceName(std::string_view base) {
  std::string upper;
  for (const char c : base) upper += gamedata::ToUpperAscii(c);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const char* device : kDevices) {
    if (upper == device) return true;
  }
  return upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// A base of one to eight characters and, after one dot, an extension of one to three.
bool IsValidShortName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > 3)) return false;
  for (const std::string_view part : {base, extension}) {
    for (const char c : part) {
      if (!IsDosNameCharacter(c)) return false;
    }
  }
  return !IsDeviceName(base);
}

// The judge itself, so that a name it would let through is known to be a good one.
TEST(DosNames, TheJudgeOfAShortName) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"WEEKLY.DAT", true},      {"Main.Tmp", true},
      {"README", true},          {"A", true},
      {"$RUN~1.{X}", true},      {"RANKWELL.TEMP", false},
      {"ROLLRECORD.DAT", false}, {"A.B.C", false},
      {".DAT", false},           {"WEEKLY.", false},
      {"WEEKLY DAT", false},     {"Q+Z.DAT", false},
      {"CON.DAT", false},        {"nul", false},
      {"LPT1.TMP", false},       {"COM0.TMP", true},
      {"CLOCK$.DAT", false},     {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidShortName(c.name), c.valid) << c.name;
  }
}

// Every game file that has a code, by walking all the codes, and the working file of a
// replacement.
std::vector<std::string> EveryNameOfTheTool() {
  std::vector<std::string> names;
  for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
    const auto* file = gamedata::GameFileOf(static_cast<gamedata::GameFileId>(code));
    if (file == nullptr) continue;
    EXPECT_EQ(static_cast<std::uint32_t>(file->id), code) << file->name;
    names.emplace_back(file->name);
  }
  names.emplace_back(gamedata::kReplacementName);
  return names;
}

TEST(DosNames, EveryNameTheToolUsesIsAValidShortNameOfItsOwn) {
  const std::vector<std::string> names = EveryNameOfTheTool();
  // The game's four files, the data lock, the journal, the roll record and the working file.
  ASSERT_GE(names.size(), 8u);
  std::map<std::string, std::string> as_dos_sees_it;
  for (const std::string& name : names) {
    EXPECT_TRUE(IsValidShortName(name)) << name;
    std::string upper;
    for (const char c : name) upper += gamedata::ToUpperAscii(c);
    const auto [taken, fresh] = as_dos_sees_it.emplace(upper, name);
    EXPECT_TRUE(fresh) << name << " is " << taken->second << " to DOS";
  }
}

}  // namespace
}  // namespace rankwell::testing

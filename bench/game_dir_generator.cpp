/*
 * Builds a user file of made-up records in memory, a chunk at a time, and counts the users that a
 * run over it must list. For each record the bytes are first filled at random, then a name and a
 * week of day counts are laid over them, and the finished chunk goes to disk. One generator is
 * handed through all the helpers, so the bytes depend on the order and number of draws: adding,
 * dropping or moving a draw changes everything drawn after it, even with the same seed.
 */
#include "game_dir_generator.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rankwell::bench {
namespace {

// splitmix64: fast, seedable and the same on every machine, unlike the std distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The step is odd and the addition wraps at 64 bits, so the state takes every 64-bit value
    // once before it repeats, from any seed, 0 included.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound).
  std::uint32_t Below(std::uint32_t bound) {
    // Scales the upper 32 bits by the bound and keeps the upper half of the product, which needs
    // no division and cannot overflow 64 bits. With a bound of 100, upper bits of 0x80000000 give
    // 50. The result stays below the bound; a bound of 0 gives 0.
    return static_cast<std::uint32_t>((Next() >> 32) * bound >> 32);
  }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }
  template <std::size_t N>
  const char* Pick(const std::array<const char*, N>& words) {
    return words[Below(static_cast<std::uint32_t>(N))];
  }

 private:
  std::uint64_t state_;
};

// Bytes 0x81, 0x84, 0x94, 0x8E, 0x99, 0xE1 are ü ä ö Ä Ö ß in the PC's character set, as a DOS
// game would have stored them.
const std::array<const char*, 48> kFirstNames = {
    "Anna",   "Bj\x94rn",  "Carla",  "Dieter", "Emma",   "Finn",  "Greta",  "Hans",
    "Ida",    "J\x81rgen", "Karin",  "Lars",   "Maria",  "Niels", "Olga",   "Peter",
    "Quinn",  "Rosa",      "Sven",   "Tanja",  "Ulrich", "Vera",  "Walter", "Xenia",
    "Yusuf",  "Zoe",       "Ahmed",  "Birgit", "Chen",   "Dana",  "Erik",   "Fatima",
    "Gustav", "Hanne",     "Ingrid", "Jan",    "Klaus",  "Lena",  "Mats",   "Nora",
    "Ole",    "Pia",       "Rune",   "Sofie",  "Thomas", "Ute",   "Viktor", "Wiebke"};
// One surname is split into two literals because a hex escape swallows every hex digit that
// follows it: the "fe" of "fer" would otherwise become part of the \x84.
const std::array<const char*, 40> kLastNames = {"Jensen",
                                                "M\x81ller",
                                                "Schmidt",
                                                "Hansen",
                                                "Nielsen",
                                                "Larsen",
                                                "Andersen",
                                                "Pedersen",
                                                "Weber",
                                                "Wagner",
                                                "Becker",
                                                "Hoffmann",
                                                "Sch\x84"
                                                "fer",
                                                "Koch",
                                                "Richter",
                                                "Klein",
                                                "Wolf",
                                                "Neumann",
                                                "Schwarz",
                                                "Zimmermann",
                                                "Braun",
                                                "Kr\x81ger",
                                                "Hofmann",
                                                "Hartmann",
                                                "Lange",
                                                "Schmitt",
                                                "Werner",
                                                "Krause",
                                                "Meier",
                                                "Lehmann",
                                                "Gro\xE1",
                                                "Berg",
                                                "Lund",
                                                "Dahl",
                                                "Holm",
                                                "Strand",
                                                "Eriksson",
                                                "\x99stergaard",
                                                "Fitzgerald-Montgomery",
                                                "van der Heijden"};
const std::array<const char*, 32> kHandleWords = {
    "Quiz",   "Master", "Dark",   "Lord",   "Brain", "Wizard", "Night", "Owl",
    "Fast",   "Fox",    "Silent", "Storm",  "Iron",  "Mind",   "Sharp", "Wolf",
    "Lucky",  "Star",   "Red",    "Dragon", "Tiny",  "Titan",  "Cyber", "Ghost",
    "Zandor", "Sage",   "Ninja",  "Byte",   "Turbo", "Pixel",  "Blue",  "Moon"};

// One draw of 0 to 99 picks the style: 40 in 100 get a full name, 35 a handle, 15 a first name, 7
// initials and 3 a long text. Nothing keeps names unique, so several records can share one.
std::string MakeName(Random& random) {
  const std::uint32_t style = random.Below(100);
  std::string name;
  if (style < 40) {
    name = std::string(random.Pick(kFirstNames)) + " " + random.Pick(kLastNames);
    // One surname gives 28 characters at most (6 + 1 + 21), so in this style only a second one can
    // take a name past 30.
    if (random.OneIn(6)) name += std::string(" ") + random.Pick(kLastNames);  // some pass 30
  } else if (style < 75) {
    name = std::string(random.Pick(kHandleWords)) + random.Pick(kHandleWords);
    // The inner draw picks the range first: a third of the numbers run up to 9999, the others stop
    // at 99.
    if (random.OneIn(2)) name += std::to_string(random.Below(random.OneIn(3) ? 10000 : 100));
    if (random.OneIn(10)) name = "xX" + name + "Xx";
  } else if (style < 90) {
    name = random.Pick(kFirstNames);
    if (random.OneIn(3)) name += std::to_string(1950 + random.Below(60));
  } else if (style < 97) {
    name = std::string(random.Pick(kFirstNames)).substr(0, 1 + random.Below(3));  // initials
    if (random.OneIn(2)) name += ".";
  } else {
    // Long free-form names, up to what the record can hold before the day arrays.
    const std::uint32_t length = 31 + random.Below(120);
    while (name.size() < length) name += std::string(random.Pick(kHandleWords)) + " ";
    // The loop adds whole words and may overshoot, so the text is cut to the drawn length, 31 to
    // 150 characters, possibly in the middle of a word.
    name.resize(length);
  }
  return name;
}

// Answered and asked counts of a week whose answered sum is above the threshold.
void ActiveWeek(Random& random, std::array<std::uint16_t, layout::kDays>& asked,
                std::array<std::uint16_t, layout::kDays>& answered) {
  std::uint32_t sum = 0;
  const std::uint32_t busy = random.OneIn(20) ? 400 : 60;  // a few heavy players
  for (std::size_t d = 0; d < layout::kDays; ++d) {
    answered[d] = random.OneIn(4) ? 0 : static_cast<std::uint16_t>(random.Below(busy));
    sum += answered[d];
  }
  // Lifts a week that came out too quiet, so that the caller can rely on the sum being above the
  // threshold. With a threshold of 30 and a sum of 12, the last day gains 19 plus 0 to 19, which
  // makes 31 to 50.
  if (sum <= layout::kDefaultMinQuestions) {
    answered[layout::kDays - 1] = static_cast<std::uint16_t>(
        answered[layout::kDays - 1] + layout::kDefaultMinQuestions + 1 - sum + random.Below(20));
  }
  for (std::size_t d = 0; d < layout::kDays; ++d) {
    // Mostly more asked than answered; ties in the share come out of the small counts.
    const std::uint32_t extra = random.OneIn(8) ? 0 : random.Below(answered[d] / 2u + 4u);
    // Asked never falls below answered. A day with 20 answered gets up to 13 more asked, and a day
    // with none can still have up to 3 asked.
    asked[d] = static_cast<std::uint16_t>(answered[d] + extra);
  }
}

// A week at or below the threshold: most users of a game are idle in any given week.
void QuietWeek(Random& random, std::array<std::uint16_t, layout::kDays>& asked,
               std::array<std::uint16_t, layout::kDays>& answered) {
  // The caller reuses these arrays and the loop below skips days, so without clearing them a
  // former user's counts would show through.
  asked.fill(0);
  answered.fill(0);
  if (random.Below(10) < 6) return;
  std::uint32_t budget = random.Below(layout::kDefaultMinQuestions + 1);  // answered sum 0..30
  for (std::size_t d = 0; d < layout::kDays && budget > 0; ++d) {
    if (random.OneIn(2)) continue;
    // Each day takes its share out of what is left, so the answered sum cannot pass the first
    // budget: from 20, a day of 15 leaves 5 for the days after it.
    const std::uint32_t today = random.Below(budget + 1);
    answered[d] = static_cast<std::uint16_t>(today);
    asked[d] = static_cast<std::uint16_t>(today + random.Below(12));
    budget -= today;
  }
}

// Closes the file when an exception leaves the writer. It drops the result of fclose, so the
// normal path closes the file itself and checks.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads errno, so call it directly after the call that failed, before another one can change the
// value.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

// A failure part way leaves the incomplete file at the path; nothing here removes it.
GeneratedUsers WriteUserFile(const std::string& path, const UserFileShape& shape) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) Fail("cannot create", path);

  Random random(shape.seed);
  GeneratedUsers result;
  constexpr std::size_t kRecordsPerChunk = 2048;
  std::vector<std::uint8_t> chunk(kRecordsPerChunk * layout::kUserSize);
  std::array<std::uint16_t, layout::kDays> asked{};
  std::array<std::uint16_t, layout::kDays> answered{};

  for (std::uint64_t first = 0; first < shape.users; first += kRecordsPerChunk) {
    // The last chunk may be short: 5000 users are written as 2048, 2048 and 904 records. With 0
    // users the loop does not run and the file stays empty.
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kRecordsPerChunk, shape.users - first));
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t* record = chunk.data() + i * layout::kUserSize;
      // The game's own fields (password, scores, dates, ...) are opaque to the tool: any bytes do,
      // and varied ones show a tool that would touch them.
      for (std::size_t b = 0; b < layout::kUserSize; b += 8) {
        const std::uint64_t bits = random.Next();
        // The last piece is cut to the record's end, so a size that is no multiple of 8 does not
        // spill past it.
        std::memcpy(record + b, &bits, std::min<std::size_t>(8, layout::kUserSize - b));
      }
      const bool deleted = random.OneIn(100);
      const std::string name = deleted ? "*" : MakeName(random);
      layout::PutName(name, record);  // counted, not terminated

      // The draw is 0 to 999, so 0 per mille makes no user active and 1000 makes all of them
      // active. It is independent of the "*" draw, so a deleted record can have an active week
      // too.
      const bool active = random.Below(1000) < shape.active_per_mille;
      if (active) {
        ActiveWeek(random, asked, answered);
      } else if (shape.quiet == UserFileShape::QuietWeeks::kIdle) {
        asked.fill(0);
        answered.fill(0);
      } else {
        QuietWeek(random, asked, answered);
        if (shape.quiet == UserFileShape::QuietWeeks::kNeverIdle) {
          // Raises an asked count only: the window is then no longer all zeros, while the answered
          // sum stays at or below the threshold and the user stays unlisted.
          asked[random.Below(layout::kDays)] += static_cast<std::uint16_t>(1 + random.Below(5));
        }
      }
      std::uint32_t answered_sum = 0;
      for (std::size_t d = 0; d < layout::kDays; ++d) {
        layout::Put16(asked[d], record + layout::kAskedAt + 2 * d);
        layout::Put16(answered[d], record + layout::kAnsweredAt + 2 * d);
        answered_sum += answered[d];
      }
      // Judged by the counts just stored rather than by the active flag, so the total follows what
      // is in the file.
      if (answered_sum > layout::kDefaultMinQuestions && !deleted) ++result.qualifying;
    }
    if (std::fwrite(chunk.data(), layout::kUserSize, count, file.get()) != count) {
      Fail("cannot write", path);
    }
    result.records += count;
  }
  // Flushed while the pointer still owns the file, so that a failure here still closes it.
  if (std::fflush(file.get()) != 0) Fail("cannot write", path);
  // Ownership is given up before the call because fclose ends the stream even when it fails; the
  // deleter would otherwise close it a second time.
  if (std::fclose(file.release()) != 0) Fail("cannot close", path);
  return result;
}

}  // namespace rankwell::bench

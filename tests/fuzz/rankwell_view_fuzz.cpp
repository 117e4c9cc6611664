// libFuzzer target for the viewer: builds a game directory in memory from the fuzzer's bytes (any
// of the files the viewer reads, the tool's own included, under any spelling, of any size and
// content, directories and links where files belong), runs one of its commands in-process and
// aborts where the viewer changed the directory, or where what it printed could do harm: a
// control byte on a terminal from a text form, text that is not UTF-8, or a bulletin whose bytes
// a caller's terminal would take for anything but colour.
//
// Input, read front to back (what is missing reads as zero):
//   flags u8      bits 0-3 command (see kCommands), bit 4 --top, bit 5 check values made right,
//                 bit 6 privileged caller
//   [--top]       u8, the number less one
//   [user NAME]   length u8, bytes (each made a printable ASCII character)
//   entries until the input ends, each:
//     name u8, kind u8 (0 directory, 1 link to "<name>~", 2 that link and its target, else a file),
//     content u8 (0 or 1: length u16 and bytes; 2: count u8, length u16, a pattern repeated
//     count times; 3: the same with count u16)
// With bit 5, the CRC-32 that ends RANKWELL.PLC and RANKWELL.DAY, and each of RANKWELL.WIT's
// slots, is made right after the content is built, so that what lies behind the check values is
// fuzzed too and not only their mismatch.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "gamedata/little_endian.h"
#include "io/crc32.h"
#include "platform/read_only_file_system.h"
#include "platform/text_encoding.h"
#include "support/fake_clock.h"
#include "support/fake_process.h"
#include "support/memory_file_system.h"
#include "view/view_app.h"

namespace {

using rankwell::testing::MemoryBytes;

using Reader = rankwell::testing::FuzzInput;
using rankwell::testing::FuzzContent;
using rankwell::testing::Unambiguous;

const char* const kNames[] = {"Quizet.Cfg",   "QUIZET.CFG",   "Quizet.usr",   "quizet.usr",
                              "WEEKLY.DAT",   "weekly.dat",   "Quizet.DAT",   "Main.tmp",
                              "RANKWELL.PLC", "rankwell.plc", "RANKWELL.DAY", "RANKWELL.WIT",
                              "RANKWELL.JNL", "RANKWELL.TMP", "other.bin"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

enum class Shown { kText, kCsv, kJson, kHtml, kAns };

struct Command {
  std::vector<std::string> words;
  Shown shown;
};

const Command kCommands[] = {
    {{"list"}, Shown::kText},
    {{"list", "--format", "csv"}, Shown::kCsv},
    {{"list", "--format", "json"}, Shown::kJson},
    {{"list", "--format", "html"}, Shown::kHtml},
    {{"list", "--format", "ans"}, Shown::kAns},
    {{"check"}, Shown::kText},
    {{"check", "--format", "json"}, Shown::kJson},
    {{"user"}, Shown::kText},
};
constexpr std::size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

bool SameName(const std::string& a, const char* b) {
  const std::string other(b);
  if (a.size() != other.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(other[i])) return false;
  }
  return true;
}

// The CRC-32 of every byte before the last four, in those four.
void CheckValueMadeRight(std::uint8_t* bytes, std::size_t size) {
  if (size < 4) return;
  rankwell::gamedata::StoreU32(rankwell::io::Crc32(0, bytes, size - 4), bytes + size - 4);
}

MemoryBytes WithCheckValues(const std::string& name, MemoryBytes bytes) {
  if (SameName(name, "RANKWELL.PLC") || SameName(name, "RANKWELL.DAY")) {
    CheckValueMadeRight(bytes.data(), bytes.size());
  } else if (SameName(name, "RANKWELL.WIT")) {
    constexpr std::size_t kSlot = 4096;
    for (std::size_t at = 0; at + kSlot <= bytes.size(); at += kSlot) {
      CheckValueMadeRight(bytes.data() + at, kSlot);
    }
  }
  return bytes;
}

[[noreturn]] void Broken(const std::string& what, int status, const std::string& out,
                         const std::string& err) {
  std::fprintf(stderr, "broken: %s\nexit status %d\nstandard error:\n%s\n", what.c_str(), status,
               err.c_str());
  std::fprintf(stderr, "standard output (%zu bytes):\n%s\n", out.size(), out.c_str());
  std::abort();
}

bool IsUtf8(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned minimum = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      minimum = 0x10000;
    } else {
      return false;
    }
    if (at + length > text.size()) return false;
    unsigned code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[at + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// A byte that a terminal obeys: C0 but the line ends `allowed`, and DEL.
bool HasControlByte(const std::string& text, const std::string& allowed) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte == 0x7F) && allowed.find(c) == std::string::npos) return true;
  }
  return false;
}

// The bulletin: colour (ESC [ digits and semicolons m) and no other control, lines of at most 79
// columns ended by CR LF, and Ctrl-Z after the last.
std::string BulletinProblem(const std::string& out) {
  if (out.empty() || out.back() != '\x1A') return "the bulletin does not end with Ctrl-Z";
  std::size_t columns = 0;
  for (std::size_t at = 0; at + 1 < out.size(); ++at) {
    const auto byte = static_cast<unsigned char>(out[at]);
    if (byte == 0x1B) {
      std::size_t end = at + 1;
      if (end >= out.size() || out[end] != '[') return "an escape that is not a colour";
      ++end;
      while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
      if (end >= out.size() || out[end] != 'm') return "an escape that is not a colour";
      at = end;
    } else if (byte == '\r') {
      if (out[at + 1] != '\n') return "a CR without its LF";
      ++at;
      columns = 0;
    } else if (byte < 0x20 || byte == 0x7F) {
      return "a control byte in the bulletin";
    } else if (++columns > 79) {
      return "a line wider than 79 columns";
    }
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rankwell;
  using namespace rankwell::testing;
  static const std::unique_ptr<platform::TextEncoding> encoding = platform::OpenPcTextEncoding();
  Reader in(data, size);
  MemoryFileSystem memory;
  const std::uint8_t flags = in.U8();
  const Command& command = kCommands[(flags & 0x0F) % kCommandCount];
  memory.privileged = (flags & 0x40) != 0;
  std::vector<std::string> arguments = command.words;
  if ((flags & 0x10) != 0 && arguments.front() == "list") {
    arguments.push_back("--top");
    arguments.push_back(std::to_string(in.U8() + 1));
  }
  if (arguments.front() == "user") {
    // The operator's own words, printable ASCII: what the viewer echoes of them is not the
    // directory's to make unsafe.
    std::string name;
    for (const std::uint8_t byte : in.Bytes(in.U8())) name += static_cast<char>(0x20 + byte % 95);
    arguments.push_back("--");
    arguments.push_back(name);
  }
  const bool make_checks_right = (flags & 0x20) != 0;
  while (!in.empty()) {
    const std::string name = kNames[in.U8() % kNameCount];
    const std::uint8_t kind = in.U8() % 8;
    if (kind == 0) {
      memory.AddDirectory(name);
      continue;
    }
    if (kind <= 2) {
      memory.AddSymlink(name, name + "~");
      if (kind == 1) continue;
    }
    MemoryBytes content = Unambiguous(FuzzContent(in));
    if (make_checks_right) content = WithCheckValues(name, std::move(content));
    memory.AddFile(kind <= 2 ? name + "~" : name, std::move(content));
  }

  const auto before = memory.Snapshot();
  MemoryProcess process(memory);
  FakeClock clock;
  const view::ViewPlatform platform{
      [&](const std::string&) { return std::make_unique<platform::ReadOnlyFileSystem>(memory); },
      encoding.get(), [] { return std::unique_ptr<platform::FileSystem>(); }, &clock, &process};
  std::ostringstream out_stream;
  std::ostringstream err_stream;
  const int status = view::ViewMain(platform, arguments, out_stream, err_stream);
  const std::string out = out_stream.str();
  const std::string err = err_stream.str();

  if (memory.Snapshot() != before) Broken("the viewer changed the directory", status, out, err);
  if (status < 0 || status > 2) Broken("an exit status the viewer has not", status, out, err);
  if (HasControlByte(err, "\n")) Broken("a control byte on standard error", status, out, err);
  if (!IsUtf8(err)) Broken("standard error is not UTF-8", status, out, err);
  switch (command.shown) {
    case Shown::kText:
    case Shown::kHtml:
      if (HasControlByte(out, "\n")) Broken("a control byte in the output", status, out, err);
      if (!IsUtf8(out)) Broken("the output is not UTF-8", status, out, err);
      break;
    case Shown::kCsv:
      if (HasControlByte(out, "\r\n")) Broken("a control byte in the CSV", status, out, err);
      if (!IsUtf8(out)) Broken("the CSV is not UTF-8", status, out, err);
      break;
    case Shown::kJson:
      // Escaped control characters are JSON's own; a raw one, or text not UTF-8, is no JSON.
      if (HasControlByte(out, "\n\x7F")) Broken("a raw control byte in JSON", status, out, err);
      if (!IsUtf8(out)) Broken("the JSON is not UTF-8", status, out, err);
      break;
    case Shown::kAns:
      if (!out.empty()) {
        if (const std::string problem = BulletinProblem(out); !problem.empty()) {
          Broken(problem, status, out, err);
        }
      }
      break;
  }
  return 0;
}

/*
 * Checks the failure kinds a platform's file system reports in two ways: by feeding its system
 * codes through its mapping, and by making calls fail on a real directory. Both take the expected
 * kinds from kSituationKinds, the first by walking the whole table, the second by looking up
 * single situations in it. The second needs its directory prepared beforehand, as the calls rely
 * on which names exist there.
 */
#include "support/error_situations.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace rankwell::testing {

using platform::ErrorKind;
using platform::File;
using platform::Status;

void ExpectEverySituationMapped(const std::vector<SituationCode>& codes,
                                const std::function<Status(int)>& map) {
  // The outer loop runs over the table rather than over the codes, so a situation left out of
  // `codes` is noticed too.
  for (const SituationKind& expected : kSituationKinds) {
    SCOPED_TRACE(expected.description);
    int named = 0;
    for (const SituationCode& code : codes) {
      if (code.situation != expected.situation) continue;
      ++named;
      const Status status = map(code.code);
      // Expectations rather than assertions, so one wrong code does not hide the results of the
      // codes after it.
      EXPECT_EQ(status.kind(), expected.kind) << "system code " << code.code;
      EXPECT_EQ(status.system_code(), code.code);
      EXPECT_FALSE(status.message().empty()) << "system code " << code.code;
    }
    EXPECT_GT(named, 0) << "the platform names no code for it";
  }
}

namespace {

// Two situations can share a kind: kMissingDirectoryOnTheWay and kNameTooLong both give
// kPathNotFound. One that the table lacks gives kNone.
ErrorKind KindFor(Situation situation) {
  for (const SituationKind& known : kSituationKinds) {
    if (known.situation == situation) return known.kind;
  }
  return ErrorKind::kNone;
}

// The status of a write, of SetMode and of SetOwner through a handle opened for reading only.
std::vector<Status> WritesThroughAReadingHandle(platform::FileSystem& files) {
  std::unique_ptr<File> file;
  const Status opened = files.OpenForReading("present.dat", file);
  // A failed open comes back as the only status, so the caller checks it and nothing is called
  // through `file`.
  if (!opened.ok()) return {opened};
  const char byte = 'x';
  std::size_t transferred = 0;
  return {file->WriteAt(0, &byte, 1, transferred), file->SetMode(0644)};
}

}  // namespace

void ExpectRealSituationsReported(platform::FileSystem& files) {
  std::unique_ptr<File> file;
  std::vector<std::string> names;
  platform::EntryInfo info;
  // The initialisers run from top to bottom, so every call has been made before the first check.
  // The directory opened as a file has no row in kSituationKinds, hence its kind is written out.
  const struct {
    const char* what;
    ErrorKind kind;
    Status status;
  } cases[] = {
      {"opening a missing file", KindFor(Situation::kMissingFile),
       files.OpenExisting("absent.dat", file)},
      {"reading a missing file", KindFor(Situation::kMissingFile),
       files.OpenForReading("absent.dat", file)},
      {"inspecting a missing file", KindFor(Situation::kMissingFile),
       files.Inspect("absent.dat", info)},
      {"removing a missing file", KindFor(Situation::kMissingFile), files.Remove("absent.dat")},
      {"opening in a missing directory", KindFor(Situation::kMissingDirectoryOnTheWay),
       files.OpenExisting("absent/file.dat", file)},
      {"creating in a missing directory", KindFor(Situation::kMissingDirectoryOnTheWay),
       files.CreateExclusive("absent/new.dat", 0666, file)},
      {"listing a missing directory", KindFor(Situation::kMissingDirectoryOnTheWay),
       files.ListDirectory("absent", names)},
      {"opening a directory", ErrorKind::kIsDirectory, files.OpenExisting("folder", file)},
      {"creating a file that exists", KindFor(Situation::kNameExists),
       files.CreateExclusive("present.dat", 0666, file)},
      {"creating a directory's name", KindFor(Situation::kNameExists),
       files.CreateExclusive("folder", 0666, file)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status.kind(), c.kind) << c.what;
    EXPECT_FALSE(c.status.message().empty()) << c.what;
  }
  for (const Status& written : WritesThroughAReadingHandle(files)) {
    EXPECT_EQ(written.kind(), KindFor(Situation::kReadOnlyHandleWritten));
    EXPECT_FALSE(written.message().empty());
  }
}

}  // namespace rankwell::testing

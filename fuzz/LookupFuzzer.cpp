// Fuzzes the file lookup on the virtual DOS machine: arbitrary names, current directories, DOS
// versions, drive states, files and environment blocks, with the invariants that always hold.
//
// Input: byte 0 which files exist, byte 1 their attributes, bytes 2 and 3 the DOS version,
// byte 4 the current drive and directory, byte 5 the state of drive A, byte 6 the name's length
// n, then n bytes of name; the rest is the environment block. The name's bytes also serve as a
// FindBytes pattern over the block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fileaccess/Latch.h"
#include "lookup/PathNames.h"
#include "lookup/SearchPath.h"
#include "platform/Runtime.h"
#include "platform/virtual/Machine.h"

namespace {

void Check(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

std::string Text(const lookup::PathString& s) {
  return std::string(s.Data(), s.Length());
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsDelimiter(char c) {
  return c == '\0' || c == ':' || IsSeparator(c);
}

std::uint16_t NaiveFind(std::string_view block, std::string_view pattern) {
  if (pattern.empty() || block.size() < pattern.size()) return lookup::kNotFound;
  for (std::size_t i = 0; i + pattern.size() <= block.size(); ++i)
    if (block.substr(i, pattern.size()) == pattern) return static_cast<std::uint16_t>(i);
  return lookup::kNotFound;
}

void CheckFind(std::string_view block, std::string_view pattern) {
  const std::uint16_t found =
      lookup::FindBytes(block.data(), static_cast<std::uint16_t>(block.size()), pattern.data(),
                        static_cast<std::uint16_t>(pattern.size()));
  Check(found == NaiveFind(block, pattern), "FindBytes agrees with a naive search");
}

void CheckPathNames(const std::string& name, const lookup::PathString& path) {
  const std::string directory = Text(lookup::DirectoryPart(path));
  Check(directory.size() <= name.size() && name.compare(0, directory.size(), directory) == 0,
        "DirectoryPart is a prefix of the path");
  // It ends at the path's last delimiter, which it keeps unless that is the separator before
  // a file name (a backslash or forward slash after anything but a colon, not in the first place).
  const std::size_t last = name.find_last_of(std::string_view(":\\/\0", 4));
  const bool dropsSeparator =
      last != std::string::npos && last >= 1 && IsSeparator(name[last]) && name[last - 1] != ':';
  Check(directory.size() == (last == std::string::npos ? 0
                             : dropsSeparator          ? last
                                                       : last + 1),
        "DirectoryPart ends at the last delimiter");

  const std::string separated = Text(lookup::WithSeparator(path));
  const bool appends = !name.empty() && !IsDelimiter(name.back()) && name.size() < 255;
  Check(separated == (appends ? name + "\\" : name), "WithSeparator appends at most a backslash");

  const std::string qualified = Text(lookup::QualifyPath(path));
  const std::size_t colon = name.find(':');
  const bool network = name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]);
  if (network ||
      (colon != std::string::npos && colon + 1 < name.size() && IsSeparator(name[colon + 1]))) {
    Check(qualified == name, "QualifyPath keeps a complete name");
  } else {
    Check(
        qualified.size() >= 2 && qualified[0] >= 'A' && qualified[0] <= 'Z' && qualified[1] == ':',
        "QualifyPath starts with a drive");
    const std::string kept = colon == std::string::npos ? name : name.substr(colon + 1, 100);
    // Unless the result was cut to 255, it ends with the part of the name that is kept.
    if (qualified.size() < 255)
      Check(qualified.size() >= kept.size() &&
                qualified.compare(qualified.size() - kept.size(), kept.size(), kept) == 0,
            "QualifyPath ends with the name");
  }
}

void CheckLocate(const std::string& name, const lookup::PathString& path) {
  lookup::PathString located = lookup::PathString("stale");
  const bool found = lookup::LocateOnPath(path, located);
  const std::string out = Text(located);
  if (!found) {
    Check(out == name, "LocateOnPath gives the name unchanged when not found");
  } else {
    Check(!out.empty() && out.size() < 255, "a located name fits with its NUL");
    Check(
        out.size() >= name.size() && out.compare(out.size() - name.size(), name.size(), name) == 0,
        "a located name ends with the name");
  }
  lookup::PathString both = path;
  Check(lookup::LocateOnPath(both, both) == found && Text(both) == out,
        "one string as name and output gives the same result");
}

const char* const kFiles[] = {
    "C:\\WORK\\FILE.EXE", "C:\\DOS\\FILE.EXE", "C:\\TOOLS\\FILE.EXE", "D:\\TMP\\FILE.EXE",
    "C:\\FILE.EXE",       "A:\\FILE.EXE",      "C:\\DOS\\SUB\\A.B",   "D:\\X",
};
const char* const kDirectories[] = {"", "WORK", "DOS\\SUB"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 7;
  if (size < kHeader) return 0;
  const std::uint8_t files = data[0];
  const std::uint8_t attributes = data[1];
  const std::size_t nameLength = data[6];
  if (size < kHeader + nameLength) return 0;
  const std::string name(reinterpret_cast<const char*>(data + kHeader), nameLength);
  const std::string_view environment(reinterpret_cast<const char*>(data + kHeader + nameLength),
                                     size - kHeader - nameLength);
  if (environment.size() > 32768) return 0;  // DOS's largest environment

  vdos::Machine machine;
  machine.AddDrive('A');
  machine.AddDrive('D');
  machine.AddDirectory("C:\\WORK");
  machine.AddDirectory("C:\\DOS\\SUB");
  machine.AddDirectory("C:\\TOOLS");
  machine.AddDirectory("D:\\TMP");
  for (std::size_t i = 0; i < std::size(kFiles); ++i) {
    if ((files >> i & 1) == 0) continue;
    // Every third file bears the name as a directory or a volume label instead.
    if (i % 3 == 2 && attributes & 0x80) {
      machine.AddDirectory(kFiles[i]);
    } else {
      machine.AddFile(kFiles[i], "x", static_cast<std::uint16_t>(attributes & 0x27));
    }
  }
  if (attributes & 0x40 && (files & 0x10) == 0) machine.AddVolumeLabel('C', "FILE.EXE");
  machine.SetVersion(data[2], data[3]);
  const char drives[] = {'C', 'D', 'A', 'C'};
  machine.SetCurrentDrive(drives[data[4] & 3]);
  machine.SetCurrentDirectory('C', kDirectories[(data[4] >> 2) % std::size(kDirectories)]);
  const vdos::DriveState states[] = {vdos::DriveState::kReady, vdos::DriveState::kNotReady,
                                     vdos::DriveState::kReady, vdos::DriveState::kWriteProtected};
  machine.SetDriveState('A', states[data[5] & 3]);
  machine.SetEnvironmentBytes(environment);

  runtime::Start();
  fileaccess::InstallLatch();
  lookup::ClearStatusHook();

  lookup::PathString path;
  path.Assign(name.data(), name.size());
  CheckFind(environment, name);
  if (!environment.empty()) {
    // A pattern cut from the block itself, so that matches are common.
    const std::size_t from = nameLength % environment.size();
    CheckFind(environment, environment.substr(from, attributes % 16));
  }
  CheckPathNames(name, path);
  CheckLocate(name, path);
  return 0;
}

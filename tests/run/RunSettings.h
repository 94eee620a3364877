// The settings in which the fault sweep and the whole-run fuzzer's seeds run the program: a DOS
// version (5.0, 3.0, or 2.10, where the program's directory is not searched and the latch answers
// ignore) and where the package lies (the current directory, only the program's directory, only
// along PATH), also with a read-only sibling, a read-only, hidden and system sibling, and a PATH
// whose first entry is a drive that is not ready. The fuzzer's seeds fuzz/corpus/run_fuzzer/
// setting-* are one byte each, the index of their setting in this list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Dos.h"
#include "platform/virtual/Machine.h"
#include "tests/run/ProgramSupport.h"

namespace programtest {

// One file a setting put on the machine, as it was put there.
struct PlacedFile {
  std::string name;
  std::string bytes;
  std::uint16_t attributes = 0;
  bool target = false;  // one of the four files the run verifies
};

enum class Placement {
  kCurrentDirectory,  // the current directory is the package's
  kProgramDirectory,  // found only in the directory the program was started from
  kPath,              // found only along PATH
};

enum class Variant {
  kPlain,
  kReadOnlySibling,      // the target table's first file read-only
  kHiddenSystemSibling,  // the file around the window read-only, hidden and system
  kNotReadyPathDrive,    // PATH's first entry is drive A:, which is not ready
};

struct RunSetting {
  std::string name;  // "5.0/current", "2.10/not-ready", ...
  std::uint8_t major = 5;
  std::uint8_t minor = 0;
  Placement placement = Placement::kCurrentDirectory;
  Variant variant = Variant::kPlain;
};

inline const std::vector<RunSetting>& RunSettings() {
  static const std::vector<RunSetting> settings = [] {
    struct Version {
      const char* name;
      std::uint8_t major;
      std::uint8_t minor;
    };
    struct Layout {
      const char* name;
      Placement placement;
      Variant variant;
    };
    const Version versions[] = {{"5.0", 5, 0}, {"3.0", 3, 0}, {"2.10", 2, 10}};
    const Layout layouts[] = {
        {"current", Placement::kCurrentDirectory, Variant::kPlain},
        {"program", Placement::kProgramDirectory, Variant::kPlain},
        {"path", Placement::kPath, Variant::kPlain},
        {"read-only", Placement::kCurrentDirectory, Variant::kReadOnlySibling},
        {"hidden-system", Placement::kCurrentDirectory, Variant::kHiddenSystemSibling},
        {"not-ready", Placement::kPath, Variant::kNotReadyPathDrive},
    };
    std::vector<RunSetting> all;
    for (const Version& version : versions)
      for (const Layout& layout : layouts)
        all.push_back({std::string(version.name) + "/" + layout.name, version.major, version.minor,
                       layout.placement, layout.variant});
    return all;
  }();
  return settings;
}

// Where a setting puts things, every name below `root` ("C:" on the sweep's machine): the
// package (the program's own file and every sibling file as mastered) in root\TAMBERL
// beside the user's guide, root\DOS and root\WORK empty, and the program started from the
// package's copy or, when the package is found only along PATH, from a copy in root\DOS under
// another name (the machine needs no file there, a real DOS does).
struct SettingPlan {
  std::vector<PlacedFile> files;
  std::vector<std::string> directories;
  std::string current;  // the current directory, root\TAMBERL or root\WORK
  std::string program;  // the program's full name
  std::string path;     // PATH's value
  bool startedFromCopy = false;
  bool notReadyDrive = false;  // PATH's first entry is A:\, a drive that is not ready
};

inline SettingPlan PlanOf(const RunSetting& setting, const std::string& root) {
  SettingPlan plan;
  const std::string home = root + "\\TAMBERL\\";
  plan.directories = {root + "\\DOS", root + "\\WORK"};
  plan.files.push_back({home + kOwnName, OwnFile(), dos::kArchive, true});
  for (int i = 0; i < run::kSiblingCount; ++i) {
    std::uint16_t attributes = dos::kArchive;
    if (i == 0 && setting.variant == Variant::kReadOnlySibling)
      attributes = dos::kReadOnly | dos::kArchive;
    if (i == run::kWindowedTarget && setting.variant == Variant::kHiddenSystemSibling)
      attributes = dos::kReadOnly | dos::kHidden | dos::kSystem;
    plan.files.push_back({home + kSiblingNames[i], Package()[i], attributes, true});
  }
  plan.files.push_back({home + run::kGuideName, "Tamberlin User's Guide", dos::kArchive, false});

  plan.path = root + "\\DOS";
  plan.program = home + kOwnName;
  plan.current =
      root + (setting.placement == Placement::kCurrentDirectory ? "\\TAMBERL" : "\\WORK");
  if (setting.placement == Placement::kPath) {
    // Started from a copy in root\DOS under another name: the package is found along PATH alone.
    plan.program = root + "\\DOS\\VERIFY.EXE";
    plan.path = root + "\\DOS;" + root + "\\TAMBERL";
    plan.startedFromCopy = true;
  }
  if (setting.variant == Variant::kNotReadyPathDrive) {
    plan.path = "A:\\;" + root + "\\TAMBERL";
    plan.notReadyDrive = true;
  }
  return plan;
}

// Sets the machine up for the setting and gives back every file put on it.
inline std::vector<PlacedFile> ApplySetting(const RunSetting& setting, vdos::Machine& m) {
  const SettingPlan plan = PlanOf(setting, "C:");
  m.SetVersion(setting.major, setting.minor);
  for (const std::string& directory : plan.directories) m.AddDirectory(directory);
  for (const PlacedFile& file : plan.files) m.AddFile(file.name, file.bytes, file.attributes);
  m.SetCurrentDirectory('C', plan.current.substr(2));
  if (plan.notReadyDrive) {
    m.AddDrive('A');
    m.SetDriveState('A', vdos::DriveState::kNotReady);
  }
  m.SetEnvironment({"COMSPEC=C:\\COMMAND.COM", "PATH=" + plan.path}, plan.program);
  return plan.files;
}

}  // namespace programtest

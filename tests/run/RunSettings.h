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
  kReadOnlySibling,      // PELTIMOR.EXE read-only
  kHiddenSystemSibling,  // HOSKVIRE.EXE read-only, hidden and system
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

// The package's home directory in every setting.
inline const std::string kPackageHome = "C:\\TAMBERL\\";

// Sets the machine up for the setting and gives back every file put on it. The package (the
// program's own file and the three sibling files as mastered) lies in C:\TAMBERL beside the
// user's guide; C:\DOS and C:\WORK are empty.
inline std::vector<PlacedFile> ApplySetting(const RunSetting& setting, vdos::Machine& m) {
  m.SetVersion(setting.major, setting.minor);
  m.AddDirectory("C:\\DOS");
  m.AddDirectory("C:\\WORK");

  std::vector<PlacedFile> placed;
  const auto place = [&](const std::string& name, const std::string& bytes,
                         std::uint16_t attributes, bool target) {
    m.AddFile(name, bytes, attributes);
    placed.push_back({name, bytes, attributes, target});
  };
  place(kPackageHome + kOwnName, OwnFile(), dos::kArchive, true);
  for (int i = 0; i < 3; ++i) {
    std::uint16_t attributes = dos::kArchive;
    if (i == 0 && setting.variant == Variant::kReadOnlySibling)
      attributes = dos::kReadOnly | dos::kArchive;
    if (i == 2 && setting.variant == Variant::kHiddenSystemSibling)
      attributes = dos::kReadOnly | dos::kHidden | dos::kSystem;
    place(kPackageHome + kSiblingNames[i], Package()[i], attributes, true);
  }
  place(kPackageHome + "QUOBRAND.TXT", "Tamberlin User's Guide", dos::kArchive, false);

  std::string path = "PATH=C:\\DOS";
  std::string program = kPackageHome + kOwnName;
  switch (setting.placement) {
    case Placement::kCurrentDirectory:
      m.SetCurrentDirectory('C', "\\TAMBERL");
      break;
    case Placement::kProgramDirectory:
      m.SetCurrentDirectory('C', "\\WORK");
      break;
    case Placement::kPath:
      // Started from a copy in C:\DOS under another name: the package is found along PATH alone.
      m.SetCurrentDirectory('C', "\\WORK");
      program = "C:\\DOS\\VERIFY.EXE";
      path = "PATH=C:\\DOS;C:\\TAMBERL";
      break;
  }
  if (setting.variant == Variant::kNotReadyPathDrive) {
    m.AddDrive('A');
    m.SetDriveState('A', vdos::DriveState::kNotReady);
    path = "PATH=A:\\;C:\\TAMBERL";
  }
  m.SetEnvironment({"COMSPEC=C:\\COMMAND.COM", path}, program);
  return placed;
}

}  // namespace programtest

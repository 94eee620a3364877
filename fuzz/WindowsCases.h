// The cases of the Windows name-form fuzzer, which the Wine sample runs too: a layout of the
// package below a run folder, the current folder, PATH entries written in the forms a Windows
// user may write them in, the program in the run folder's BIN, and the file the lookup should
// find for each sibling, read as Windows reads names (fuzz/WindowsNames.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/NameForms.h"
#include "fuzz/WindowsNames.h"

namespace windowscases {

namespace fs = std::filesystem;

inline constexpr char kProgramFolder[] = "BIN";
// The folder that is the network share \\SRV\SHARE, below the drive's root.
inline constexpr char kShareFolder[] = "SHARE";

struct Case {
  nameforms::Layout layout;
  std::string below;    // the current folder below the run folder ("WORK\\SUB"; "": the folder)
  std::string current;  // the current folder's full name
  std::vector<std::string> entries;
  std::string pathValue;
  std::string program;  // the program's full name
};

inline std::string Backslashed(std::string text) {
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// The folders a run needs besides the layout's, below the run folder `folder` on the host.
inline void MakeFolders(const fs::path& folder) {
  for (const std::string& current : nameforms::CurrentFolders())
    fs::create_directories(folder / current);
  fs::create_directories(folder / kProgramFolder);
  fs::create_directories(folder / kShareFolder);
}

// The target `target` (below the run folder, backslashed) in one of the forms, for the run
// folder's full name `folder` ("T:" for a drive's root, "T:\\R05") and the current folder
// `below`. `share`: the network share may be named; `shortNames`: a short name may stand for a
// long one.
inline std::string EntryForm(nameforms::Choices& choices, const std::string& folder,
                             const std::string& below, std::string target, bool share,
                             bool shortNames) {
  if (shortNames && choices.Flip()) {
    const std::size_t at = target.find("Long Folder");
    if (at != std::string::npos) target.replace(at, 11, "LONGFO~1");
  }
  if (choices.Next(4) == 0) target = "WORK\\..\\.\\" + target;  // a detour
  std::string up;
  for (const std::string& part : winmodel::Split(below))
    if (!part.empty()) up += "..\\";
  std::string entry;
  const std::size_t forms = share && target.rfind("SHARE\\", 0) == 0 ? 6 : 5;
  switch (choices.Next(forms)) {
    case 0:
      entry = folder + "\\" + target;
      break;
    case 1:  // rooted on the current drive
      entry = folder.substr(2) + "\\" + target;
      break;
    case 2:  // relative to the current folder
      entry = (choices.Flip() ? ".\\" : "") + up + target;
      break;
    case 3:  // relative to the drive's current folder
      entry = folder.substr(0, 2) + up + target;
      break;
    case 4:
      entry = "\\\\?\\" + folder + "\\" + target;
      break;
    default:  // the share's name
      entry = "\\\\SRV\\" + target;
      break;
  }
  if (choices.Flip()) {
    // Forward slashes, for all separators or for those after the first three characters.
    const bool all = choices.Flip();
    for (std::size_t i = all ? 0 : 3; i < entry.size(); ++i)
      if (entry[i] == '\\') entry[i] = '/';
  }
  if (choices.Next(4) == 0) {
    // A separator doubled, past the start.
    const std::size_t at = entry.find_first_of("\\/", 3);
    if (at != std::string::npos) entry.insert(at, 1, entry[at]);
  }
  if (choices.Next(4) == 0)
    for (char& c : entry) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  switch (choices.Next(6)) {
    case 1:
      entry += "\\";
      break;
    case 2:
      entry += ".";
      break;
    case 3:
      entry += " ";
      break;
    case 4:
      entry += "/.";
      break;
    default:
      break;
  }
  return entry;
}

// A case for the run folder `folder` (its full Windows name).
inline Case ChooseCase(nameforms::Choices& choices, const std::string& folder, bool share,
                       bool shortNames = true) {
  static const std::vector<std::string> targets = [] {
    std::vector<std::string> list;
    for (const std::string& f : nameforms::Folders()) list.push_back(Backslashed(f));
    for (const char* f : {"WORK", "NONE", kProgramFolder}) list.emplace_back(f);
    return list;
  }();
  Case c;
  c.layout = nameforms::ChooseLayout(choices);
  c.below =
      Backslashed(nameforms::CurrentFolders()[choices.Next(nameforms::CurrentFolders().size())]);
  c.current = folder + "\\" + c.below;
  if (c.below.empty() && folder.size() > 2) c.current = folder;
  const std::size_t count = 1 + choices.Next(3);
  for (std::size_t i = 0; i < count; ++i) {
    std::string target = targets[choices.Next(targets.size())];
    if (!share && target.rfind("SHARE\\", 0) == 0) target = "PKG";
    c.entries.push_back(EntryForm(choices, folder, c.below, target, share, shortNames));
  }
  if (choices.Next(8) == 0) c.entries.insert(c.entries.begin(), "");
  for (std::size_t i = 0; i < c.entries.size(); ++i) c.pathValue += (i ? ";" : "") + c.entries[i];
  c.program = folder + "\\" + kProgramFolder + "\\VARNHOLT.EXE";
  return c;
}

// The file the lookup should find for each sibling: the name in the current folder, then in the
// program's folder, then along each PATH entry (an empty one passed over), read as Windows reads
// the name; a folder is no file.
inline std::vector<std::optional<fs::path>> Expected(const winmodel::Model& model, const Case& c) {
  const auto file = [&](const std::string& name) -> std::optional<fs::path> {
    std::optional<fs::path> place = winmodel::Place(model, name);
    std::error_code error;
    if (place && !fs::is_regular_file(*place, error)) return std::nullopt;
    return place;
  };
  const std::string programFolder = c.program.substr(0, c.program.rfind('\\') + 1);
  std::vector<std::optional<fs::path>> expected;
  for (const std::string& name : nameforms::SiblingNames()) {
    std::optional<fs::path> found = file(name);
    if (!found) found = file(programFolder + name);
    for (std::size_t i = 0; i < c.entries.size() && !found; ++i) {
      const std::string& entry = c.entries[i];
      if (entry.empty()) continue;
      const char last = entry.back();
      found = file(entry + (last == '\\' || last == '/' || last == ':' ? "" : "\\") + name);
    }
    expected.push_back(found);
  }
  return expected;
}

}  // namespace windowscases

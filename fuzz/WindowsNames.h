// How Windows (as Wine 8 does it) reads the names of a run, over folders of the host: one drive
// letter for a host folder, one network share (\\SRV\SHARE) for another, and the process's current
// folder. The name-form fuzzer's scripted Windows backend answers the run's calls by it, and the
// fuzzer and the Wine sample read the names the report shows by it.
//
// A name is completed as GetFullPathNameW completes it: a forward slash is a backslash (the
// backend hands Windows every '/' as '\'); "\\?\" names stay as they are; "\\SERVER\SHARE" is a
// share's root; "X:\" a drive's root; "X:name" is relative to that drive's current folder (the
// current folder's on its own drive, the root on another); "\name" is rooted on the current drive;
// anything else is relative to the current folder. Then empty components and "." go, ".." takes
// the component before it away (never the root), every component loses its trailing dots and the
// last one its trailing spaces too. The completed name leads to a host entry component by
// component: the entry of that name, else the one whose name is the same without regard to case,
// else the one whose short name (8.3) it is; a "\\?\" name is taken literally ("." and ".." are
// no entries there, nor is a name with trailing dots that no entry has). Wine reads a "\\?\" name
// as it reads any other (the model's `wine`): it found "\\?\T:\R07\WORK\..\.\PKG\F.EXE" and
// "\\?\\T:\R36\PKG\F.EXE" where Windows finds neither.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace winmodel {

namespace fs = std::filesystem;

struct Model {
  char letter = 'T';
  fs::path drive;   // the host folder that is the drive's root
  fs::path share;   // the host folder that is \\SRV\SHARE
  std::string cwd;  // the current folder, a full name on the drive ("T:\R01\WORK"; "T:\" the root)
  bool wine = false;  // "\\?\" names read as Wine reads them
};

inline std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

inline std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\\', at);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// The components of `rest` (backslash separated) as GetFullPathNameW leaves them.
inline std::vector<std::string> Normalized(const std::string& rest) {
  std::vector<std::string> parts = Split(rest);
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    const bool last = i + 1 == parts.size();
    while (!part.empty() && (part.back() == '.' || (last && part.back() == ' '))) part.pop_back();
    if (!part.empty()) kept.push_back(part);
  }
  return kept;
}

inline std::string Joined(const std::string& root, const std::vector<std::string>& parts) {
  std::string full = root + "\\";
  for (std::size_t i = 0; i < parts.size(); ++i) full += (i ? "\\" : "") + parts[i];
  return full;
}

// The full name of `name`, as GetFullPathNameW gives it; nothing for an empty name.
inline std::optional<std::string> FullName(const Model& model, std::string name) {
  if (name.empty()) return std::nullopt;
  for (char& c : name)
    if (c == '/') c = '\\';
  if (name.rfind("\\\\?\\", 0) == 0) return name;
  if (name.rfind("\\\\", 0) == 0) {
    const std::vector<std::string> parts = Split(name.substr(2));
    if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) return std::nullopt;
    std::string rest;
    for (std::size_t i = 2; i < parts.size(); ++i) rest += "\\" + parts[i];
    return Joined("\\\\" + parts[0] + "\\" + parts[1], Normalized(rest));
  }
  const std::string current = model.cwd.substr(2);  // "\R01\WORK"
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    const std::string root = Upper(name.substr(0, 2));
    if (name.size() >= 3 && name[2] == '\\') return Joined(root, Normalized(name.substr(3)));
    const bool own = root[0] == model.letter;
    return Joined(root, Normalized((own ? current : "") + "\\" + name.substr(2)));
  }
  const std::string root(1, model.letter);
  if (name[0] == '\\') return Joined(root + ":", Normalized(name));
  return Joined(root + ":", Normalized(current + "\\" + name));
}

// The short name (8.3) that an entry with a longer name gets: its first six letters or digits in
// upper case, "~1", and the first three characters of its extension.
inline std::string ShortName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  bool fits = base.size() <= 8 && extension.size() <= 3;
  for (char c : name) fits = fits && c != ' ';
  if (fits) return "";
  std::string alias;
  for (char c : base)
    if (std::isalnum(static_cast<unsigned char>(c)) && alias.size() < 6) alias += c;
  alias = Upper(alias) + "~1";
  if (!extension.empty()) alias += "." + Upper(extension.substr(0, 3));
  return alias;
}

// The entry of `folder` that `component` names: the same name, else the same without regard to
// case, else the entry whose short name it is.
inline std::optional<std::string> EntryNamed(const fs::path& folder, const std::string& component) {
  struct stat info;
  if (::lstat((folder / component).c_str(), &info) == 0) return component;
  std::optional<std::string> found;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return std::nullopt;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (Upper(name) == Upper(component) || ShortName(name) == Upper(component)) {
      found = name;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

// Where a full name leads on the host; nothing when it leads nowhere (`folderMissing` tells
// whether a folder on the way is missing).
inline std::optional<fs::path> HostPlace(const Model& model, const std::string& full,
                                         bool* folderMissing = nullptr) {
  if (folderMissing != nullptr) *folderMissing = true;
  bool verbatim = full.rfind("\\\\?\\", 0) == 0;
  std::string body = verbatim ? full.substr(4) : full;
  if (verbatim && model.wine) {
    while (!body.empty() && body[0] == '\\') body.erase(0, 1);
    if (body.size() < 2 || body[1] != ':') return std::nullopt;
    body = Joined(Upper(body.substr(0, 2)), Normalized(body.substr(2)));
    verbatim = false;
  }
  fs::path at;
  std::vector<std::string> parts;
  if (body.size() >= 3 && body[1] == ':' && body[2] == '\\') {
    if (std::toupper(static_cast<unsigned char>(body[0])) != model.letter) return std::nullopt;
    at = model.drive;
    parts = Split(body.substr(3));
  } else {
    if (verbatim && Upper(body.substr(0, 4)) == "UNC\\") body = "\\" + body.substr(3);
    if (body.rfind("\\\\", 0) != 0) return std::nullopt;
    parts = Split(body.substr(2));
    if (parts.size() < 2 || Upper(parts[0]) != "SRV" || Upper(parts[1]) != "SHARE")
      return std::nullopt;
    at = model.share;
    parts.erase(parts.begin(), parts.begin() + 2);
  }
  if (!parts.empty() && parts.back().empty()) parts.pop_back();  // a root's own backslash
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part == "." || part == "..") return std::nullopt;  // only when verbatim
    const std::optional<std::string> entry = EntryNamed(at, part);
    if (!entry) {
      if (folderMissing != nullptr) *folderMissing = i + 1 < parts.size();
      return std::nullopt;
    }
    at /= *entry;
  }
  if (folderMissing != nullptr) *folderMissing = false;
  return at;
}

// Where a name of the run leads, read as Windows reads it.
inline std::optional<fs::path> Place(const Model& model, const std::string& name) {
  const std::optional<std::string> full = FullName(model, name);
  if (!full) return std::nullopt;
  return HostPlace(model, *full);
}

}  // namespace winmodel

// The matching of names by their DOS form on Windows: a name with a placeholder (a character
// that code page 437 lacks) is found again as the one entry of its folder with that form, and a
// folder's DOS form is kept only where it leads back to the folder.
#include <windows.h>

#include <string_view>

#include "platform/hosted/CodePage437.h"
#include "platform/hosted/Failures.h"
#include "platform/hosted/Os.h"
#include "platform/hosted/View.h"
#include "platform/windows/Parts.h"

namespace windows {
namespace {

// Whether a DOS form with placeholders of the Windows path `original` leads back to it.
bool LeadsBack(const hosted::Text& dosName, const WidePath& original) {
  const hosted::Answer answer = hosted::LookupName(dosName.CString());
  if (answer.error != 0) return false;
  hosted::PathText wantedPath;
  if (!Utf8Of(original.text, original.length, wantedPath)) return false;
  const hosted::HostEntry wanted = hosted::EntryOf(wantedPath, true);
  return wanted.error == 0 && wanted.identity == answer.entry.identity;
}

}  // namespace

unsigned long FindByForm(hosted::Text& path) {
  WidePath wide;
  if (!WideOf(path, wide)) return ERROR_PATH_NOT_FOUND;
  std::size_t start = RootLength(wide);
  hosted::PathText resolved;
  if (!Utf8Of(wide.text, start, resolved)) return ERROR_PATH_NOT_FOUND;
  hosted::PathText name;
  while (start < wide.length) {
    std::size_t end = start;
    while (end < wide.length && wide.text[end] != L'\\') ++end;
    name.Clear();
    if (!Utf8Of(wide.text + start, end - start, name)) return ERROR_PATH_NOT_FOUND;
    const bool last = end >= wide.length;
    if (hosted::Holds(name, hosted::kPlaceholder)) {
      const hosted::FolderEntries* entries = EntriesOf(resolved);
      const std::string_view match =
          entries == nullptr ? std::string_view() : hosted::OneFormMatch(*entries, name);
      if (match.empty()) return last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
      resolved.Append(match);
    } else {
      resolved.Append(name);
    }
    if (!last) resolved.Append('\\');
    start = end + 1;
  }
  // A match longer than the name it stands for may take the path past Windows' longest.
  if (!resolved.Whole()) return ERROR_FILENAME_EXCED_RANGE;
  path.Assign(resolved);
  return 0;
}

void DosNameOf(const WidePath& path, const char* which, hosted::Text& name) {
  name.Clear();
  DosFormOf(path.text, path.length, name);
  if (hosted::Holds(name, hosted::kPlaceholder) && !LeadsBack(name, path)) {
    hosted::PathText windowsName;
    if (!Utf8Of(path.text, path.length, windowsName)) windowsName.Assign(name);
    hosted::FailureText line;
    hosted::FolderWithoutDosName(line, which, windowsName);
    hosted::os::Refuse(line);
  }
}

}  // namespace windows

namespace hosted::os {

HostEntry FindEntry(Text& path) {
  HostEntry entry;
  entry.error = static_cast<int>(windows::FindByForm(path));
  return entry.error != 0 ? entry : hosted::EntryOf(path, true);
}

}  // namespace hosted::os

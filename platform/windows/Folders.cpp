// The folder listing of the Windows backend: a folder's entries by their folded DOS form, read
// once a run with FindFirstFileExW and kept in the run's view.
#include <windows.h>

#include "platform/hosted/View.h"
#include "platform/windows/Calls.h"
#include "platform/windows/Parts.h"

namespace windows {

const hosted::FolderEntries* EntriesOf(const hosted::Text& folder) {
  const hosted::HostEntry entry = hosted::EntryOf(folder, true);
  if (entry.error != 0 || entry.kind != hosted::EntryKind::kDirectory) return nullptr;
  hosted::View& view = hosted::RunView();
  if (const hosted::FolderEntries* read = view.folders.Find(entry.identity)) return read;
  WidePath pattern;
  if (!WideOf(folder, pattern) || pattern.length + 2 > kWideRoom) return nullptr;
  pattern.text[pattern.length++] = L'*';
  pattern.text[pattern.length] = L'\0';
  WIN32_FIND_DATAW found;
  HANDLE search = win32::FindFirstFileExW(pattern.text, FindExInfoBasic, &found,
                                          FindExSearchNameMatch, nullptr, 0);
  hosted::FolderEntries entries;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::size_t length = 0;
      while (found.cFileName[length] != L'\0') ++length;
      if ((length == 1 || length == 2) && found.cFileName[0] == L'.' &&
          found.cFileName[length - 1] == L'.')
        continue;
      hosted::PathText name;
      if (Utf8Of(found.cFileName, length, name)) hosted::AddFolderEntry(entries, name);
    } while (win32::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  return &view.folders.Add(entry.identity, entries);
}

}  // namespace windows

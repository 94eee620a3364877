// The DOS environment block of the Windows program: Windows' strings in the run's code page,
// PATH's entries kept where their DOS form leads to a folder, then the program's own name.
#include <windows.h>

#include <string_view>

#include "platform/Dos.h"
#include "platform/hosted/CodePage437.h"
#include "platform/hosted/Environment.h"
#include "platform/hosted/Memory.h"
#include "platform/hosted/View.h"
#include "platform/windows/Calls.h"
#include "platform/windows/Parts.h"

namespace windows {
namespace {

// The DOS form of the value of Windows' PATH (already in the run's code page): an entry with a
// placeholder stays only when it leads to a folder that is there.
void PathValueOf(std::string_view value, hosted::Text& kept) {
  bool first = true;
  hosted::PathText entry;
  while (true) {
    const std::size_t semicolon = value.find(';');
    // An entry longer than Windows' paths names no folder.
    bool keep = entry.Assign(hosted::Prefix(value, semicolon));
    if (keep && hosted::Holds(entry, hosted::kPlaceholder)) {
      const hosted::Answer answer = hosted::LookupName(entry.CString());
      keep = answer.error == 0 && answer.entry.kind == hosted::EntryKind::kDirectory;
    }
    if (keep) {
      if (!first) kept.Append(';');
      kept.Append(entry);
      first = false;
    }
    if (semicolon == std::string_view::npos) break;
    value.remove_prefix(semicolon + 1);
  }
}

}  // namespace

// The DOS environment block: Windows' strings in the run's code page (the variable that
// Windows, whose names are case-blind, calls Path is DOS's PATH), then the program's own name.
// The strings that Windows keeps for each drive's current folder ("=C:=C:\...") are no
// variables and stay out.
void BuildBlock(const char* const* /*strings*/, hosted::EnvironmentBytes& environment) {
  // The strings in the run's code page, in the run's memory, and the list of them.
  wchar_t* block = win32::GetEnvironmentStringsW();
  std::size_t count = 0;
  for (const wchar_t* string = block; string != nullptr && *string != L'\0';) {
    std::size_t length = 0;
    while (string[length] != L'\0') ++length;
    ++count;
    string += length + 1;
  }
  const char** list = static_cast<const char**>(hosted::Take((count + 1) * sizeof(const char*)));
  std::size_t listed = 0;
  for (const wchar_t* string = block; string != nullptr && *string != L'\0';) {
    std::size_t length = 0;
    while (string[length] != L'\0') ++length;
    if (string[0] != L'=') {
      // A string's form has no more characters than the string has UTF-16 units.
      hosted::ArenaText form(3 * length);
      DosFormOf(string, length, form);
      if (form.Size() >= 5 && ::CompareStringOrdinal(string, 5, L"PATH=", 5, TRUE) == CSTR_EQUAL)
        for (std::size_t i = 0; i < 4; ++i) form[i] = "PATH"[i];
      list[listed++] = form.CString();
    }
    string += length + 1;
  }
  list[listed] = nullptr;
  if (block != nullptr) ::FreeEnvironmentStringsW(block);

  // The lookup takes the program's folder from its name, up to the last backslash: that part
  // must lead back to the folder the program lies in (a drive's root keeps its backslash).
  WidePath program;
  const DWORD length = win32::GetModuleFileNameW(nullptr, program.text, kWideRoom);
  program.length = length < kWideRoom ? length : 0;
  WidePath folder = program;
  while (folder.length > 0 && folder.text[folder.length - 1] != L'\\') --folder.length;
  if (folder.length > RootLength(folder)) --folder.length;
  folder.text[folder.length] = L'\0';
  hosted::PathText name;
  DosNameOf(folder, "the program's folder", name);
  name.Clear();
  DosFormOf(program.text, program.length, name);
  hosted::BuildEnvironmentBlock(list, name, PathValueOf, environment);
}

}  // namespace windows

namespace dos {

EnvironmentBlock Environment() {
  return hosted::EnvironmentOnce(windows::BuildBlock);
}

}  // namespace dos

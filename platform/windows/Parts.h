// What the parts of the Windows backend's DOS services use of one another: the error map
// (Errors.cpp), the folder listing (Folders.cpp), the matching of names by their DOS form
// (Matching.cpp) and the environment block (Environment.cpp); the files, drives and current
// folders are Dos.cpp's, the stamps Stamps.cpp's. Only these sources include this header.
#pragma once

#include <cstdint>

#include "platform/hosted/Environment.h"
#include "platform/hosted/Text.h"
#include "platform/hosted/View.h"
#include "platform/windows/Names.h"

namespace windows {

// Notes the drive of a full Windows path as the drive of the DOS call at hand (View::callDrive),
// for AL of a critical error that the call meets.
void NoteDrive(const WidePath& path);

// The folder entries of `folder` (a full Windows path ending in a backslash) by their folded DOS
// form, read once a run; null when it is no folder.
const hosted::FolderEntries* EntriesOf(const hosted::Text& folder);

// Replaces each component of a full path that holds a placeholder by the one entry of its folder
// whose DOS form it is. Returns 0, or the Win32 error of a name that is not there:
// ERROR_PATH_NOT_FOUND for a folder of the path and ERROR_FILE_NOT_FOUND for the last component
// that no entry, or more than one, matches.
unsigned long FindByForm(hosted::Text& path);

// The DOS form of a Windows path into `name`, or the refusal of `which` when it has none that
// leads back to it, which names the folder as Windows does.
void DosNameOf(const WidePath& path, const char* which, hosted::Text& name);

// The DOS environment block: Windows' strings in the run's code page, then the program's own
// name (hosted::EnvironmentOnce's builder).
void BuildBlock(const char* const* strings, hosted::EnvironmentBytes& environment);

}  // namespace windows

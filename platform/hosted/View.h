// The run's view of the host: what each host path was found as, what each DOS name was found
// as, each folder's entries, the current folder, the DOS handles with the host descriptors
// behind them, and the attributes that the run changed. Every backend that runs the program as a
// host program keeps the run's state here and nowhere else; ResetView, called when a run starts,
// forgets it all in one place.
//
// The view asks the host about each path once a run and keeps the answer for the rest of it: on
// DOS nothing but the program changes a file, a folder or the current directory between two of
// its calls, and this program changes none of them (its attribute changes stay in the view), so
// a second question could only get the same answer. A file put under a name, changed or taken
// away by someone else during a run is not seen until the next run, with two exceptions: every
// open has the identity of the file that the lookup found, or it answers "file not found" (so
// that the levels of one record never come from two files), and a write into a file that the
// run has opened is seen when a pass asks whether the file is still as its open found it
// (backend::ChangedWhileRead).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/hosted/Table.h"
#include "platform/hosted/Text.h"

namespace hosted {

// A host file's identity, the same for every name of it (a symbolic link's included): the
// device and the inode on POSIX.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

enum class EntryKind : std::uint8_t { kFile, kDirectory, kLink, kOther };

// What the host said of one path.
struct HostEntry {
  int error = 0;  // the host's error for the path; 0: the entry is there
  EntryKind kind = EntryKind::kOther;
  FileIdentity identity;
  std::uint64_t size = 0;
  std::uint16_t attributes = 0;  // the DOS attributes that the host gives a file or a folder
};

// What a DOS name was found as: the host path its name was resolved to (NUL-terminated, in the
// run's memory) and the entry there, or the DOS error for a name that is not there.
struct Answer {
  std::uint16_t error = 0;
  std::string_view path;
  HostEntry entry;
};

// The entries of one folder by their DOS form with ASCII letters in lower case: the entry's host
// name, or an empty name when several entries have that form (an ambiguous name is not guessed).
// A name is found by its form without regard to case, so that a placeholder finds the character
// it stands for.
using FolderEntries = Table<TextKey, std::string_view>;

// Adds the entry `name` (a host name) to `entries`.
void AddFolderEntry(FolderEntries& entries, std::string_view name);

// The host name of the one entry whose form matches that of `component`; empty when there is
// none or more than one.
std::string_view OneFormMatch(const FolderEntries& entries, std::string_view component);

// The host's handle of an open file (a file descriptor on POSIX).
using Descriptor = std::intptr_t;
inline constexpr Descriptor kNoDescriptor = -1;

// What tells one version of a file from the next: its size and the host's times of the last
// change of its contents and of the file, each to the host's finest step as a whole and a fraction
// (POSIX: mtime and ctime in seconds and nanoseconds; Windows: LastWriteTime and ChangeTime in
// 100-nanosecond steps, fraction 0). Another program's write changes them.
struct FileVersion {
  std::int64_t size = 0;
  std::int64_t written[2] = {};
  std::int64_t changed[2] = {};
  bool operator==(const FileVersion&) const = default;
};

// A file as its open on the host found it. `modified` is the host's time of the last change, in
// the form that the backend's os::StampOf converts.
struct OpenedFile {
  Descriptor descriptor = kNoDescriptor;
  FileIdentity identity;
  FileVersion version;
  std::int64_t modified = 0;
};

// DOS handles: 0 to 4 are the standard devices (the console's, never the file layer's); file
// handles are 5 to 19, as with FILES=20. Like DOS's own file table, a slot keeps what the open
// found (the size and the time stamp) and the handle's position, so that seeks and the size
// query make no host call. What the open found is also what backend::ChangedWhileRead compares
// the file with: a handle that takes a kept descriptor has what the run's first open of the file
// found (on Windows, what the lookup's question about it found, whose handle the opens take), so
// that a file written at any time since then is no longer the same.
inline constexpr std::uint16_t kFirstFileHandle = 5;
inline constexpr std::uint16_t kHandleCount = 20;
struct HandleSlot {
  OpenedFile file;  // descriptor kNoDescriptor: the slot is free
  std::int64_t position = 0;
  bool kept = false;  // the descriptor is one of View::kept, shared with later opens of the file
};

// How many descriptors the view keeps open for later opens of the same file (the run opens each
// file three times); a handle of any other file has a descriptor of its own.
inline constexpr std::size_t kKeptFiles = 8;

// View::currentDrive of a current folder that has no drive letter (a folder of a share).
inline constexpr std::uint8_t kDriveOfShare = 0xFF;

// What one host path was found as: the entry itself (a symbolic link not followed) and, for a
// symbolic link once it was asked for, the entry that the link leads to.
struct PathFacts {
  HostEntry entry;
  std::optional<HostEntry> target;
};

using ByIdentity = IdentityKey<FileIdentity>;

// Every table and text of the view is in the run's memory (hosted/Memory.h) or in the view
// itself: nothing is cut, and a run that needs more memory than the host gives is refused.
struct View {
  // By host path as the backend asked for it.
  Table<TextKey, PathFacts> paths;
  // By the full host path of a DOS name as the program wrote it (a relative name by the current
  // folder and the name), so that a relative name and the full name of it share one answer. A
  // device-level error is no answer: it meets the critical-error routine on every call.
  Table<TextKey, Answer> answers;
  // The folders read to match names without regard to case, by identity.
  Table<ByIdentity, FolderEntries> folders;

  // The host's current folder, asked once a run: its host path (empty when the host could not
  // give it, with the host's error), and its DOS form once the program has asked for it.
  bool folderAsked = false;
  PathText folder;
  int folderError = 0;
  std::string_view folderDosName;
  // A host whose drives each have a current folder (Windows), asked once a run: the current
  // drive (0 = A; kDriveOfShare when the current folder is on a share), the drives there are (bit
  // 0 drive A) and each drive's current folder in its DOS form without "X:\" (in the run's
  // memory), once the program asked for it.
  std::optional<std::uint8_t> currentDrive;
  std::optional<std::uint32_t> drives;
  std::optional<std::string_view> driveFolders[26];
  // The drive of the DOS call at hand (0 = A), for AL of a critical error, where the backend
  // notes it (Windows: the drive of the last name a call was given); drive C until then.
  std::uint8_t callDrive = 2;

  HandleSlot handles[kHandleCount];
  // The descriptors of the files this run has opened, by identity, with what their open found.
  // A later open of the same file takes them again instead of opening the file anew, and closing
  // a handle leaves them for that.
  Table<ByIdentity, OpenedFile> kept;
  // The attributes that AX=4301h set during this run, by the host file they were set on. Later
  // queries and opens in this run see them; the host's own attributes are never touched.
  Table<ByIdentity, std::uint16_t> attributesSet;

  // The time-zone setting under which the host's local time was last read (zoneSet false: none
  // was set), once a time was converted.
  bool zoneRead = false;
  bool zoneSet = false;
  std::string_view zone;
};

// The one view of the running program.
View& RunView();

// backend::ChangedWhileRead of a hosted run: whether the file open on the DOS handle is another
// version than its open found (os::VersionOf now against the handle's), or the DOS error of a
// check that the host could not answer.
std::uint16_t ChangedSinceOpen(std::uint16_t handle, bool& changed);

// Forgets the whole view: closes every descriptor it holds (a fresh run has no file open, sees
// the host's attributes and asks the host again). Called when a run starts.
void ResetView();

// What the host says of `path`, a symbolic link followed or not (os::AskHost), asked once a run.
// The entry itself is asked first: for a path that is no symbolic link it is also the followed
// entry, so that one question answers both. A device-level error is no answer and is asked again.
HostEntry EntryOf(const Text& path, bool follow);

// What the DOS name `name` is found as in this run: the host path of os::PathOfName and the entry
// that os::FindEntry finds there, or the DOS error. The answer is kept by the name's key for the
// rest of the run, unless the host's error was a device-level one: that meets the critical-error
// routine (os::OutcomeOfError) on every call, where a retry asks again and an ignored one reads
// as a name that is not there, as on a drive that holds nothing.
Answer LookupName(const char* name);

}  // namespace hosted

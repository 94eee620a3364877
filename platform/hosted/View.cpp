// The run's view of the host, and the DOS calls on its names and handles.
#include "platform/hosted/View.h"

#include <new>

#include "platform/Backend.h"
#include "platform/Dos.h"
#include "platform/hosted/CodePage437.h"
#include "platform/hosted/Os.h"

namespace hosted {
namespace {

View view;

HandleSlot* SlotOf(std::uint16_t handle) {
  if (handle < kFirstFileHandle || handle >= kHandleCount) return nullptr;
  HandleSlot& slot = view.handles[handle];
  return slot.file.descriptor != kNoDescriptor ? &slot : nullptr;
}

// The DOS form of a host name with ASCII letters in lower case; false when the form does not fit
// `form` (a name longer than the host's paths, which no folder holds).
bool FoldedDosForm(std::string_view name, Text& form) {
  if (!DosFormOfHostName(name, form)) return false;
  for (std::size_t i = 0; i < form.Size(); ++i)
    if (form[i] >= 'A' && form[i] <= 'Z') form[i] = static_cast<char>(form[i] - 'A' + 'a');
  return true;
}

// The DOS attributes of a found entry in the view: those AX=4301h set, or the host's.
std::uint16_t AttributesInView(const HostEntry& entry) {
  const std::uint16_t* set = view.attributesSet.Find(entry.identity);
  if (set == nullptr) return entry.attributes;
  return static_cast<std::uint16_t>(*set | (entry.attributes & dos::kDirectory));
}

// Opens the file that the lookup found at `path` as `entry` (a regular file) for a DOS handle: a
// write access to a file that is read-only in the view is refused, a descriptor kept from an
// earlier open of the same file is taken again, else os::OpenFile opens it and its descriptor is
// kept. Every handle is one of the file the lookup found: an open that finds another file at the
// path (one put under the name since the lookup) is closed again and answers "file not found", as
// DOS answers for a file taken away from its name; nothing of the other file reaches the run, and
// nothing of it is kept. Returns 0 with `handle`, or the DOS error.
std::uint16_t OpenInView(std::string_view path, const HostEntry& entry, std::uint8_t accessMode,
                         std::uint16_t& handle) {
  // DOS refuses a write access to a read-only file, as the run's view has its attributes.
  if (accessMode != 0 && (AttributesInView(entry) & dos::kReadOnly) != 0) return dos::kAccessDenied;
  std::uint16_t free = kFirstFileHandle;
  while (free < kHandleCount && view.handles[free].file.descriptor != kNoDescriptor) ++free;
  if (free == kHandleCount) return dos::kTooManyOpenFiles;
  HandleSlot& slot = view.handles[free];
  if (const OpenedFile* kept = view.kept.Find(entry.identity)) {
    slot = {*kept, 0, true};
    handle = free;
    return 0;
  }
  OpenedFile opened;
  std::uint16_t error = os::OpenFile(path.data(), opened);
  if (error != 0) return error;
  if (opened.identity != entry.identity) {
    os::CloseFile(opened.descriptor);
    return dos::kFileNotFound;
  }
  bool keep = view.kept.Size() < kKeptFiles;
  if (keep) view.kept.Add(entry.identity, opened);
  slot = {opened, 0, keep};
  handle = free;
  return 0;
}

// The attribute calls take a file or a folder; anything else (a device, a FIFO) gives 5.
bool IsFileOrFolder(const HostEntry& entry) {
  return entry.kind == EntryKind::kFile || entry.kind == EntryKind::kDirectory;
}

constexpr std::uint16_t kInvalidFunction = 1;
constexpr std::uint16_t kSeekError = 25;

}  // namespace

View& RunView() {
  return view;
}

void ResetView() {
  for (const HandleSlot& slot : view.handles)
    if (slot.file.descriptor != kNoDescriptor && !slot.kept) os::CloseFile(slot.file.descriptor);
  view.kept.ForEach(
      [](const FileIdentity&, const OpenedFile& kept) { os::CloseFile(kept.descriptor); });
  // The view's tables are in the run's memory, given back here as a whole.
  view.~View();
  new (&view) View();
  ReleaseMemory();
}

void AddFolderEntry(FolderEntries& entries, std::string_view name) {
  PathText form;
  // A name longer than the host's paths is no entry of a folder on this host.
  if (!FoldedDosForm(name, form)) return;
  bool added = false;
  std::string_view& kept = entries.Add(form, std::string_view(), &added);
  kept = added ? Keep(name) : std::string_view();
}

std::string_view OneFormMatch(const FolderEntries& entries, std::string_view component) {
  PathText form;
  if (!FoldedDosForm(component, form)) return {};
  const std::string_view* found = entries.Find(form);
  return found == nullptr ? std::string_view() : *found;
}

HostEntry EntryOf(const Text& path, bool follow) {
  PathFacts* known = view.paths.Find(path);
  if (known == nullptr) {
    HostEntry entry = os::AskHost(path, false);
    if (os::IsDeviceError(entry.error)) return entry;
    known = &view.paths.Add(path, PathFacts{entry, std::nullopt});
  }
  PathFacts& facts = *known;
  if (!follow || facts.entry.kind != EntryKind::kLink) return facts.entry;
  if (!facts.target) {
    HostEntry target = os::AskHost(path, true);
    if (os::IsDeviceError(target.error)) return target;
    facts.target = target;
  }
  return *facts.target;
}

Answer LookupName(const char* name) {
  Answer answer;
  PathText path;
  PathText key;
  answer.error = os::PathOfName(name, path, key);
  if (answer.error != 0) return answer;
  if (!key.Empty()) {
    if (const Answer* known = view.answers.Find(key)) return *known;
  }
  bool kept = true;
  for (int attempt = 0;; ++attempt) {
    answer.entry = os::FindEntry(path);
    const int failure = answer.entry.error;
    if (failure == 0) break;
    Outcome outcome = os::OutcomeOfError(failure, false, false, attempt, &path);
    if (outcome.kind == Outcome::kRetry) continue;
    answer.error = outcome.kind == Outcome::kIgnore ? dos::kFileNotFound : outcome.error;
    kept = !os::IsDeviceError(failure);
    break;
  }
  answer.path = Keep(path);
  if (kept && !key.Empty()) view.answers.Add(key, answer);
  return answer;
}

std::uint16_t ChangedSinceOpen(std::uint16_t handle, bool& changed) {
  changed = true;
  const HandleSlot* slot = SlotOf(handle);
  if (slot == nullptr) return dos::kInvalidHandle;
  for (int attempt = 0;; ++attempt) {
    FileVersion now;
    const int error = os::VersionOf(slot->file.descriptor, now);
    if (error == 0) {
      changed = now != slot->file.version;
      return 0;
    }
    // The check belongs to the pass's reading of the file: its failure is met as a read's is.
    Outcome outcome = os::OutcomeOfError(error, true, false, attempt);
    if (outcome.kind == Outcome::kRetry) continue;
    // An ignored critical error is no answer either: the file is not said to be unchanged.
    return outcome.kind == Outcome::kIgnore ? 0 : outcome.error;
  }
}

}  // namespace hosted

namespace dos {

std::uint16_t GetAttributes(const char* name, std::uint16_t& attributes) {
  attributes = 0;
  const hosted::Answer answer = hosted::LookupName(name);
  if (answer.error != 0) return answer.error;
  if (!hosted::IsFileOrFolder(answer.entry)) return kAccessDenied;
  attributes = hosted::AttributesInView(answer.entry);
  return 0;
}

std::uint16_t SetAttributes(const char* name, std::uint16_t attributes) {
  if ((attributes & (kDirectory | kVolumeLabel)) != 0) return kAccessDenied;
  const hosted::Answer answer = hosted::LookupName(name);
  if (answer.error != 0) return answer.error;
  if (!hosted::IsFileOrFolder(answer.entry)) return kAccessDenied;
  // Kept in the run's view only: a verifier has no business changing the host's attributes (nor,
  // through a symbolic link, those of a file outside the package).
  hosted::RunView().attributesSet.Add(answer.entry.identity, attributes) = attributes;
  return 0;
}

std::uint16_t OpenHandle(const char* name, std::uint8_t accessMode, std::uint16_t& handle) {
  if (accessMode > 2) return kInvalidAccessCode;
  const hosted::Answer answer = hosted::LookupName(name);
  if (answer.error != 0) return answer.error;
  // A directory, a FIFO, a socket or a device is no file: refused before any open, so that
  // nothing can block.
  if (answer.entry.kind != hosted::EntryKind::kFile) return kAccessDenied;
  return hosted::OpenInView(answer.path, answer.entry, accessMode, handle);
}

std::uint16_t GetHandleStamp(std::uint16_t handle, std::uint16_t& time, std::uint16_t& date) {
  time = 0;
  date = 0;
  const hosted::HandleSlot* slot = hosted::SlotOf(handle);
  if (slot == nullptr) return kInvalidHandle;
  hosted::os::StampOf(slot->file.modified, time, date);
  return 0;
}

std::uint16_t ReadHandle(std::uint16_t handle, void* buffer, std::uint16_t count,
                         std::uint16_t& bytesRead) {
  bytesRead = 0;
  hosted::HandleSlot* slot = hosted::SlotOf(handle);
  if (slot == nullptr) return kInvalidHandle;
  char* into = static_cast<char*>(buffer);
  std::uint16_t got = 0;
  int attempt = 0;
  while (got < count) {
    std::uint16_t part = 0;
    int error =
        hosted::os::ReadAt(slot->file.descriptor, into + got,
                           static_cast<std::uint16_t>(count - got), slot->position + got, part);
    if (error == 0) {
      if (part == 0) break;  // the end of the file
      got = static_cast<std::uint16_t>(got + part);
      continue;
    }
    hosted::Outcome outcome = hosted::os::OutcomeOfError(error, true, false, attempt++);
    if (outcome.kind == hosted::Outcome::kRetry) continue;
    if (outcome.kind == hosted::Outcome::kIgnore) break;
    slot->position += got;
    return outcome.error;
  }
  slot->position += got;
  bytesRead = got;
  return 0;
}

std::uint16_t SeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t origin,
                         std::uint32_t& position) {
  hosted::HandleSlot* slot = hosted::SlotOf(handle);
  if (slot == nullptr) return kInvalidHandle;
  if (origin > kFromEnd) return hosted::kInvalidFunction;
  // From the end means from the size that the open found, as DOS keeps it for the handle.
  std::int64_t base = origin == kFromStart     ? 0
                      : origin == kFromCurrent ? slot->position
                                               : slot->file.version.size;
  std::int64_t moved = base + offset;
  // A position before the start, or one that 32 bits cannot hold, is a seek error and leaves
  // the position as it was.
  if (moved < 0 || moved > static_cast<std::int64_t>(0xFFFFFFFFu)) return hosted::kSeekError;
  slot->position = moved;
  position = static_cast<std::uint32_t>(moved);
  return 0;
}

std::uint16_t CreateHandle(const char* /*name*/, std::uint16_t /*attributes*/,
                           std::uint16_t& /*handle*/) {
  // A hosted run never writes to the host: no file is created or emptied.
  return kAccessDenied;
}

std::uint16_t CloseHandle(std::uint16_t handle) {
  hosted::HandleSlot* slot = hosted::SlotOf(handle);
  if (slot == nullptr) return kInvalidHandle;
  hosted::Descriptor descriptor = slot->file.descriptor;
  bool kept = slot->kept;
  *slot = hosted::HandleSlot{};
  if (kept) return 0;  // the descriptor stays for the next open of the file in this run
  int error = hosted::os::CloseFile(descriptor);
  if (error == 0) return 0;
  hosted::Outcome outcome = hosted::os::OutcomeOfError(error, false, false, dos::kCriticalRetries);
  return outcome.kind == hosted::Outcome::kIgnore ? 0 : outcome.error;
}

}  // namespace dos

namespace backend {

std::uint16_t ChangedWhileRead(std::uint16_t handle, bool& changed) {
  return hosted::ChangedSinceOpen(handle, changed);
}

}  // namespace backend

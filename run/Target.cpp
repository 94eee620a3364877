#include "run/Target.h"

#include "fileaccess/CheckedFile.h"
#include "lookup/SearchPath.h"
#include "platform/BlockFile.h"
#include "platform/Dos.h"
#include "platform/DosStamp.h"

namespace run {

bool ProbeTarget(TargetName& name, std::int32_t& size) {
  size = 0;
  // The probe's own open is read-only, so that it works on a read-only file too; every other
  // open of existing files is read-write.
  const std::uint8_t mode = filelayer::AccessMode();
  filelayer::SetAccessMode(filelayer::kReadOnlyMode);

  lookup::PathString located;
  bool found = lookup::LocateOnPath(name, located);
  // A located name longer than Name can hold cannot name the file it found: such a file counts
  // as not found, and Name keeps the name it was given.
  if (found && located.Length() > TargetName::kMax) {
    found = false;
  } else {
    name = TargetName(located);
  }

  filelayer::BlockFile file;
  filelayer::BindName(file, name);
  filelayer::OpenExisting(file, 1);
  if (filelayer::TakeIoStatus() != 0) {
    found = false;
  } else {
    size = filelayer::FileSize(file);
    filelayer::CloseFile(file);
  }

  if (found) {
    // Without the read-only bit DOS allows the read-write opens that follow; archive only also
    // takes away hidden and system. Failures of both calls go unnoticed.
    char dosName[TargetName::kMax + 1];
    name.CopyTerminated(dosName);
    std::uint16_t attributes = 0;
    if (dos::GetAttributes(dosName, attributes) != 0) attributes = 0;
    if ((attributes & dos::kReadOnly) != 0) dos::SetAttributes(dosName, dos::kArchive);
  }

  // The size query or the close failed.
  if (filelayer::TakeIoStatus() != 0) found = false;

  filelayer::SetAccessMode(mode);
  return found;
}

void InspectTarget(TargetFile& target) {
  target.Found = false;
  target.CrcOk = false;
  target.StampOk = false;
  if (!ProbeTarget(target.Name, target.Size)) return;

  // A full name longer than Name is not cut: its first characters may name another file, whose
  // stamp and checksum would then stand for this one. The checked open refuses it as a name DOS
  // cannot find, and the run ends with the report.
  const lookup::PathString full = lookup::QualifyPath(target.Name);
  if (full.Length() <= TargetName::kMax) target.Name = TargetName(full);
  target.Found = true;

  filelayer::BlockFile file;
  fileaccess::CheckedOpen(file, full, false);
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  if (dos::GetHandleStamp(filelayer::HandleOf(file), time, date) != 0) time = date = 0;
  target.Stamp = {time, date};
  fileaccess::CheckedClose(file);

  target.StampOk = target.Stamp.SecondsValid();
}

}  // namespace run

// The record of one file under verification, and its inspection: everything about the file that
// needs no reading of its contents.
#pragma once

#include <cstdint>

#include "checksum/Crc16.h"
#include "platform/Capacity.h"
#include "platform/DosStamp.h"
#include "platform/ShortString.h"

namespace run {

// A record's name: 64 characters on DOS, the host's path length on the host.
using TargetName = ShortString<capacity::kName>;

struct TargetFile {
  TargetName Name;         // bare name, then the located name, then the full name
  std::int32_t Size = 0;   // bytes; 0 when the probe could not open the file
  dos::FileStamp Stamp;    // DOS packed stamp: time word low, date word high
  checksum::CrcValue Crc;  // seeded CRC-16 of the covered bytes
  bool Found = false;      // located, opened and its stamp read
  bool SizeOk = false;     // level 1
  bool CrcOk = false;      // level 2
  bool StampOk = false;    // level 3
  // Set by a checksum pass whose file was not the same at its close as at its open (another
  // program wrote to it meanwhile, on a host): Crc then mixes pieces of two versions of the file,
  // and level 2 fails whatever it is.
  bool ChangedWhileRead = false;
};

// Locates the file along the search path, reads its size and takes away a read-only attribute.
// Never ends the program: every failure is a false result.
bool ProbeTarget(TargetName& name, std::int32_t& size);

// Finds the file, completes its name, reads its stamp and decides level 3. Does not return when a
// checked file operation fails; a full name longer than Name ends the run as a failed open.
void InspectTarget(TargetFile& target);

}  // namespace run

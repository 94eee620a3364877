// What every DOS service of the virtual DOS machine goes through, for the sources that serve
// them (Dos.cpp, Files.cpp and Memory.cpp): the fault injected into the call and the critical
// errors of the disk it touches (Critical.cpp), the drive and the entry its name reaches
// (Names.cpp), and its line in the call log.
//
// Every service first counts its call and takes a fault injected into it: an injected error
// fails the call at once; an injected critical error is met on the drive the call works on and
// answered through INT 24h, and when the answer is ignore the call then goes on as it otherwise
// would. The order of the checks after that follows DOS: the access code, then a free handle,
// then the name, then the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/DosCalls.h"
#include "platform/virtual/State.h"

namespace vdos {

// The outcome of touching a drive's disk.
enum class Access {
  kGoOn,   // nothing in the way
  kFail,   // a critical error answered with fail: the call returns 83
  kEmpty,  // a not-ready drive, answered with ignore: a lookup goes on as if the disk held
           // nothing, a read as if its sectors had come in (see ReadHandleServed)
};

// An injected fault at the start of a call: the error to return, or 0 to go on.
std::uint16_t Injected(MachineState& s, Service service, std::uint8_t drive, std::uint8_t area,
                       bool writing);

// A drive that is not ready meets critical error 2 on every disk access.
Access TouchDisk(MachineState& s, Service service, std::uint8_t drive, std::uint8_t area);

// A write-protected drive meets critical error 0 on every change. With ignore the call goes on
// but the disk keeps what it holds (the write never reached it): kEmpty here means "skip the
// change".
Access ChangeDisk(MachineState& s, Service service, std::uint8_t drive);

// The drive a name works on, for a critical error injected before the name is looked at: its
// drive letter when it has one, else the current drive.
std::uint8_t DriveOfName(const MachineState& s, const char* name);

// Touches the disk of the name's drive and looks its entry up: 0 with `parent` and `node` set, or
// the error the call returns (83 after a critical error answered with fail; what an empty disk
// gives after one answered with ignore).
std::uint16_t ReachEntry(MachineState& s, Service service, const ParsedName& parsed,
                         std::shared_ptr<Node>& parent, std::shared_ptr<Node>& node,
                         bool missingOk = false);

// The file a name designates, as the call log names it.
std::string NameEntry(const char* name);

// The file a handle has open, as the call log names it ("" for none).
std::string HandleEntry(std::uint16_t handle);

// The attributes of the entry a name reaches, as they are now (0 for none).
std::uint16_t NameAttributes(const char* name);

// Notes the INT 21h call that a boundary call stands for, as the program asks for it: before it
// is served, so that the record holds the request whatever the call then meets. Of the request's
// registers it keeps those that the function's descriptor says its request carries.
inline void Asked(DosCall call) {
  namespace function = dos::function;
  const std::uint8_t carries = function::Carries(call.function, call.al);
  if ((carries & function::kCarriesBx) == 0) call.bx.reset();
  if ((carries & function::kCarriesCx) == 0) call.cx.reset();
  if ((carries & function::kCarriesDx) == 0) call.dx.reset();
  if ((carries & function::kCarriesName) == 0) call.name.reset();
  CurrentState().dosCalls.push_back(std::move(call));
}

// Notes one counted call in the call log once it has been served: its number, the file it
// worked on and, for an open, that file's attributes (both taken before the call, so that a
// close still names its file), the error it returned and whether a critical error was met on
// the way.
class Logged {
 public:
  Logged(Service service, std::string entry, std::uint16_t handle,
         std::uint16_t entryAttributes = 0)
      : service_(service),
        entry_(std::move(entry)),
        handle_(handle),
        entryAttributes_(entryAttributes),
        criticalsBefore_(CurrentState().criticalCalls.size()) {}

  std::uint16_t Returns(std::uint16_t error) { return Returns(error, handle_); }
  std::uint16_t Returns(std::uint16_t error, std::uint16_t handle) {
    MachineState& s = CurrentState();
    s.callLog.push_back(CallRecord{service_, s.calls[static_cast<std::size_t>(service_)], entry_,
                                   handle, error, s.criticalCalls.size() > criticalsBefore_,
                                   entryAttributes_});
    return error;
  }

 private:
  Service service_;
  std::string entry_;
  std::uint16_t handle_;
  std::uint16_t entryAttributes_;
  std::size_t criticalsBefore_;
};

}  // namespace vdos

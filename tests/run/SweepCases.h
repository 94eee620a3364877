// The cases of the fault sweep: the faults of one run in a setting of RunSettings.h, each a
// failed or critical call of one service, and the one-line description that names a case and
// replays it (run_fault_sweep --case=LINE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/virtual/Machine.h"
#include "tests/run/RunInvariants.h"
#include "tests/run/RunSettings.h"

namespace programtest {

using vdos::Service;

// The DOS errors each service can return: those DOS gives for the call, 15 for a name or a drive
// on no drive, and 83 for a critical error answered with fail.
inline std::vector<std::uint16_t> ErrorsOf(Service service) {
  switch (service) {
    case Service::kOpen:
      return {2, 3, 4, 5, 12, 15, 83};
    case Service::kCreate:
      return {3, 4, 5, 15, 83};
    case Service::kRead:
      return {5, 6, 25, 30, 83};
    case Service::kSeek:
      return {1, 6, 25};
    case Service::kClose:
      return {6, 83};
    case Service::kGetAttributes:
    case Service::kSetAttributes:
      return {1, 2, 3, 5, 15, 83};
    case Service::kGetStamp:
      return {1, 6};
    case Service::kCurrentDirectory:
      return {15};
  }
  return {};
}

inline constexpr std::uint8_t kLastCriticalCode = 12;

struct Fault {
  Service service = Service::kOpen;
  int call = 1;  // the call's number among the calls of its service
  bool critical = false;
  std::uint16_t value = 0;  // the DOS error, or the critical-error code
};

struct SweepCase {
  RunSetting setting;
  std::vector<Fault> faults;
  bool unreached = false;  // the fault lies past the calls of the clean run
};

// A setting of the list in another DOS version, named after it: "3.30/current".
inline RunSetting WithVersion(RunSetting setting, std::uint8_t major, std::uint8_t minor) {
  setting.major = major;
  setting.minor = minor;
  const std::string layout = setting.name.substr(setting.name.find('/'));
  setting.name = std::to_string(major) + "." + (minor == 0 ? "0" : std::to_string(minor)) + layout;
  return setting;
}

// "5.0/current read 2 critical 12 + close 4 error 6"
inline std::string Describe(const SweepCase& sweepCase) {
  std::string text = sweepCase.setting.name;
  for (std::size_t i = 0; i < sweepCase.faults.size(); ++i) {
    const Fault& fault = sweepCase.faults[i];
    text += i == 0 ? " " : " + ";
    text += std::string(ServiceName(fault.service)) + " " + std::to_string(fault.call) +
            (fault.critical ? " critical " : " error ") + std::to_string(fault.value);
  }
  return text;
}

// The case a line of Describe names; false for a line that names none. A setting of the list may
// be named in another DOS version ("3.30/current").
inline bool ParseCase(const std::string& line, SweepCase& sweepCase) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  sweepCase = SweepCase{};
  bool found = false;
  unsigned major = 0, minor = 0;
  char dot = 0, slash = 0;
  std::istringstream version(name);
  const bool versioned = static_cast<bool>(version >> major >> dot >> minor >> slash) &&
                         dot == '.' && slash == '/' && major < 256 && minor < 100;
  for (const RunSetting& setting : RunSettings()) {
    if (setting.name == name) {
      sweepCase.setting = setting, found = true;
      break;
    }
    const RunSetting other =
        WithVersion(setting, static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor));
    if (versioned && other.name == name) sweepCase.setting = other, found = true;
  }
  if (!found) return false;
  std::string word;
  while (in >> word) {
    if (!sweepCase.faults.empty()) {
      if (word != "+" || !(in >> word)) return false;
    }
    Fault fault;
    bool known = false;
    for (std::size_t s = 0; s < vdos::kServiceCount; ++s)
      if (word == kServiceNames[s]) fault.service = static_cast<Service>(s), known = true;
    std::string kind;
    long value = -1;
    if (!known || !(in >> fault.call >> kind >> value) || fault.call < 1 ||
        (kind != "error" && kind != "critical") || value < 0 || value > 255)
      return false;
    fault.critical = kind == "critical";
    fault.value = static_cast<std::uint16_t>(value);
    sweepCase.faults.push_back(fault);
  }
  return true;
}

}  // namespace programtest

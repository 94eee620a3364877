// One INT 21h call as the program asked for it: the function, AL and the registers that carry the
// request. The virtual machine keeps one record per boundary call (Machine::DosCalls) and the
// DOSBox runner one per INT 21h call that the real-mode program makes (tools/dosrun/Runner.S,
// read by dosrun::ReadResult), in the same form, so that the two runs of a scenario can be
// compared call by call.
//
// Which registers a function's request carries is its descriptor in platform/DosCalls.h, the
// table that the runner's is generated from; the name is the NUL-terminated string at DS:DX,
// without its NUL.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace vdos {

struct DosCall {
  std::uint8_t function = 0;  // AH
  std::uint8_t al = 0;
  std::optional<std::uint16_t> bx = std::nullopt;
  std::optional<std::uint16_t> cx = std::nullopt;
  std::optional<std::uint16_t> dx = std::nullopt;
  std::optional<std::string> name = std::nullopt;
  bool operator==(const DosCall&) const = default;
};

// The call as one line: "AX=3D02 C:\R01\PELTIMOR.EXE", "AX=3F00 BX=0005 CX=F000".
inline std::string Describe(const DosCall& call) {
  char text[16];
  std::snprintf(text, sizeof text, "AX=%02X%02X", call.function, call.al);
  std::string line = text;
  const auto word = [&](const char* label, const std::optional<std::uint16_t>& value) {
    if (!value) return;
    std::snprintf(text, sizeof text, " %s=%04X", label, *value);
    line += text;
  };
  word("BX", call.bx);
  word("CX", call.cx);
  word("DX", call.dx);
  if (call.name) line += " \"" + *call.name + "\"";
  return line;
}

}  // namespace vdos

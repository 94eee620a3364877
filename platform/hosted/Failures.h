// What a hosted run says of its own failures, beside the report, on the standard error: a
// folder that the run needs and cannot name, and a report that cannot be written. Each backend
// writes the line in its own way and ends the run with runtime::kFileAccessExit, the exit code of
// a failed file access.
#pragma once

#include <string>
#include <string_view>

#include "platform/ExitCodes.h"

namespace hosted {

// The line, without its line end: the program's name and the text.
inline std::string FailureLine(std::string_view text) {
  return "VARNHOLT.EXE: " + std::string(text);
}

// A folder of the run ("the current folder", "the program's folder") whose name, in the DOS form
// `name` the run would see, has placeholders that do not lead back to it.
inline std::string FolderWithoutDosName(std::string_view which, std::string_view name) {
  return FailureLine(std::string(which) +
                     " has no DOS name that leads back to it: " + std::string(name));
}

// The report that could not be written, with the host's reason.
inline std::string ReportNotWritten(std::string_view reason) {
  return FailureLine("cannot write the report: " + std::string(reason));
}

}  // namespace hosted

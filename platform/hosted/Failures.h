// What a hosted run says of its own failures, beside the report, on the standard error: a
// folder that the run needs and cannot name, and a report that cannot be written. Each backend
// writes the line in its own way and ends the run with runtime::kFileAccessExit, the exit code of
// a failed file access.
#pragma once

#include <string_view>

#include "platform/ExitCodes.h"
#include "platform/hosted/Text.h"

namespace hosted {

// A failure line: room for a host path and the words around it.
using FailureText = FixedText<kLongestPath + 160>;

// The line, without its line end: the program's name and the text.
inline void FailureLine(Text& line, std::string_view text) {
  line.Assign("VARNHOLT.EXE: ");
  line.Append(text);
}

// A folder of the run ("the current folder", "the program's folder") whose DOS form has
// placeholders that do not lead back to it; `name` is the folder's name as the host gives it.
inline void FolderWithoutDosName(Text& line, std::string_view which, std::string_view name) {
  FailureLine(line, which);
  line.Append(" has no DOS name that leads back to it: ");
  line.Append(name);
}

// The report that could not be written, with the host's reason.
inline void ReportNotWritten(Text& line, std::string_view reason) {
  FailureLine(line, "cannot write the report: ");
  line.Append(reason);
}

}  // namespace hosted

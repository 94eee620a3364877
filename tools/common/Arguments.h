// The command line of the build tools: operands only, in a fixed number or range.
#pragma once

namespace toolargs {

// Checks the command line of a tool that takes exactly `operands` operands and no options.
// "--help" or "-h" prints the usage line and `about` (what the tool does and what its operands
// are, one line each) on the standard output and gives exit code 0; any other
// argument that starts with '-' and no digit (also "-" alone), or another number of operands,
// prints the usage line on the standard error and gives exit code 2, and the tool does nothing.
// A negative number is an operand, so that the master tool can say what is wrong with it.
// Returns -1 when the tool goes on, else the exit code to end with. A name that starts with '-'
// is given as "./-name".
int Check(int argc, char** argv, int operands, const char* tool, const char* usage,
          const char* about);

// The same for a tool whose last operands may be left out: from `fewest` to `most` operands.
int Check(int argc, char** argv, int fewest, int most, const char* tool, const char* usage,
          const char* about);

}  // namespace toolargs

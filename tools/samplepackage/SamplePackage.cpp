// varnholt-sample-package: writes the sample package into a folder.
//
//   varnholt-sample-package OUTPUT_DIR
//
// The sample package is synthetic and the same bytes on every run: PELTIMOR.EXE and GRANDEL.EXE of
// a few kilobytes, HOSKVIRE.EXE a little over TailStart bytes with the personalisation block in
// its window, and the user's guide QUOBRAND.TXT. Each program file is a small executable header of
// ours followed by bytes from a fixed-seed generator. A file that already holds the right bytes is
// not rewritten, so the mastered constants are not rebuilt for nothing.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "run/PackageLayout.h"
#include "tools/common/Arguments.h"
#include "tools/common/Files.h"
#include "tools/common/XorShift.h"

namespace {

using toolfiles::Bytes;

constexpr const char* kTool = "varnholt-sample-package";
constexpr std::size_t kWindowLength = run::TailStart - run::HeadLength;  // 463

void PutWord(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutText(Bytes& bytes, std::size_t offset, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// A program file of `size` bytes: a two-paragraph executable header whose page counts match the
// size, a line naming the file, and pseudo-random bytes to the end.
Bytes ProgramFile(std::size_t size, std::uint32_t seed, std::string_view title) {
  Bytes bytes(size);
  toolfiles::XorShift scramble(seed);
  for (auto& byte : bytes) byte = scramble.NextByte();
  for (std::size_t i = 0; i < 32; ++i) bytes[i] = 0;
  PutText(bytes, 0, "MZ");
  PutWord(bytes, 2, static_cast<std::uint16_t>(size % 512));          // bytes in the last page
  PutWord(bytes, 4, static_cast<std::uint16_t>((size + 511) / 512));  // pages
  PutWord(bytes, 8, 2);                                               // header paragraphs
  PutWord(bytes, 10, 0x0100);                                         // least extra paragraphs
  PutWord(bytes, 12, 0xFFFF);                                         // most extra paragraphs
  PutWord(bytes, 16, 0x0400);                                         // initial stack pointer
  PutWord(bytes, 24, 0x001C);                                         // relocation table
  PutText(bytes, 32, title);
  return bytes;
}

// One field of the personalisation block: a label and a value padded with spaces to its width.
std::string Field(std::string_view label, std::string_view value, std::size_t width) {
  std::string field(label);
  field += value;
  field.resize(label.size() + width, ' ');
  return field + "\r\n";
}

// The 463 bytes of the window: the registration that an installer may rewrite, NUL-padded.
Bytes PersonalisationBlock() {
  std::string text = "TAMBERLIN PACKAGE 3.1 REGISTRATION\r\n";
  text += Field("Registered to: ", "Sample User", 40);
  text += Field("Company: ", "Tamberlin Software (sample copy)", 40);
  text += Field("Serial: ", "TP31-0000-0000-0001", 24);
  text += "\x1A";
  Bytes block(kWindowLength, 0);
  for (std::size_t i = 0; i < text.size() && i < block.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(text[i]);
  }
  return block;
}

// The user's guide, in DOS text form (CR LF line ends).
std::string Guide() {
  static constexpr std::string_view kLines[] = {
      "Tamberlin Package, Version 3.1",
      "User's Guide: checking the package files with VARNHOLT.EXE",
      "",
      "VARNHOLT.EXE checks that the program files of the Tamberlin Package are",
      "the ones that left the distribution diskette. Start it from the DOS prompt;",
      "it takes no arguments. It looks for each file in the current directory,",
      "then in its own directory, then along PATH.",
      "",
      "What it checks",
      "",
      "  First its own file, VARNHOLT.EXE: it must be found, have its original",
      "  size and carry a valid time stamp. If not, it says so and stops.",
      "",
      "  Then PELTIMOR.EXE, GRANDEL.EXE and HOSKVIRE.EXE, each at three levels:",
      "    Level 1  the size of the file;",
      "    Level 2  a checksum of the file's contents (in HOSKVIRE.EXE the",
      "             registration block that the installer writes is left out,",
      "             so your name and serial number never make it fail);",
      "    Level 3  the seconds of the file's time stamp, which must lie between",
      "             0 and 59. Copying a file or changing its date and time keeps",
      "             that true; only a stamp whose seconds read 60 or more fails.",
      "  A check mark means that the level passed, an X that it failed. A file",
      "  that is missing or fails a level is reported with a short tone.",
      "",
      "Exit codes",
      "",
      "  0  the three program files were checked; the report shows the results.",
      "  1  VARNHOLT.EXE itself was not found or has been changed; nothing else",
      "     was checked.",
      "  5  a file could not be read; the report names the DOS error.",
      "  8  there was not enough memory to read the files.",
      "",
      "What to do when it refuses",
      "",
      "  If VARNHOLT.EXE reports that it appears to have received unauthorized",
      "  modifications, or a program file fails a level, copy that file again",
      "  from the original distribution diskette and run VARNHOLT.EXE once more.",
      "  If a file is not found, copy it from the diskette into the directory of",
      "  the package. If a file cannot be read (exit code 5), check the disk and",
      "  the drive, then restore the file from the diskette as well.",
      "",
      "Tamberlin Software",
  };
  std::string text;
  for (const auto line : kLines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int end = toolargs::Check(argc, argv, 1, kTool, "OUTPUT_DIR"); end >= 0) return end;
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot create %s\n", kTool, folder.string().c_str());
    return 1;
  }

  Bytes third = ProgramFile(run::TailStart + 3301, 0x484F534Bu,
                            "Tamberlin Package 3.1 - HOSKVIRE (synthetic sample)\r\n");
  const Bytes block = PersonalisationBlock();
  for (std::size_t i = 0; i < block.size(); ++i) third[run::HeadLength + i] = block[i];

  const std::string guide = Guide();
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {
      {run::kTargets[0].name,
       ProgramFile(5389, 0x50454C54u, "Tamberlin Package 3.1 - PELTIMOR (synthetic sample)\r\n")},
      {run::kTargets[1].name,
       ProgramFile(7717, 0x4752414Eu, "Tamberlin Package 3.1 - GRANDEL (synthetic sample)\r\n")},
      {run::kTargets[2].name, third},
      {"QUOBRAND.TXT", Bytes(guide.begin(), guide.end())},
  };
  for (const auto& file : files) {
    if (!toolfiles::WriteIfChanged(folder / file.name, file.bytes)) {
      std::fprintf(stderr, "%s: cannot write %s\n", kTool, (folder / file.name).string().c_str());
      return 1;
    }
  }
  return 0;
}

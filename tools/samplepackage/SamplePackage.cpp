// varnholt-sample-package: writes the sample package into a folder.
//
//   varnholt-sample-package OUTPUT_DIR
//
// The sample package is synthetic and the same bytes on every run: a file of the target table
// (run/PackageLayout.h) covered whole is a few kilobytes, the file around the window a little
// over TailStart bytes with the personalisation block in its window, and the user's guide is the
// layout's. Each program file is a small executable header of ours followed by bytes from a
// generator seeded with its name. A file that already holds the right bytes is
// not rewritten, so the mastered constants are not rebuilt for nothing.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/ExitCodes.h"
#include "run/PackageLayout.h"
#include "tools/common/Arguments.h"
#include "tools/common/Files.h"
#include "tools/common/LayoutNames.h"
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

// The generator's seed of a program file: the first four characters of its name, big-endian.
std::uint32_t SeedOf(std::string_view name) {
  std::uint32_t seed = 0;
  for (std::size_t i = 0; i < 4; ++i)
    seed = seed << 8 | (i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  return seed;
}

// The size of the `index`-th file covered whole (from 0, in table order): a few kilobytes, each a
// different size, all at least 1024 bytes and below the largest whole file that mastering takes.
std::size_t WholeFileSize(int index) {
  constexpr std::size_t kLeast = 1024;
  constexpr std::size_t kRange = run::kLargestWholeFile - kLeast;
  return kLeast + (4365 + 2328 * static_cast<std::size_t>(index)) % kRange;
}

// How far the file around the window reaches past TailStart.
constexpr std::size_t kWindowedTailLength = 3301;
static_assert(kWindowedTailLength <= run::kSmallestWorkBuffer, "within what mastering takes");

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

// The guide's lines are at most this wide.
constexpr std::size_t kGuideWidth = 75;

// Words as lines of at most kGuideWidth columns: the first line after `first`, the others after
// `indent` (as wide as `first`).
void AddWrapped(std::string& text, std::string_view first, std::string_view indent,
                std::string_view words) {
  std::string line(first);
  while (!words.empty()) {
    const std::size_t gap = words.find(' ');
    const std::string_view word = words.substr(0, gap);
    words = gap == std::string_view::npos ? std::string_view() : words.substr(gap + 1);
    if (line.size() > indent.size() && line.size() + 1 + word.size() > kGuideWidth) {
      text += line + "\r\n";
      line = indent;
    }
    if (line.size() > indent.size()) line += ' ';
    line += word;
  }
  text += line + "\r\n";
}

// The user's guide, in DOS text form (CR LF line ends), with the names of the package layout and
// the program's exit codes.
std::string Guide() {
  const std::string own = run::kOwnName;
  const std::string windowed = run::kTargets[run::kWindowedTarget].name;
  const auto code = [](std::uint8_t value) { return "  " + std::to_string(value) + "  "; };
  std::string text;
  const auto line = [&text](std::string_view words) {
    text += words;
    text += "\r\n";
  };
  line("Tamberlin Package, Version 3.1");
  line("User's Guide: checking the package files with " + own);
  line("");
  AddWrapped(text, "", "",
             own +
                 " checks that the program files of the Tamberlin Package are the ones that "
                 "left the distribution diskette. Start it from the DOS prompt; it takes no "
                 "arguments. It looks for each file in the current directory, then in its own "
                 "directory, then along PATH.");
  line("");
  line("What it checks");
  line("");
  AddWrapped(text, "  ", "  ",
             "First its own file, " + own +
                 ": it must be found, have its original size and carry a valid time stamp. If "
                 "not, it says so and stops.");
  line("");
  AddWrapped(text, "  ", "  ",
             "Then " + toollayout::SiblingNamesInWords() + ", each at three levels:");
  line("    Level 1  the size of the file;");
  AddWrapped(text, "    Level 2  ", "             ",
             "a checksum of the file's contents (in " + windowed +
                 " the registration block that the installer writes is left out, so your name "
                 "and serial number never make it fail);");
  line("    Level 3  the seconds of the file's time stamp, which must lie between");
  line("             0 and 59. Copying a file or changing its date and time keeps");
  line("             that true; only a stamp whose seconds read 60 or more fails.");
  line("  A check mark means that the level passed, an X that it failed. A file");
  line("  that is missing or fails a level is reported with a short tone.");
  line("");
  line("Exit codes");
  line("");
  line(code(runtime::kVerifiedExit) +
       "the program files were checked; the report shows the results.");
  AddWrapped(text, code(runtime::kRefusedExit), "     ",
             own + " itself was not found or has been changed; nothing else was checked.");
  AddWrapped(text, code(runtime::kOldProcessorExit), "     ",
             "the PC's processor is older than an 80386 (an 8086, 8088, 80186 or 80286), "
             "which " +
                 own + " needs; nothing was checked.");
  AddWrapped(text, code(runtime::kFileAccessExit), "     ",
             "a file could not be read; the report names the DOS error. The Linux and Windows "
             "programs also end with it, with one line on the standard error instead of a "
             "report, when a folder they need has no DOS name or their report could not be "
             "written.");
  line(code(runtime::kNotEnoughMemoryExit) + "there was not enough memory to read the files.");
  line("");
  line("What to do when it refuses");
  line("");
  AddWrapped(
      text, "  ", "  ",
      "If " + own +
          " reports that it appears to have received unauthorized modifications, or a "
          "program file fails a level, copy that file again from the original "
          "distribution diskette and run " +
          own +
          " once more. If a file is not found, copy it from the diskette into the "
          "directory of the package; a file that is there but cannot be used (one you "
          "may not read, a directory of that name, or on Windows a file that another "
          "program holds open) is reported as not found too. If a file cannot be read (exit code " +
          std::to_string(runtime::kFileAccessExit) +
          "), check the disk and the drive, then restore the file from the diskette as "
          "well.");
  line("");
  line("Tamberlin Software");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int end = toolargs::Check(
          argc, argv, 1, kTool, "OUTPUT_DIR",
          "Writes the synthetic sample package, its program files and the user's guide, into\n"
          "OUTPUT_DIR (made when it is not there), the same bytes on every run; a file that\n"
          "already holds them is left as it is.\n"
          "  OUTPUT_DIR  the folder to write the package into");
      end >= 0)
    return end;
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot create %s\n", kTool, folder.string().c_str());
    return 1;
  }

  struct File {
    std::string name;
    Bytes bytes;
  };
  std::vector<File> files;
  int wholeFiles = 0;
  for (const run::Target& target : run::kTargets) {
    const std::string name = target.name;
    const std::string title =
        "Tamberlin Package 3.1 - " + name.substr(0, name.find('.')) + " (synthetic sample)\r\n";
    if (target.coverage == run::Coverage::kWholeFile) {
      files.push_back({name, ProgramFile(WholeFileSize(wholeFiles++), SeedOf(name), title)});
      continue;
    }
    Bytes windowed = ProgramFile(run::TailStart + kWindowedTailLength, SeedOf(name), title);
    const Bytes block = PersonalisationBlock();
    for (std::size_t i = 0; i < block.size(); ++i) windowed[run::HeadLength + i] = block[i];
    files.push_back({name, windowed});
  }
  const std::string guide = Guide();
  files.push_back({run::kGuideName, Bytes(guide.begin(), guide.end())});
  for (const auto& file : files) {
    if (!toolfiles::WriteIfChanged(folder / file.name, file.bytes)) {
      std::fprintf(stderr, "%s: cannot write %s\n", kTool, (folder / file.name).string().c_str());
      return 1;
    }
  }
  return 0;
}

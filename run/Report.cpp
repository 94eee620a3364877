#include "run/Report.h"

#include "platform/Console.h"

namespace run {

namespace {

constexpr std::uint8_t kLabel = console::kGreenOnBlack;
constexpr std::uint8_t kValue = console::kYellowOnBlack;

char Mark(bool passed) {
  return passed ? console::kCheckMark : 'X';
}

void LevelRow(const ShortString<15>& label, char mark) {
  console::SetAttribute(kLabel);
  console::Write(label);
  console::SetAttribute(kValue);
  console::WriteChar(mark);
  console::EndLine();
}

void VerdictRow(const ShortString<64>& verdict) {
  console::SetAttribute(kValue);
  console::Write(verdict);
  console::EndLine();
}

}  // namespace

void AlertTone() {
  console::ToneOn(AlertFrequency);
  console::Delay(AlertDuration);
  console::ToneOff();
}

void ReportTarget(TargetFile target) {
  console::EndLine();  // the block's empty row, in whatever attribute is in force
  const char marks[3] = {Mark(target.SizeOk), Mark(target.CrcOk), Mark(target.StampOk)};

  console::SetAttribute(kLabel);
  console::Write("Verification for:  ");
  console::SetAttribute(kValue);
  console::Write(target.Name);
  console::EndLine();

  if (!target.Found) {
    VerdictRow("     File not found!");
    AlertTone();
    return;
  }

  LevelRow("     Level 1:  ", marks[0]);
  LevelRow("     Level 2:  ", marks[1]);
  LevelRow("     Level 3:  ", marks[2]);

  if (target.SizeOk && target.CrcOk && target.StampOk) {
    VerdictRow("     File integrity verified.");
    return;
  }
  VerdictRow("     * File appears to have received unauthorized modifications.");
  AlertTone();
}

}  // namespace run

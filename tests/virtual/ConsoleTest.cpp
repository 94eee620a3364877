// The console kit on the virtual DOS machine: the screen, the cursor, the bell, the speaker and
// the ordered log.
#include <string>
#include <vector>

#include "platform/Console.h"
#include "tests/support/VirtualDosTest.h"

namespace vdos {
namespace {

// Drives the console calls against the virtual machine and checks what they leave on the screen,
// at the cursor, on the speaker and in the event log. SetUp calls console::Start before each test,
// so a test begins with a started console, then places the cursor or fills the screen through
// machine and acts through console. Expectations are read back from machine. Rows and columns
// count from 1, while strings and vectors taken from a row count from 0, so column n is index n -
// 1.
class VirtualConsoleTest : public VirtualDosTest {
 protected:
  void SetUp() override { console::Start(); }
};

TEST_F(VirtualConsoleTest, StartTakesTheAttributeUnderTheCursorWithoutBlink) {
  // Left is the attribute found under the cursor, right the one Start must take. Bit 7, the blink
  // bit, is dropped: 0x9E & 0x7F is 0x1E, and 0x80 becomes 0x00.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {0x07, 0x07}, {0x9E, 0x1E}, {0x80, 0x00}, {0x4F, 0x4F}};
  for (const auto& [under, expected] : cases) {
    machine.FillScreen(' ', 0x07);
    machine.SetCell(12, 40, Cell{'x', under});
    machine.SetCursor(12, 40);
    // SetUp already ran Start on another screen, so it must run again once the cell and the cursor
    // are in place.
    console::Start();
    EXPECT_EQ(machine.CurrentAttribute(), expected) << int(under);
    console::Write("A");
    EXPECT_EQ(machine.CellAt(12, 40), (Cell{'A', expected}));
  }
}

TEST_F(VirtualConsoleTest, WritingWrapsAfterColumnEighty) {
  console::SetAttribute(console::kYellowOnBlack);
  machine.SetCursor(3, 75);
  console::Write("ABCDEFGHIJ");
  // Index 74 is column 75. Six characters fill columns 75 to 80 and the other four go to columns 1
  // to 4 of row 4, which leaves the cursor in column 5.
  EXPECT_EQ(machine.RowText(3, true).substr(74), "ABCDEF");
  EXPECT_EQ(Row(4), "GHIJ");
  EXPECT_EQ(machine.Cursor(), (Position{4, 5}));
  EXPECT_EQ(machine.RowAttributes(4)[3], console::kYellowOnBlack);
  // The fifth cell of the row was not written, so it keeps the attribute it had before.
  EXPECT_EQ(machine.RowAttributes(4)[4], 0x07);

  machine.SetCursor(6, 1);
  // Exactly 80 characters fill the row, and the cursor moves to the next row at once instead of
  // waiting for an 81st.
  console::Write(std::string(80, '-').c_str(), 80);
  EXPECT_EQ(machine.Cursor(), (Position{7, 1}));
  EXPECT_EQ(Row(7), "");
}

TEST_F(VirtualConsoleTest, BottomRowScrollsUpWithABlankRowInTheCurrentAttribute) {
  for (int row = 1; row <= kScreenRows; ++row)
    machine.SetRowText(row, "row " + std::to_string(row), 0x17);
  console::SetAttribute(console::kGreenOnBlack);
  machine.SetCursor(25, 7);
  console::EndLine();
  EXPECT_EQ(Row(1), "row 2");
  EXPECT_EQ(Row(24), "row 25");
  EXPECT_EQ(Row(25), "");
  // The new row is blank in attribute 2, green on black, and not in the 0x17 of the rows that
  // moved up.
  EXPECT_EQ(machine.RowAttributes(25), std::vector<std::uint8_t>(kScreenColumns, 2));
  EXPECT_EQ(machine.Cursor(), (Position{25, 1}));

  // Wrapping on the bottom row scrolls too.
  machine.SetCursor(25, 80);
  // The x lands in column 80 and the wrap scrolls a second time, so the x is now on row 24, the y
  // on row 25, and "row 3" has reached the top.
  console::Write("xy");
  EXPECT_EQ(machine.RowText(24, true)[79], 'x');
  EXPECT_EQ(Row(25), "y");
  EXPECT_EQ(Row(1), "row 3");
}

TEST_F(VirtualConsoleTest, BellTakesNoColumn) {
  machine.SetCursor(4, 10);
  console::Write("A\aB");
  console::WriteChar(console::kBell);
  console::WriteChar(console::kCheckMark);
  EXPECT_EQ(machine.RowText(4).substr(9), "AB\xFB");
  EXPECT_EQ(machine.Cursor(), (Position{4, 13}));
  const std::vector<ConsoleEvent>& log = machine.ConsoleLog();
  // The bell splits the text around it, giving A, bell, B, bell and check mark. A bell is logged
  // at the column where the cursor stood, 11 after the A and 12 after the B.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].kind, ConsoleEvent::Kind::kText);
  EXPECT_EQ(log[0].text, "A");
  EXPECT_EQ(log[1].kind, ConsoleEvent::Kind::kBell);
  EXPECT_EQ(log[1].column, 11);
  EXPECT_EQ(log[2].text, "B");
  EXPECT_EQ(log[2].column, 11);
  EXPECT_EQ(log[3].kind, ConsoleEvent::Kind::kBell);
  EXPECT_EQ(log[3].column, 12);
  EXPECT_EQ(log[4].text, "\xFB");
}

TEST_F(VirtualConsoleTest, ClearScreenBlanksInTheCurrentAttribute) {
  machine.FillScreen('#', 0x70);
  machine.SetCursor(20, 20);
  console::SetAttribute(console::kGreenOnBlack);
  console::ClearScreen();
  for (int row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(machine.RowText(row, true), std::string(kScreenColumns, ' ')) << row;
    EXPECT_EQ(machine.RowAttributes(row), std::vector<std::uint8_t>(kScreenColumns, 2)) << row;
  }
  EXPECT_EQ(machine.Cursor(), (Position{1, 1}));
}

TEST_F(VirtualConsoleTest, ToneAndDelayAreLoggedInOrderAfterTheirRow) {
  machine.SetCursor(5, 1);
  console::SetAttribute(console::kYellowOnBlack);
  console::Write("Name");
  console::EndLine();
  console::ToneOn(1175);
  EXPECT_EQ(machine.SpeakerFrequency(), 1175);
  console::ToneOn(18);
  EXPECT_EQ(machine.SpeakerFrequency(), 1175) << "18 Hz leaves the speaker as it was";
  console::Delay(65);
  console::ToneOff();
  EXPECT_EQ(machine.SpeakerFrequency(), 0);
  console::ToneOn(10);
  EXPECT_EQ(machine.SpeakerFrequency(), 0);
  console::ToneOn(19);
  EXPECT_EQ(machine.SpeakerFrequency(), 19);
  // A delay of zero adds nothing to the total of 65 but still gets its own log entry, the last one
  // expected below.
  console::Delay(0);
  EXPECT_EQ(machine.DelayedMilliseconds(), 65u);

  using K = ConsoleEvent::Kind;
  // Each pair is the kind and the row. EndLine is logged on row 5, where it was called, and what
  // follows on row 6. The tones of 18 and 10 are logged although they leave the speaker alone.
  const std::vector<std::pair<K, int>> expected = {
      {K::kText, 5},    {K::kEndLine, 5}, {K::kToneOn, 6}, {K::kToneOn, 6}, {K::kDelay, 6},
      {K::kToneOff, 6}, {K::kToneOn, 6},  {K::kToneOn, 6}, {K::kDelay, 6}};
  const std::vector<ConsoleEvent>& log = machine.ConsoleLog();
  ASSERT_EQ(log.size(), expected.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].kind, expected[i].first) << i;
    EXPECT_EQ(log[i].row, expected[i].second) << i;
  }
  EXPECT_EQ(log[0].text, "Name");
  EXPECT_EQ(log[0].attribute, console::kYellowOnBlack);
  EXPECT_EQ(log[2].value, 1175);
  EXPECT_EQ(log[3].value, 18);
  EXPECT_EQ(log[4].value, 65);
}

}  // namespace
}  // namespace vdos

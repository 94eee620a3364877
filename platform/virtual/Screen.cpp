// The virtual DOS machine's test-side API of the screen and the console.
#include <stdexcept>

#include "platform/virtual/Machine.h"
#include "platform/virtual/State.h"

namespace vdos {

namespace {

void CheckCell(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns)
    throw std::out_of_range("rows are 1 to 25, columns 1 to 80");
}

}  // namespace

void Machine::FillScreen(char character, std::uint8_t attribute) {
  for (auto& row : state_->screen.cells) row.fill(Cell{character, attribute});
}

void Machine::SetRowText(int row, std::string_view text) {
  CheckCell(row, 1);
  for (std::size_t i = 0; i < text.size() && i < kScreenColumns; ++i)
    state_->screen.cells[row - 1][i].character = text[i];
}

void Machine::SetRowText(int row, std::string_view text, std::uint8_t attribute) {
  CheckCell(row, 1);
  for (std::size_t i = 0; i < text.size() && i < kScreenColumns; ++i)
    state_->screen.cells[row - 1][i] = Cell{text[i], attribute};
}

void Machine::SetCell(int row, int column, Cell cell) {
  CheckCell(row, column);
  state_->screen.cells[row - 1][column - 1] = cell;
}

void Machine::SetCursor(int row, int column) {
  CheckCell(row, column);
  state_->screen.row = row - 1;
  state_->screen.column = column - 1;
}

std::string Machine::RowText(int row, bool keepTrailingBlanks) const {
  CheckCell(row, 1);
  std::string text;
  for (const Cell& cell : state_->screen.cells[row - 1]) text.push_back(cell.character);
  if (!keepTrailingBlanks) {
    std::size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
  }
  return text;
}

std::vector<std::uint8_t> Machine::RowAttributes(int row) const {
  CheckCell(row, 1);
  std::vector<std::uint8_t> attributes;
  for (const Cell& cell : state_->screen.cells[row - 1]) attributes.push_back(cell.attribute);
  return attributes;
}

Cell Machine::CellAt(int row, int column) const {
  CheckCell(row, column);
  return state_->screen.cells[row - 1][column - 1];
}

Position Machine::Cursor() const {
  return Position{state_->screen.row + 1, state_->screen.column + 1};
}

std::uint8_t Machine::CurrentAttribute() const {
  return state_->screen.attribute;
}
bool Machine::KitStarted() const {
  return state_->screen.kitStarted;
}
std::uint16_t Machine::SpeakerFrequency() const {
  return state_->screen.speaker;
}
std::uint32_t Machine::DelayedMilliseconds() const {
  return state_->screen.delayed;
}
const std::vector<ConsoleEvent>& Machine::ConsoleLog() const {
  return state_->screen.log;
}
void Machine::ClearConsoleLog() {
  state_->screen.log.clear();
}

// Running program code.

int RunProgram(const std::function<void()>& program) {
  try {
    program();
  } catch (const ProgramEnded& ended) {
    return ended.code;
  }
  return kReturnedWithoutExit;
}

}  // namespace vdos

// Attributes, opens, reads, seeks, stamps and the heap of the host backend, on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <vector>

#include "PosixTestSupport.h"
#include "platform/Backend.h"
#include "platform/Dos.h"
#include "platform/posix/Mapping.h"

namespace {

using posixtest::TempTree;

class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Directory("Dir");
    tree.Directory(".Secret");
    tree.Directory("Locked", 0555);
    tree.File("Plain.exe", "0123456789");
    tree.File("Fixed.exe", "ro", 0444);
    tree.File(".hidden", "h");
    tree.File("OtherRead.exe", "x", 0244);  // owner may write, nobody else: not read-only
    ASSERT_EQ(::mkfifo(tree.Path("Pipe").c_str(), 0644), 0);
  }
  std::string Dos(const char* relative) const { return tree.Dos(relative); }
  TempTree tree;
};

TEST_F(PosixFiles, AttributesFollowTheHostEntry) {
  struct Case {
    const char* name;
    std::uint16_t error;
    std::uint16_t attributes;
  };
  const Case cases[] = {
      {"Dir", 0, dos::kDirectory},
      {".Secret", 0, dos::kDirectory | dos::kHidden},
      {"Locked", 0, dos::kDirectory | dos::kReadOnly},
      {"Plain.exe", 0, dos::kArchive},
      {"Fixed.exe", 0, dos::kArchive | dos::kReadOnly},  // as root too: the owner's bit counts
      {".hidden", 0, dos::kArchive | dos::kHidden},
      {"OtherRead.exe", 0, dos::kArchive},
      {"Pipe", dos::kAccessDenied, 0},  // not a file
  };
  for (const Case& c : cases) {
    std::uint16_t attributes = 0xFFFF;
    EXPECT_EQ(dos::GetAttributes(Dos(c.name).c_str(), attributes), c.error) << c.name;
    EXPECT_EQ(attributes, c.attributes) << c.name;
  }
  std::uint16_t root = 0;
  EXPECT_EQ(dos::GetAttributes("C:\\", root), 0);
  EXPECT_EQ(root, dos::kDirectory);
}

TEST_F(PosixFiles, SocketIsNoFile) {
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = tree.Path("Sock");
  if (path.size() >= sizeof address.sun_path) GTEST_SKIP() << "temporary path too long";
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::uint16_t attributes = 0xFFFF;
  std::uint16_t handle = 0;
  EXPECT_EQ(dos::GetAttributes(Dos("Sock").c_str(), attributes), dos::kAccessDenied);
  EXPECT_EQ(attributes, 0);
  EXPECT_EQ(dos::OpenHandle(Dos("Sock").c_str(), 0, handle), dos::kAccessDenied);
  ::close(sock);
}

// AX=4301h changes the run's view of a file, never its host mode: later queries and opens of the
// file under any of its names (a symbolic link's too) see the change, until the next run starts.
TEST_F(PosixFiles, SetAttributesChangesTheRunsViewAndNoHostMode) {
  ASSERT_EQ(::symlink(tree.Path("Fixed.exe").c_str(), tree.Path("Link.exe").c_str()), 0);
  auto modeOf = [this](const char* relative) {
    struct stat info;
    EXPECT_EQ(::stat(tree.Path(relative).c_str(), &info), 0);
    return info.st_mode & 07777;
  };
  auto attributesOf = [this](const char* relative) {
    std::uint16_t attributes = 0xFFFF;
    EXPECT_EQ(dos::GetAttributes(Dos(relative).c_str(), attributes), 0);
    return attributes;
  };
  auto opensReadWrite = [this](const char* relative) {
    std::uint16_t handle = 0;
    std::uint16_t error = dos::OpenHandle(Dos(relative).c_str(), 2, handle);
    if (error == 0) dos::CloseHandle(handle);
    return error;
  };
  backend::RuntimeStarting();

  EXPECT_EQ(dos::SetAttributes(Dos("LINK.EXE").c_str(), dos::kArchive), 0);
  EXPECT_EQ(attributesOf("Fixed.exe"), dos::kArchive);
  EXPECT_EQ(opensReadWrite("Fixed.exe"), 0);
  EXPECT_EQ(modeOf("Fixed.exe"), 0444u);

  EXPECT_EQ(dos::SetAttributes(Dos("Plain.exe").c_str(), dos::kReadOnly | dos::kArchive), 0);
  EXPECT_EQ(attributesOf("Plain.exe"), dos::kReadOnly | dos::kArchive);
  EXPECT_EQ(opensReadWrite("Plain.exe"), dos::kAccessDenied);
  EXPECT_EQ(modeOf("Plain.exe"), 0644u);

  EXPECT_EQ(dos::SetAttributes(Dos("Dir").c_str(), dos::kHidden), 0);
  EXPECT_EQ(attributesOf("Dir"), dos::kDirectory | dos::kHidden);

  EXPECT_EQ(dos::SetAttributes(Dos("Dir").c_str(), dos::kDirectory), dos::kAccessDenied);
  EXPECT_EQ(dos::SetAttributes(Dos("Missing.exe").c_str(), dos::kArchive), dos::kFileNotFound);
  EXPECT_EQ(dos::SetAttributes(Dos("Pipe").c_str(), dos::kArchive), dos::kAccessDenied);

  backend::RuntimeStarting();  // the next run sees the host's attributes again
  EXPECT_EQ(attributesOf("Fixed.exe"), dos::kArchive | dos::kReadOnly);
  EXPECT_EQ(opensReadWrite("Fixed.exe"), dos::kAccessDenied);
  EXPECT_EQ(attributesOf("Plain.exe"), dos::kArchive);
}

TEST_F(PosixFiles, OpenRefusesWhatDosWouldRefuse) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::uint16_t error;
  };
  const Case cases[] = {
      {"Plain.exe", 0, 0},
      {"Plain.exe", 2, 0},
      {"Fixed.exe", 0, 0},
      {"Fixed.exe", 1, dos::kAccessDenied},
      {"Fixed.exe", 2, dos::kAccessDenied},
      {"Plain.exe", 3, dos::kInvalidAccessCode},
      {"Dir", 0, dos::kAccessDenied},
      {"Missing.exe", 0, dos::kFileNotFound},
      {"Missing\\Plain.exe", 0, dos::kPathNotFound},
  };
  for (const Case& c : cases) {
    std::uint16_t handle = 0;
    EXPECT_EQ(dos::OpenHandle(Dos(c.name).c_str(), c.mode, handle), c.error)
        << c.name << " mode " << int(c.mode);
    if (c.error == 0) {
      EXPECT_GE(handle, 5) << "handles 0 to 4 are the standard devices";
      EXPECT_EQ(dos::CloseHandle(handle), 0);
    }
  }
}

TEST_F(PosixFiles, OpenOfAFifoNeverBlocks) {
  std::string name = Dos("Pipe");
  auto opening = std::async(std::launch::async, [&name] {
    std::uint16_t handle = 0;
    return dos::OpenHandle(name.c_str(), 0, handle);
  });
  if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Free the blocked open by giving the FIFO a writer, then fail.
    int writer = ::open(tree.Path("Pipe").c_str(), O_WRONLY);
    opening.wait();
    ::close(writer);
    FAIL() << "the open of a FIFO blocked";
  }
  EXPECT_EQ(opening.get(), dos::kAccessDenied);
}

TEST_F(PosixFiles, ReadSeekAndCloseThroughHandles) {
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle(Dos("Plain.exe").c_str(), 2, handle), 0);
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  std::uint16_t got = 0;
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 4, got), 0);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 16, got), 0);  // up to the end
  EXPECT_EQ(got, 6);
  EXPECT_EQ(std::string(buffer, 7), "456789#");
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 16, got), 0);
  EXPECT_EQ(got, 0);

  struct Seek {
    std::int32_t offset;
    std::uint8_t origin;
    std::uint16_t error;
    std::uint32_t position;
  };
  const Seek seeks[] = {
      {3, dos::kFromStart, 0, 3},
      {2, dos::kFromCurrent, 0, 5},
      {0, dos::kFromEnd, 0, 10},
      {100, dos::kFromStart, 0, 100},  // past the end: no error
      {-1, dos::kFromStart, 25, 100},  // before the start: seek error, position unchanged
      {0, 3, 1, 100},                  // no such origin
  };
  for (const Seek& s : seeks) {
    std::uint32_t position = 0xDEAD;
    EXPECT_EQ(dos::SeekHandle(handle, s.offset, s.origin, position), s.error) << s.offset;
    if (s.error == 0) {
      EXPECT_EQ(position, s.position) << s.offset;
    }
  }
  std::uint32_t position = 0;
  EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromCurrent, position), 0);
  EXPECT_EQ(position, 100u);
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 16, got), 0);  // past the end: nothing
  EXPECT_EQ(got, 0);

  EXPECT_EQ(dos::CloseHandle(handle), 0);
  EXPECT_EQ(dos::CloseHandle(handle), dos::kInvalidHandle);
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 1, got), dos::kInvalidHandle);
  EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromStart, position), dos::kInvalidHandle);
  std::uint16_t time = 1, date = 1;
  EXPECT_EQ(dos::GetHandleStamp(handle, time, date), dos::kInvalidHandle);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(date, 0);
  for (std::uint16_t device = 0; device <= 4; ++device)
    EXPECT_EQ(dos::CloseHandle(device), dos::kInvalidHandle) << device;
}

// A run opens each file from the host once: a later open of the same file, after its handle was
// closed, reads through the same descriptor what the first open found (as on DOS, where the file
// cannot change meanwhile), also when another file has been put under its name; a run's start
// closes those descriptors and opens the file anew.
TEST_F(PosixFiles, ARunOpensEachFileOnce) {
  auto descriptors = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++count;
    return count;
  };
  auto readWhole = [this](std::uint32_t& size) {
    std::uint16_t handle = 0;
    EXPECT_EQ(dos::OpenHandle(Dos("Plain.exe").c_str(), 0, handle), 0);
    EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromEnd, size), 0);
    std::uint32_t start = 0;
    EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromStart, start), 0);
    char bytes[32] = {};
    std::uint16_t got = 0;
    EXPECT_EQ(dos::ReadHandle(handle, bytes, sizeof bytes, got), 0);
    EXPECT_EQ(dos::CloseHandle(handle), 0);
    EXPECT_EQ(dos::CloseHandle(handle), dos::kInvalidHandle);
    return std::string(bytes, got);
  };
  backend::RuntimeStarting();
  const std::size_t before = descriptors();
  std::uint32_t size = 0;
  EXPECT_EQ(readWhole(size), "0123456789");
  tree.File("New.exe", "abcdefghijklmnopqrstuvwxyz");
  ASSERT_EQ(::rename(tree.Path("New.exe").c_str(), tree.Path("Plain.exe").c_str()), 0);
  EXPECT_EQ(readWhole(size), "0123456789");
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(descriptors(), before + 1);

  backend::RuntimeStarting();
  EXPECT_EQ(descriptors(), before);
  EXPECT_EQ(readWhole(size), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(size, 26u);
  backend::RuntimeStarting();
}

TEST_F(PosixFiles, FileOfFourGibibytesOrMoreHasNoDosSize) {
  int fd = ::open(tree.Path("Huge.exe").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  int resized = ::ftruncate(fd, 0x100000000LL + 10);
  ::close(fd);
  if (resized != 0) GTEST_SKIP() << "no sparse file of 4 GiB here";
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle(Dos("Huge.exe").c_str(), 0, handle), 0);
  std::uint32_t position = 0;
  EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromEnd, position), 25);
  EXPECT_EQ(dos::CloseHandle(handle), 0);
}

TEST_F(PosixFiles, TooManyOpenFiles) {
  std::vector<std::uint16_t> handles;
  std::uint16_t handle = 0;
  std::uint16_t error = 0;
  while ((error = dos::OpenHandle(Dos("Plain.exe").c_str(), 0, handle)) == 0 &&
         handles.size() < 100)
    handles.push_back(handle);
  EXPECT_EQ(error, dos::kTooManyOpenFiles);
  EXPECT_EQ(handles.size(), 15u) << "file handles 5 to 19";
  for (std::uint16_t h : handles) EXPECT_EQ(dos::CloseHandle(h), 0);
}

TEST_F(PosixFiles, HandleStampIsTheModificationTime) {
  posixtest::ScopedVariable zone("TZ", "UTC");
  timeval times[2] = {{951827696, 0}, {951827697, 0}};  // 2000-02-29 12:34:57 UTC
  ASSERT_EQ(::utimes(tree.Path("Plain.exe").c_str(), times), 0);
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle(Dos("Plain.exe").c_str(), 0, handle), 0);
  std::uint16_t time = 0, date = 0;
  EXPECT_EQ(dos::GetHandleStamp(handle, time, date), 0);
  EXPECT_EQ(time, 0x645C);  // 12:34:56, seconds halved
  EXPECT_EQ(date, 0x285D);
  EXPECT_EQ(dos::CloseHandle(handle), 0);
}

TEST(PosixHeap, ArenaServesTheDosMemoryRequirementAndStartsOverEachRun) {
  backend::RuntimeStarting();
  void* first = backend::HeapTake(61440);
  void* second = backend::HeapTake(61440);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_GE(static_cast<char*>(second) - static_cast<char*>(first), 61440);
  std::memset(first, 1, 61440);
  std::memset(second, 2, 61440);
  EXPECT_EQ(static_cast<unsigned char*>(first)[61439], 1);
  EXPECT_EQ(backend::HeapTake(1), nullptr);
  backend::RuntimeStarting();
  EXPECT_EQ(backend::HeapTake(61440), first);
  EXPECT_EQ(backend::HeapTake(61441), nullptr);
  backend::RuntimeStarting();
}

TEST(PosixHeap, RuntimeStartClosesFilesLeftOpen) {
  TempTree tree;
  tree.File("Left.exe", "x");
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle(tree.Dos("Left.exe").c_str(), 0, handle), 0);
  backend::RuntimeStarting();
  EXPECT_EQ(dos::CloseHandle(handle), dos::kInvalidHandle);
}

// As in DOS's file table, the size that a seek from the end uses and the stamp are those the
// open found; reads and seeks keep the handle's own position.
TEST(PosixHandles, KeepTheSizeAndStampOfTheirOpen) {
  TempTree tree;
  const auto modify = [&tree](const char* bytes, std::time_t modified) {
    tree.File("DATA.EXE", bytes);
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.Path("DATA.EXE").c_str(), times, 0), 0);
  };
  modify("0123456789", 951827696);  // 2000-02-29 12:34:56 UTC
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle(tree.Dos("DATA.EXE").c_str(), 0, handle), 0);
  modify("0123456789abcdef", 1709618828);

  std::uint32_t position = 0;
  EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromEnd, position), 0);
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(dos::SeekHandle(handle, -4, dos::kFromCurrent, position), 0);
  EXPECT_EQ(position, 6u);
  char bytes[8] = {};
  std::uint16_t got = 0;
  EXPECT_EQ(dos::ReadHandle(handle, bytes, 3, got), 0);
  EXPECT_EQ(std::string(bytes, got), "678");
  EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromCurrent, position), 0);
  EXPECT_EQ(position, 9u);
  std::uint16_t time = 0, date = 0;
  {
    posixtest::ScopedVariable zone("TZ", "UTC");
    EXPECT_EQ(dos::GetHandleStamp(handle, time, date), 0);
  }
  EXPECT_EQ(time, 0x645C);
  EXPECT_EQ(date, 0x285D);
  EXPECT_EQ(dos::CloseHandle(handle), 0);
}

}  // namespace

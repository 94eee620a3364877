// The host backend's Linux pieces: the speaker of a virtual console (KDGKBTYPE, KIOCSOUND), the
// program's path from /proc/self/exe (or, where no /proc is mounted, from the name it was started
// by), and ENOMEDIUM.
#include <errno.h>
#include <limits.h>
#include <linux/kd.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/posix/System.h"

namespace posix::system {
namespace {
constexpr unsigned long kTimerClock = 1193180;  // the PC timer's input clock, for KIOCSOUND
}

bool HasSpeaker(int fd) {
  // Only a Linux virtual console answers the keyboard-type query.
  char keyboard = 0;
  return ::ioctl(fd, KDGKBTYPE, &keyboard) == 0;
}

bool SpeakerOn(int fd, std::uint16_t hertz) {
  return ::ioctl(fd, KIOCSOUND, kTimerClock / hertz) == 0;
}

void SpeakerOff(int fd) {
  ::ioctl(fd, KIOCSOUND, 0);
}

void ProgramPath(hosted::Text& path) {
  char program[PATH_MAX];
  path.Clear();
  ssize_t length = ::readlink("/proc/self/exe", program, sizeof program);
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof program) {
    if (!path.Assign(std::string_view(program, static_cast<std::size_t>(length)))) path.Clear();
    return;
  }
  // Without /proc (an empty root, a container): the name that execve was given, which the kernel
  // keeps for the program (AT_EXECFN), with its symbolic links resolved as /proc/self/exe has
  // them, so that the program's folder is the one it lies in.
  const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started != nullptr && ::realpath(started, program) != nullptr && !path.Assign(program))
    path.Clear();
}

bool IsNoMedium(int error) {
  return error == ENOMEDIUM;
}

}  // namespace posix::system

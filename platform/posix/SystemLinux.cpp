// The host backend's Linux pieces: the speaker of a virtual console (KDGKBTYPE, KIOCSOUND), the
// program's path from /proc/self/exe, and ENOMEDIUM.
#include <errno.h>
#include <limits.h>
#include <linux/kd.h>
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
  ssize_t length = ::readlink("/proc/self/exe", program, sizeof program);
  path.Clear();
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof program) return;
  if (!path.Assign(std::string_view(program, static_cast<std::size_t>(length)))) path.Clear();
}

bool IsNoMedium(int error) {
  return error == ENOMEDIUM;
}

}  // namespace posix::system

// What the host backend needs of the one POSIX system it runs on beyond POSIX itself: the
// console's speaker, the running program's own path and the system's "no medium" error. Each
// system has its own source for these (SystemLinux.cpp for Linux), chosen by CMake; everything
// else in the backend is plain POSIX.
#pragma once

#include <cstdint>

#include "platform/hosted/Text.h"

namespace posix::system {

// Whether the terminal on `fd` is a console whose speaker the program can sound.
bool HasSpeaker(int fd);
// Sounds the speaker of the console on `fd` at `hertz` (above 18); false when it cannot.
bool SpeakerOn(int fd, std::uint16_t hertz);
void SpeakerOff(int fd);

// The running program's own path as the system knows it (symbolic links resolved), into `path`;
// empty when it cannot tell.
void ProgramPath(hosted::Text& path);

// Whether `error` is the system's error for a drive that holds no medium (ENOMEDIUM on Linux).
bool IsNoMedium(int error);

}  // namespace posix::system

#pragma once
// The system's own calls on a file descriptor, one per OS
// (FileDescriptor_unix.cpp, FileDescriptor_win.cpp), under the loops of
// FileDescriptor.cpp.
#include <cstddef>

int CloseDescriptor(int fd);
// What one write or read call answers: the bytes moved, 0 at end of file (a
// read) or when nothing was taken (a write), -1 on an error (errno tells
// why). A call interrupted by a signal is made again.
long WriteSome(int fd, const char* bytes, std::size_t size);
long ReadSome(int fd, char* into, std::size_t room);

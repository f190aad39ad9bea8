#pragma once
// Windows Sockets must be started in a process before its first socket call
// and may be started more than once (the system counts the starts); on Unix
// there is nothing to start and both of these always succeed.

// A start of the sockets library (version 2.2) for as long as the object
// lives, for a caller that reports a failed start itself.
class SocketsLibrary {
public:
    SocketsLibrary();
    ~SocketsLibrary();
    SocketsLibrary(const SocketsLibrary&) = delete;
    SocketsLibrary& operator=(const SocketsLibrary&) = delete;

    // 0 when the library started, else the start's error code.
    int Error() const { return error_; }

private:
    int error_ = 0;
};

// Starts the sockets library once for the rest of the process (the system
// releases it at exit). 0, or the error code of the one start.
int StartSocketsForProcess();

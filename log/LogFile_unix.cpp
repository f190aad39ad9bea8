#include "log/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/FileDescriptor.h"

namespace {

int OpenLogFile()
{
    // The folder usually exists: try the file first, and create the folder
    // only when it is missing.
    constexpr int flags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC;
    int fd = ::open("Log//Quillet.txt", flags, 0666);
    if (fd < 0 && errno == ENOENT) {
        ::mkdir("Log", 0755);
        fd = ::open("Log//Quillet.txt", flags, 0666);
    }
    return fd;
}

}  // namespace

std::tm LocalTimeOf(std::time_t t)
{
    std::tm local {};
    localtime_r(&t, &local);  // reads the zone once per process, unlike localtime
    return local;
}

void AppendToLogFile(std::string_view line)
{
    const FileDescriptor file(OpenLogFile());
    if (file)
        WriteAll(file.get(), line);
}

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/LibraryLoaderCalls.h"

namespace {

// Device and inode of the file mapped at address in this process, from the
// kernel's list of mappings; false when no file is mapped there.
bool MappedFile(std::uintptr_t address, dev_t& device, ino_t& inode)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t start = 0, end = 0;
        unsigned long long offset = 0, node = 0;
        unsigned major = 0, minor = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %7s %llx %x:%x %llu", &start, &end, perms, &offset,
                        &major, &minor, &node) != 7)
            continue;
        if (address >= start && address < end) {
            device = makedev(major, minor);
            inode = static_cast<ino_t>(node);
            return node != 0;
        }
    }
    return false;
}

// Whether the library behind handle is the file of status.
bool IsFile(void* handle, const TrustedFileStatus& status)
{
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld)
        return false;
    dev_t device = 0;
    ino_t inode = 0;
    return MappedFile(reinterpret_cast<std::uintptr_t>(map->l_ld), device, inode) &&
           static_cast<unsigned long long>(device) == status.device &&
           static_cast<unsigned long long>(inode) == status.inode;
}

// The /proc/self/fd names handed to the loader so far. The loader keeps each
// as a name of the object it loaded (beside the object's own name, and also
// when it found the file loaded already under another name), for as long as
// that object stays; a dlopen of such a name gives that object back without
// reading any file.
std::mutex g_namesLock;
std::set<std::string> g_usedNames;

// The names the loader gives its objects.
std::set<std::string> LoadedNames()
{
    std::set<std::string> names;
    ::dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

std::string DescriptorName(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// fd, or a duplicate of it under a higher number, whose /proc/self/fd name
// the loader may not know yet, recorded as used; an invalid descriptor when
// none is left.
FileDescriptor UnknownToLoader(FileDescriptor fd)
{
    const std::set<std::string> loaded = LoadedNames();
    std::lock_guard guard(g_namesLock);
    while (fd && (g_usedNames.count(DescriptorName(fd.get())) || loaded.count(DescriptorName(fd.get()))))
        fd = FileDescriptor(::fcntl(fd.get(), F_DUPFD_CLOEXEC, fd.get() + 1));
    if (fd)
        g_usedNames.insert(DescriptorName(fd.get()));
    return fd;
}

}  // namespace

std::filesystem::path LibraryFile(const std::string& path)
{
    return path;
}

std::string MissingLibraryText()
{
    return "cannot open shared object file: No such file or directory";
}

LoadedLibrary LoadTrustedFile(const std::string& path, const std::filesystem::path&, TrustedFile file)
{
    LoadedLibrary library;
    // The loader knows a library by the name it was given: a /proc/self/fd
    // name used before for another library (whose descriptor has since been
    // closed while that library stayed loaded, as libraries with unique
    // symbols do) would give that library back. The descriptor is taken
    // under a number whose name the loader does not know; the file actually
    // mapped is still compared, for a name another thread took meanwhile.
    FileDescriptor fd = std::move(file.fd);
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = UnknownToLoader(std::move(fd));
        if (!fd)
            break;
        const std::string name = DescriptorName(fd.get());
        // RTLD_LOCAL: two vendors' modules export the same C_ names.
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            library.Error = why ? why : "unknown loader error";
            // The loader names the descriptor: the path says more.
            for (std::size_t at = library.Error.find(name); at != std::string::npos;
                 at = library.Error.find(name, at + path.size()))
                library.Error.replace(at, name.size(), path);
            return library;
        }
        if (IsFile(handle, file.status)) {
            library.Handle = handle;
            library.File = std::move(fd);
            return library;
        }
        ::dlclose(handle);
    }
    library.Error = "\"" + path + "\": the loader did not load the file that was checked";
    return library;
}

void* FindLibrarySymbol(void* handle, const char* name)
{
    ::dlerror();
    return ::dlsym(handle, name);
}

void UnloadLibrary(void* handle)
{
    ::dlclose(handle);
}

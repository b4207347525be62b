// The demo host's calls on the build machine: the platform's POSIX calls.
#include "demo/host/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace demo::sys {

int Open(const std::string& path, OpenMode mode) {
    switch (mode) {
    case OpenMode::Read:
        return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    case OpenMode::ReadWrite:
        return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    case OpenMode::CreateTruncate:
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    return -1;
}

long long Read(int fd, void* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}

long long Write(int fd, const void* buffer, std::size_t size) {
    return ::write(fd, buffer, size);
}

long long Seek(int fd, std::uint64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
}

long long Size(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

int Close(int fd) {
    return ::close(fd);
}

int Remove(const std::string& path) {
    return ::unlink(path.c_str());
}

int MakeDir(const std::string& path) {
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST ? 0 : -1;
}

int ListDir(const std::string& path, std::vector<DirEntry>& entries) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return -1;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat st {};
        if (::stat((path + "/" + name).c_str(), &st) != 0) {
            continue;
        }
        entries.push_back(DirEntry{name, S_ISDIR(st.st_mode)});
    }
    ::closedir(dir);
    return 0;
}

namespace {
bool gQuiet = false;
}  // namespace

void Print(const std::string& text) {
    if (gQuiet) {
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void SetQuiet(bool quiet) {
    gQuiet = quiet;
}

std::uint64_t NowMs() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

void PauseMs(std::uint32_t ms) {
    timespec pause {};
    pause.tv_sec = ms / 1000;
    pause.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    ::nanosleep(&pause, nullptr);
}

}  // namespace demo::sys

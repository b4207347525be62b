#include "demo/host/volume.h"

#include <algorithm>

#include "demo/host/system_calls.h"

namespace demo::host {

bool Volume::IsSafePath(const std::string& volumePath) {
    if (volumePath.size() < 2 || volumePath[0] != '/' || volumePath.find('\\') != std::string::npos ||
        volumePath.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t at = 1;
    while (at <= volumePath.size()) {
        std::size_t end = volumePath.find('/', at);
        if (end == std::string::npos) {
            end = volumePath.size();
        }
        const std::string segment = volumePath.substr(at, end - at);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        at = end + 1;
    }
    return true;
}

bool Volume::ReadFile(const std::string& volumePath, std::uint64_t limit, std::vector<std::uint8_t>& bytes) const {
    const int fd = sys::Open(Path(volumePath), sys::OpenMode::Read);
    if (fd < 0) {
        return false;
    }
    const long long size = sys::Size(fd);
    bool ok = size >= 0 && static_cast<std::uint64_t>(size) <= limit;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        std::size_t at = 0;
        while (at < bytes.size()) {
            const long long got = sys::Read(fd, bytes.data() + at, bytes.size() - at);
            if (got <= 0) {
                break;
            }
            at += static_cast<std::size_t>(got);
        }
        bytes.resize(at);
    }
    sys::Close(fd);
    return ok;
}

bool Volume::WriteFile(const std::string& volumePath, const std::uint8_t* bytes, std::size_t size) const {
    const int fd = sys::Open(Path(volumePath), sys::OpenMode::CreateTruncate);
    if (fd < 0) {
        return false;
    }
    std::size_t at = 0;
    while (at < size) {
        const long long put = sys::Write(fd, bytes + at, size - at);
        if (put <= 0) {
            break;
        }
        at += static_cast<std::size_t>(put);
    }
    return sys::Close(fd) == 0 && at == size;
}

bool Volume::CopyFile(const std::string& from, const std::string& to) const {
    std::vector<std::uint8_t> bytes;
    return ReadFile(from, UINT64_MAX, bytes) && WriteFile(to, bytes.data(), bytes.size());
}

void Volume::ListFiles(const std::string& folder, std::vector<std::string>& files) const {
    std::vector<sys::DirEntry> entries;
    if (sys::ListDir(Path(folder.empty() ? "/" : folder), entries) != 0) {
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const sys::DirEntry& a, const sys::DirEntry& b) { return a.name < b.name; });
    for (const sys::DirEntry& entry : entries) {
        const std::string path = folder + "/" + entry.name;
        if (entry.directory) {
            ListFiles(path, files);
        } else {
            files.push_back(path);
        }
    }
}

}  // namespace demo::host

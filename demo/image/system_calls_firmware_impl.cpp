// The demo host's calls in firmware: the runtime's own file layer for the
// descriptor calls; the firmware's file protocol, on the volume the path
// names, for what the layer does not offer (listing a directory, removing a
// file, making a directory).
#include "demo/host/system_calls.h"

#include <cstring>

#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/posix_io.h"
#include "uefi_runtime/uefi/uefi.h"

namespace demo::sys {

namespace {

constexpr char kEfifsPrefix[] = "/efifs/0x";
constexpr std::size_t kHandleDigits = 16;

// The firmware file of a runtime path "/efifs/0x<handle>/<path on the volume>",
// opened with mode (and, when it creates one, attributes); null when the path
// names no volume or no file.
EFI_FILE_PROTOCOL* OpenOnVolume(const std::string& path, std::uint64_t mode, std::uint64_t attributes = 0) {
    const std::size_t prefix = sizeof(kEfifsPrefix) - 1;
    if (path.compare(0, prefix, kEfifsPrefix) != 0 || path.size() < prefix + kHandleDigits) {
        return nullptr;
    }
    std::uintptr_t handle = 0;
    for (std::size_t i = 0; i < kHandleDigits; ++i) {
        const char c = path[prefix + i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) {
            return nullptr;
        }
        handle = handle * 16 + static_cast<std::uintptr_t>(digit);
    }
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem = nullptr;
    if (rt::gBootServices->HandleProtocol(reinterpret_cast<EFI_HANDLE>(handle), &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                          reinterpret_cast<void**>(&fileSystem)) != EFI_SUCCESS) {
        return nullptr;
    }
    EFI_FILE_PROTOCOL* root = nullptr;
    if (fileSystem->OpenVolume(fileSystem, &root) != EFI_SUCCESS) {
        return nullptr;
    }
    std::u16string onVolume;
    for (std::size_t i = prefix + kHandleDigits; i < path.size(); ++i) {
        onVolume.push_back(path[i] == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(path[i])));
    }
    if (onVolume.empty()) {
        onVolume = u"\\";
    }
    EFI_FILE_PROTOCOL* file = nullptr;
    const EFI_STATUS opened =
        root->Open(root, &file, reinterpret_cast<const CHAR16*>(onVolume.c_str()), mode, attributes);
    root->Close(root);
    return opened == EFI_SUCCESS ? file : nullptr;
}

}  // namespace

int Open(const std::string& path, OpenMode mode) {
    switch (mode) {
    case OpenMode::Read:
        return RT_C(open)(path.c_str(), RT_O_RDONLY);
    case OpenMode::ReadWrite:
        return RT_C(open)(path.c_str(), RT_O_RDWR);
    case OpenMode::CreateTruncate:
        return RT_C(open)(path.c_str(), RT_O_WRONLY | RT_O_CREAT | RT_O_TRUNC, 0644);
    }
    return -1;
}

long long Read(int fd, void* buffer, std::size_t size) {
    return RT_C(read)(fd, buffer, size);
}

long long Write(int fd, const void* buffer, std::size_t size) {
    return RT_C(write)(fd, buffer, size);
}

long long Seek(int fd, std::uint64_t offset) {
    return RT_C(lseek)(fd, static_cast<rt_off_t>(offset), RT_SEEK_SET);
}

long long Size(int fd) {
    struct rt_stat st {};
    return RT_C(fstat)(fd, &st) == 0 ? st.st_size : -1;
}

int Close(int fd) {
    return RT_C(close)(fd);
}

int Remove(const std::string& path) {
    EFI_FILE_PROTOCOL* file = OpenOnVolume(path, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
    if (file == nullptr) {
        return -1;
    }
    // Delete closes the handle, also when it fails.
    return file->Delete(file) == EFI_SUCCESS ? 0 : -1;
}

int MakeDir(const std::string& path) {
    EFI_FILE_PROTOCOL* dir =
        OpenOnVolume(path, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, EFI_FILE_DIRECTORY);
    if (dir == nullptr) {
        return -1;
    }
    dir->Close(dir);
    return 0;
}

int ListDir(const std::string& path, std::vector<DirEntry>& entries) {
    EFI_FILE_PROTOCOL* dir = OpenOnVolume(path, EFI_FILE_MODE_READ);
    if (dir == nullptr) {
        return -1;
    }
    alignas(8) std::uint8_t buffer[1024];
    for (;;) {
        UINTN size = sizeof(buffer);
        if (dir->Read(dir, &size, buffer) != EFI_SUCCESS || size == 0) {
            break;
        }
        const auto* info = reinterpret_cast<const EFI_FILE_INFO*>(buffer);
        DirEntry entry;
        for (const CHAR16* c = info->FileName; *c != 0; ++c) {
            entry.name.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
        }
        entry.directory = (info->Attribute & EFI_FILE_DIRECTORY) != 0;
        if (entry.name != "." && entry.name != "..") {
            entries.push_back(entry);
        }
    }
    dir->Close(dir);
    return 0;
}

namespace {
bool gQuiet = false;
}  // namespace

void Print(const std::string& text) {
    if (gQuiet) {
        return;
    }
    RT_C(write)(1, text.data(), text.size());
}

void SetQuiet(bool quiet) {
    gQuiet = quiet;
}

std::uint64_t NowMs() {
    EFI_TIME now {};
    if (!rt::ReadFirmwareTime(now)) {
        return 0;
    }
    const std::uint64_t seconds = ((static_cast<std::uint64_t>(now.Day) * 24 + now.Hour) * 60 + now.Minute) * 60 + now.Second;
    return seconds * 1000 + now.Nanosecond / 1000000;
}

void PauseMs(std::uint32_t ms) {
    rt::gBootServices->Stall(static_cast<UINTN>(ms) * 1000);
}

}  // namespace demo::sys

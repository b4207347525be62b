// The demo host's calls in firmware: the runtime's own file layer for the
// descriptor calls; the firmware's file protocol, on the volume the path
// names, for what the layer does not offer (listing a directory, removing a
// file, making a directory).
#include "demo/host/system_calls.h"

#include <cstring>

#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/posix_io.h"
#include "uefi_runtime/uefi/uefi.h"
#include "uefi_runtime/volume_name.h"

namespace demo::sys {

namespace {

constexpr char kEfifsPrefix[] = "/efifs/";

// The firmware file of a runtime path "/efifs/0x<handle>/<path on the volume>",
// opened with mode (and, when it creates one, attributes); null when the path
// names no volume or no file.
EFI_FILE_PROTOCOL* OpenOnVolume(const std::string& path, std::uint64_t mode, std::uint64_t attributes = 0) {
    const std::size_t prefix = sizeof(kEfifsPrefix) - 1;
    if (path.compare(0, prefix, kEfifsPrefix) != 0) {
        return nullptr;
    }
    // The volume's name and the path on it, in the firmware's units and separators.
    std::u16string wide;
    for (std::size_t i = prefix; i < path.size(); ++i) {
        wide.push_back(path[i] == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(path[i])));
    }
    EFI_HANDLE handle = nullptr;
    const CHAR16* onVolume = nullptr;
    if (!rt::ParseVolumeName(reinterpret_cast<const CHAR16*>(wide.c_str()), &handle, &onVolume) ||
        handle == nullptr || (*onVolume != 0 && *onVolume != u'\\')) {
        return nullptr;
    }
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fileSystem = nullptr;
    if (rt::gBootServices->HandleProtocol(handle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                          reinterpret_cast<void**>(&fileSystem)) != EFI_SUCCESS) {
        return nullptr;
    }
    EFI_FILE_PROTOCOL* root = nullptr;
    if (fileSystem->OpenVolume(fileSystem, &root) != EFI_SUCCESS) {
        return nullptr;
    }
    EFI_FILE_PROTOCOL* file = nullptr;
    const EFI_STATUS opened = root->Open(root, &file, *onVolume == 0 ? reinterpret_cast<const CHAR16*>(u"\\") : onVolume,
                                         mode, attributes);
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

namespace {
std::uint64_t ReadTimeStampCounter() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::uint64_t gCounterStart = 0;
std::uint64_t gCounterPerMs = 0;
}  // namespace

// The firmware's clock counts whole seconds here and jumps at the end of a
// month, so time is read from the processor's time-stamp counter, measured
// once against a 10 ms Stall.
std::uint64_t NowMs() {
    if (gCounterPerMs == 0) {
        gCounterStart = ReadTimeStampCounter();
        rt::gBootServices->Stall(10 * 1000);
        const std::uint64_t perMs = (ReadTimeStampCounter() - gCounterStart) / 10;
        gCounterPerMs = perMs != 0 ? perMs : 1;
    }
    return (ReadTimeStampCounter() - gCounterStart) / gCounterPerMs;
}

void PauseMs(std::uint32_t ms) {
    rt::gBootServices->Stall(static_cast<UINTN>(ms) * 1000);
}

}  // namespace demo::sys

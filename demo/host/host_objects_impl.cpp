#include "demo/host/host_objects.h"

#include <cstdlib>
#include <cstring>

#include "demo/common/io_bytes.h"
#include "demo/host/system_calls.h"

namespace demo::host {

namespace {
// Blocks keep 16 bytes in front of them (the alignment the module expects).
constexpr std::size_t kBlockHeader = 16;
}  // namespace

std::string Narrow(const vyn::wchar* text, std::size_t size) {
    std::string narrow;
    narrow.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        narrow.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    }
    return narrow;
}

std::string Narrow(const std::u16string& text) {
    return Narrow(text.data(), text.size());
}

void* HostAllocator::Alloc(std::size_t size) {
    if (size > SIZE_MAX - kBlockHeader) {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
    if (block == nullptr) {
        return nullptr;
    }
    ++m_live;
    return block + kBlockHeader;
}

void HostAllocator::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    --m_live;
    std::free(static_cast<unsigned char*>(block) - kBlockHeader);
}

HostTracer::HostTracer(const Volume& volume, HostCounters& counters)
    : m_fd(sys::Open(volume.Path(kTraceLogPath), sys::OpenMode::CreateTruncate)), m_counters(counters) {}

HostTracer::~HostTracer() {
    for (auto& entry : m_levels) {
        std::free(entry.first);
    }
    if (m_fd >= 0) {
        sys::Close(m_fd);
    }
}

vyn::result_t HostTracer::GetRecordBuffer(std::uint32_t level, char** buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) {
        return vyn::eInvalidArgument;
    }
    if (level == vyn::kTraceGrow) {
        auto found = m_levels.find(*buffer);
        if (found == m_levels.end()) {
            return vyn::eInvalidArgument;
        }
        char* grown = static_cast<char*>(std::realloc(*buffer, size));
        if (grown == nullptr) {
            return vyn::eOutOfMemory;
        }
        const std::uint32_t kept = found->second;
        m_levels.erase(found);
        m_levels[grown] = kept;
        *buffer = grown;
        return vyn::sOk;
    }
    char* made = static_cast<char*>(std::malloc(size));
    if (made == nullptr) {
        return vyn::eOutOfMemory;
    }
    m_levels[made] = level;
    *buffer = made;
    return vyn::sOk;
}

vyn::result_t HostTracer::CommitRecord(char* buffer, std::size_t length) {
    auto found = m_levels.find(buffer);
    if (found == m_levels.end()) {
        return vyn::eInvalidArgument;
    }
    if (found->second <= vyn::kTraceError) {
        ++m_counters.traceErrors;
    }
    if (m_fd >= 0) {
        const std::string head = std::to_string(found->second) + " ";
        sys::Write(m_fd, head.data(), head.size());
        sys::Write(m_fd, buffer, length);
        sys::Write(m_fd, "\n", 1);
    }
    m_levels.erase(found);
    std::free(buffer);
    return vyn::sOk;
}

HostLocator::HostLocator(HostAllocator* allocator, HostTracer* tracer, IDemoFileOpener* volumeFiles)
    : m_allocator(allocator), m_tracer(tracer), m_volumeFiles(volumeFiles) {}

vyn::result_t HostLocator::GetInterface(vyn::iid_t iid, std::uint64_t, void** out) {
    if (out == nullptr) {
        return vyn::eInvalidArgument;
    }
    *out = nullptr;
    switch (iid) {
    case vyn::IAllocator::IID:
        return m_allocator->QueryInterface(iid, out);
    case vyn::ITracer::IID:
        return m_tracer->QueryInterface(iid, out);
    case IServiceRegistry::IID:
        return QueryInterface(iid, out);
    case IDemoFileOpener::IID:
        return m_volumeFiles->QueryInterface(iid, out);
    case IModuleInfoProvider::IID:
    case IModuleInfoCacheControl::IID:
        if (m_moduleInfo) {
            return m_moduleInfo->QueryInterface(iid, out);
        }
        break;
    default:
        break;
    }
    for (auto& entry : m_services) {
        for (vyn::iid_t served : entry.second.iids) {
            if (served == iid) {
                return entry.second.service->QueryInterface(iid, out);
            }
        }
    }
    return vyn::eInterfaceNotSupported;
}

vyn::result_t HostLocator::RegisterService(vyn::clsid_t clsid, vyn::iid_range_t iids, vyn::IObject* service) try {
    if (service == nullptr || iids.first == nullptr || iids.last < iids.first) {
        return vyn::eInvalidArgument;
    }
    Registration registration;
    registration.iids.assign(iids.first, iids.last);
    registration.service = service;
    m_services[clsid] = std::move(registration);
    return vyn::sOk;
} catch (...) {
    return vyn::eOutOfMemory;
}

vyn::result_t HostLocator::UnregisterService(vyn::clsid_t clsid) {
    auto found = m_services.find(clsid);
    if (found == m_services.end()) {
        return vyn::eNotFound;
    }
    // The service may hold this locator: release it outside the map.
    Registration gone = std::move(found->second);
    m_services.erase(found);
    return vyn::sOk;
}

FileIo::FileIo(const Volume& volume, HostCounters& counters, std::string volumePath)
    : m_volume(volume), m_counters(counters), m_path(std::move(volumePath)) {}

FileIo::~FileIo() {
    if (m_fd >= 0) {
        sys::Close(m_fd);
    }
}

bool FileIo::Open() {
    m_fd = sys::Open(m_volume.Path(m_path), sys::OpenMode::ReadWrite);
    m_writable = m_fd >= 0;
    if (m_fd < 0) {
        m_fd = sys::Open(m_volume.Path(m_path), sys::OpenMode::Read);
    }
    return m_fd >= 0;
}

vyn::result_t FileIo::GetSize(std::uint64_t* size) {
    if (size == nullptr) {
        return vyn::eInvalidArgument;
    }
    const long long got = m_fd >= 0 ? sys::Size(m_fd) : -1;
    if (got < 0) {
        return vyn::eMediaError;
    }
    *size = static_cast<std::uint64_t>(got);
    return vyn::sOk;
}

vyn::result_t FileIo::Read(std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* done) {
    if (buffer == nullptr || done == nullptr) {
        return vyn::eInvalidArgument;
    }
    *done = 0;
    if (m_fd < 0 || sys::Seek(m_fd, offset) < 0) {
        return vyn::eMediaError;
    }
    if (m_path == m_counters.faults.slowRead.path) {
        sys::PauseMs(m_counters.faults.slowRead.value);
    }
    const long long got = sys::Read(m_fd, buffer, size);
    if (got < 0) {
        return vyn::eMediaError;
    }
    *done = static_cast<std::uint32_t>(got);
    return vyn::sOk;
}

vyn::result_t FileIo::Write(std::uint64_t offset, const void* buffer, std::uint32_t size) {
    std::uint64_t fileSize = 0;
    if (buffer == nullptr || VYN_FAILED(GetSize(&fileSize)) || offset > fileSize || size > fileSize - offset) {
        return vyn::eInvalidArgument;
    }
    if (!m_writable) {
        return vyn::eAccessDenied;
    }
    HostFaults& faults = m_counters.faults;
    if (m_path == faults.failWrite.path && faults.writesToFailing++ >= faults.failWrite.value) {
        return vyn::eMediaError;
    }
    if (sys::Seek(m_fd, offset) < 0 || sys::Write(m_fd, buffer, size) != static_cast<long long>(size)) {
        return vyn::eMediaError;
    }
    return vyn::sOk;
}

vyn::result_t FileIo::GetPath(vyn::wstring_t& path) try {
    const std::u16string wide = Widen(m_path);
    path.assign(wide.data(), wide.size());
    return vyn::sOk;
} catch (...) {
    return vyn::eOutOfMemory;
}

vyn::result_t FileIo::Delete() {
    if (m_deleted) {
        return vyn::eNotFound;
    }
    if (m_fd >= 0) {
        sys::Close(m_fd);
        m_fd = -1;
    }
    if (sys::Remove(m_volume.Path(m_path)) != 0) {
        Open();
        return vyn::eAccessDenied;
    }
    m_deleted = true;
    ++m_counters.filesDeleted;
    return vyn::sOk;
}

FolderFiles::FolderFiles(const Volume& volume, HostCounters& counters, std::string folder)
    : m_volume(volume), m_counters(counters), m_folder(std::move(folder)) {}

vyn::result_t FolderFiles::Open(const vyn::wchar* path, IIO** io) try {
    if (path == nullptr || io == nullptr) {
        return vyn::eInvalidArgument;
    }
    *io = nullptr;
    std::u16string wide(path);
    if (!wide.empty() && wide[0] != u'/') {
        wide.insert(wide.begin(), u'/');
    }
    const std::string relative = Narrow(wide);
    if (!Volume::IsSafePath(relative)) {
        return vyn::eAccessDenied;
    }
    vyn::objptr_t<FileIo> file(new FileIo(m_volume, m_counters, m_folder + relative));
    if (!file->Open()) {
        return vyn::ePlatformFileNotFound;
    }
    *io = static_cast<IIO*>(file.Detach());
    return vyn::sOk;
} catch (...) {
    return vyn::eOutOfMemory;
}

namespace {

class BackupHandle final : public Object<IBackupHandle> {
public:
    BackupHandle(const Volume& volume, HostCounters& counters, std::string original, std::string copy)
        : m_volume(volume), m_counters(counters), m_original(std::move(original)), m_copy(std::move(copy)) {}

    vyn::result_t VYN_CALL Commit() override { return vyn::sOk; }

    // The object goes back to what it was before the module touched it.
    vyn::result_t VYN_CALL Rollback() override {
        if (!m_volume.CopyFile(m_copy, m_original)) {
            return vyn::eMediaError;
        }
        sys::Remove(m_volume.Path(m_copy));
        ++m_counters.backupsRolledBack;
        return vyn::sOk;
    }

private:
    const Volume& m_volume;
    HostCounters& m_counters;
    std::string m_original;
    std::string m_copy;
};

}  // namespace

FileBackup::FileBackup(const Volume& volume, HostCounters& counters) : m_volume(volume), m_counters(counters) {}

vyn::result_t FileBackup::Backup(vyn::IObject*, const ObjectInfo& info, IBackupHandle** handle) try {
    if (handle == nullptr) {
        return vyn::eInvalidArgument;
    }
    *handle = nullptr;
    std::string original = Narrow(info.objectName.data(), info.objectName.size());
    const std::size_t part = original.find(':', original.rfind('/') + 1);
    if (part != std::string::npos) {
        original.resize(part);
    }
    if (!Volume::IsSafePath(original)) {
        return vyn::eInvalidArgument;
    }
    // "/docs/a.txt" is kept as "/scanner/backup/docs_a.txt".
    std::string flat = original.substr(1);
    for (char& c : flat) {
        c = c == '/' ? '_' : c;
    }
    const std::string copy = std::string(kBackupFolder) + "/" + flat;
    if (!m_volume.CopyFile(original, copy)) {
        return vyn::eMediaError;
    }
    ++m_counters.backupsMade;
    m_counters.backedUp.insert(std::u16string(info.objectName.data(), info.objectName.size()));
    vyn::objptr_t<IBackupHandle> made(new BackupHandle(m_volume, m_counters, original, copy));
    *handle = made.Detach();
    return vyn::sOk;
} catch (...) {
    return vyn::eOutOfMemory;
}

}  // namespace demo::host

#pragma once
// The objects the demo host serves the module: its allocator, tracer,
// service locator with the service registry, the IO objects over files,
// the data storage folder, the file backup and the yield interface.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "antimalware/ravel/portico_boot/source/object_info.h"
#include "demo/common/demo_interfaces.h"
#include "demo/common/demo_object.h"
#include "demo/host/settings.h"
#include "demo/host/volume.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/service_locator.h"
#include "vyn/rtl/tracer.h"

namespace demo::host {

// The faults the settings ask the host's files to show: one slow file and
// one whose writes fail after a number of them (counted over every opening).
struct HostFaults {
    PathFault slowRead;
    PathFault failWrite;
    std::uint32_t writesToFailing = 0;
};

// What the host's objects did, for the report.
struct HostCounters {
    HostFaults faults;
    std::uint32_t filesDeleted = 0;
    std::uint32_t backupsMade = 0;
    std::uint32_t backupsRolledBack = 0;
    std::uint32_t traceErrors = 0;
    std::set<std::u16string> backedUp;  // object names
};

// Blocks come from the C library; the count of blocks not yet freed is the
// host's leak report.
class HostAllocator final : public Object<vyn::IAllocator> {
public:
    void* VYN_CALL Alloc(std::size_t size) override;
    void* VYN_CALL Reserved(void*, std::size_t) override { return nullptr; }
    void VYN_CALL Free(void* block) override;
    std::uint64_t liveBlocks() const { return m_live; }

private:
    std::uint64_t m_live = 0;
};

// Writes every record as one line, "<level> <text>", to the trace log.
class HostTracer final : public Object<vyn::ITracer> {
public:
    HostTracer(const Volume& volume, HostCounters& counters);
    ~HostTracer() override;
    vyn::result_t VYN_CALL GetRecordBuffer(std::uint32_t level, char** buffer, std::size_t size) override;
    vyn::result_t VYN_CALL CommitRecord(char* buffer, std::size_t length) override;
    bool opened() const { return m_fd >= 0; }

private:
    int m_fd;
    HostCounters& m_counters;
    std::map<char*, std::uint32_t> m_levels;
};

// The host's service locator and registry in one: the allocator, the tracer,
// the registry, the volume's file opener, the module information (its
// provider and cache control, when served), then what the module registered.
class HostLocator final : public Object<vyn::IServiceLocator, IServiceRegistry> {
public:
    HostLocator(HostAllocator* allocator, HostTracer* tracer, IDemoFileOpener* volumeFiles);
    // An object with IModuleInfoProvider and IModuleInfoCacheControl.
    void ServeModuleInfo(IModuleInfoProvider* provider) { m_moduleInfo = provider; }
    vyn::result_t VYN_CALL GetInterface(vyn::iid_t iid, std::uint64_t parameter, void** out) override;
    vyn::result_t VYN_CALL RegisterService(vyn::clsid_t clsid, vyn::iid_range_t iids, vyn::IObject* service) override;
    vyn::result_t VYN_CALL UnregisterService(vyn::clsid_t clsid) override;
    std::size_t registrations() const { return m_services.size(); }

private:
    struct Registration {
        std::vector<vyn::iid_t> iids;
        vyn::objptr_t<vyn::IObject> service;
    };
    vyn::objptr_t<vyn::IAllocator> m_allocator;
    vyn::objptr_t<vyn::ITracer> m_tracer;
    vyn::objptr_t<IDemoFileOpener> m_volumeFiles;
    vyn::objptr_t<IModuleInfoProvider> m_moduleInfo;
    std::map<vyn::clsid_t, Registration> m_services;
};

// One file of the volume as an object to scan: its size, its bytes, its path
// and its deletion.
class FileIo final : public Object<IoSlots, IDemoIo, IFileDescriptor, IIODeleter> {
public:
    FileIo(const Volume& volume, HostCounters& counters, std::string volumePath);
    ~FileIo() override;

    vyn::result_t VYN_CALL GetSize(std::uint64_t* size) override;
    vyn::result_t VYN_CALL Read(std::uint64_t offset, void* buffer, std::uint32_t size,
                                std::uint32_t* done) override;
    vyn::result_t VYN_CALL Write(std::uint64_t offset, const void* buffer, std::uint32_t size) override;
    vyn::result_t VYN_CALL GetPath(vyn::wstring_t& path) override;
    vyn::result_t VYN_CALL Delete() override;

    // Opens the file (read-write when it can, else read-only); false when it
    // cannot be opened at all.
    bool Open();

private:
    const Volume& m_volume;
    HostCounters& m_counters;
    std::string m_path;
    int m_fd = -1;
    bool m_writable = false;
    bool m_deleted = false;
};

// Opens files below a folder of the volume; names are volume paths relative
// to it and must pass Volume::IsSafePath. The data storage is one over
// /scanner/storage, the volume's opener one over the root.
class FolderFiles final : public Object<IDemoFileOpener, quillon::service_manager::IDataStorage> {
public:
    FolderFiles(const Volume& volume, HostCounters& counters, std::string folder);
    vyn::result_t VYN_CALL Open(const vyn::wchar* path, IIO** io) override;

private:
    const Volume& m_volume;
    HostCounters& m_counters;
    std::string m_folder;
};

// Backups are copies in /scanner/backup: kept when the module commits,
// copied back over the object when it rolls back. A part of a file (a boot
// sector, "/disk/boot.img:boot-sector") is backed up with its whole file.
class FileBackup final : public Object<IFileBackup> {
public:
    FileBackup(const Volume& volume, HostCounters& counters);
    vyn::result_t VYN_CALL Backup(vyn::IObject* userContext, const ObjectInfo& info, IBackupHandle** handle) override;

private:
    const Volume& m_volume;
    HostCounters& m_counters;
};

// The host's one point where it may stop the module: the yield interface of
// the boot-sector, start-up and cleanup sessions, and the client action the
// object scanners of a file scan poll. Goes on, unless told to cancel: then,
// from a given poll on, every yield answers "cancel" and every client action
// "cancel the scan".
class HostYields final : public Object<IYields> {
public:
    static constexpr vyn::result_t kClientCancelScan = 0x20000002;

    vyn::result_t VYN_CALL Yield() override { return Cancelling() ? vyn::eOperationCanceled : vyn::sOk; }
    vyn::result_t ClientAction() { return Cancelling() ? kClientCancelScan : vyn::sOk; }
    // The count-th poll from now (1: the next) and every one after it cancels.
    void CancelAt(std::uint32_t count) { m_cancelIn = count == 0 ? 1 : count; }
    bool cancelled() const { return m_cancelIn == 1; }

private:
    bool Cancelling() {
        if (m_cancelIn > 1) {
            --m_cancelIn;
            return false;
        }
        return m_cancelIn == 1;
    }
    std::uint32_t m_cancelIn = 0;
};

// Wide text of the demo's names to UTF-8 (they are ASCII) and back.
std::string Narrow(const vyn::wchar* text, std::size_t size);
std::string Narrow(const std::u16string& text);

}  // namespace demo::host

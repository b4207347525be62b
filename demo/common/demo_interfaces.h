#pragma once
// What the demo host and the demo engines agree on beyond the module's own
// interfaces: reading and writing an object's bytes, opening files of the
// volume or of the data storage, and the engine settings record. The module
// never calls these; it only passes the objects that carry them.

#include <cstdint>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "vyn/rtl/config.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/result_code.h"

namespace demo {

// The bytes of an IO object. Reads past the end give fewer bytes (0 at the
// end); a write may not grow the object.
struct IDemoIo : vyn::IObject {
    static constexpr vyn::iid_t IID = 0x6a1f5e03;
    virtual vyn::result_t VYN_CALL Read(std::uint64_t offset, void* buffer, std::uint32_t size,
                                        std::uint32_t* done) = 0;
    virtual vyn::result_t VYN_CALL Write(std::uint64_t offset, const void* buffer, std::uint32_t size) = 0;
};

// An object to scan, with the IO slots that come before its size answering
// "not implemented": the module never calls them.
struct IoSlots : IIO {
    vyn::result_t VYN_CALL Reserved1() override { return vyn::eNotImplemented; }
    vyn::result_t VYN_CALL Reserved2() override { return vyn::eNotImplemented; }
    vyn::result_t VYN_CALL Reserved3() override { return vyn::eNotImplemented; }
    vyn::result_t VYN_CALL Reserved4() override { return vyn::eNotImplemented; }
};

// Opens a file as an IO object (IIO with IDemoIo and IFileDescriptor). The
// host's data storage answers names inside the storage; the host's service
// locator serves one for volume paths ("/EFI/BOOT/BOOTX64.EFI").
struct IDemoFileOpener : vyn::IObject {
    static constexpr vyn::iid_t IID = 0x3b94d27e;
    virtual vyn::result_t VYN_CALL Open(const vyn::wchar* path, IIO** io) = 0;
};

// The AV engine's settings, the first member of the host's settings record:
// the module hands their address to the engine unread.
struct AvEngineSettings {
    std::uint32_t size = sizeof(AvEngineSettings);
    // Bytes read from an object at a time; between two reads the engine asks
    // whether it should stop.
    std::uint32_t chunkSize = 4096;
};

}  // namespace demo

// The host's settings record of the scan engine factory: it begins with the
// engine settings.
struct ScanEngineSettings {
    demo::AvEngineSettings engine;
};

namespace demo {

// The anti-rootkit module's cleanup events: the first code says what
// happened to the object, the value is its place in the host's list.
constexpr std::uint32_t kCleanupObjectDeleted = 1;
constexpr std::uint32_t kCleanupDeletionFailed = 2;

// The anti-rootkit module's start-up list on the volume.
constexpr char16_t kStartupListPath[] = u"/scanner/startup.lst";

}  // namespace demo

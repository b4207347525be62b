// The firmware test application: booted by OVMF as the boot program, it loads
// the driver image from its own disk, starts it, checks what a host can see of
// it, unloads it, prints "N passed, N failed" and ends QEMU with a pass or fail
// code (through the isa-debug-exit port). Booted with Secure Boot on
// (scripts/secure_boot_test), it also checks that the firmware verifies the
// driver: see "Secure Boot" below.
//
// Checks are rows of one table; later parts add rows (exports called, files
// written back) without touching the rest.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "tests/firmware/expected_exports.h"
#include "tests/firmware/pe_image.h"
#include "uefi_runtime/debug_log.h"
#include "uefi_runtime/dump_records.h"
#include "uefi_runtime/efifs_directory.h"
#include "uefi_runtime/fd_table.h"
#include "uefi_runtime/file_services.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/image/self_relocate.h"
#include "uefi_runtime/posix_io.h"
#include "uefi_runtime/rt_errno.h"
#include "uefi_runtime/rt_time.h"
#include "uefi_runtime/uefi/uefi.h"

namespace {

using firmware_test::FindExport;

constexpr const CHAR16 kDriverPath[] = u"\\wardgate_boot.efi";
constexpr const char kApplicationId[] = "wardgate_boot.efi";

EFI_SYSTEM_TABLE* gST = nullptr;
EFI_HANDLE gSelf = nullptr;

// --- Console --------------------------------------------------------------------

void Print(const char* text) {
    CHAR16 buffer[128];
    std::size_t n = 0;
    for (const char* p = text;; ++p) {
        const bool end = *p == '\0';
        if (!end && *p == '\n') {
            buffer[n++] = u'\r';
        }
        if (!end) {
            buffer[n++] = static_cast<unsigned char>(*p);
        }
        if (end || n >= 120) {
            buffer[n] = 0;
            gST->ConOut->OutputString(gST->ConOut, buffer);
            n = 0;
        }
        if (end) {
            return;
        }
    }
}

void PrintNumber(std::uint64_t value, unsigned base) {
    char digits[24];
    int n = 0;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value != 0);
    char text[28];
    int t = 0;
    if (base == 16) {
        text[t++] = '0';
        text[t++] = 'x';
    }
    while (n > 0) {
        text[t++] = digits[--n];
    }
    text[t] = '\0';
    Print(text);
}

bool Equal(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
        if (a[i] == '\0') {
            return true;
        }
    }
    return true;
}

// The application's own loaded-image record; null when the firmware gives none.
EFI_LOADED_IMAGE_PROTOCOL* SelfImage() {
    void* self = nullptr;
    gST->BootServices->HandleProtocol(gSelf, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &self);
    return static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(self);
}

bool AllZero(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// --- Pool accounting ----------------------------------------------------------------
// The driver reaches pool memory through the boot-services table; while it is
// loaded the table points at these, which keep the blocks handed out.

constexpr std::size_t kTrackedBlocks = 4096;
void* gLiveBlocks[kTrackedBlocks];
UINTN gLiveSizes[kTrackedBlocks];
std::size_t gPoolAllocations = 0;
std::size_t gPoolOverflow = 0;
EFI_ALLOCATE_POOL gFirmwareAllocatePool = nullptr;
EFI_FREE_POOL gFirmwareFreePool = nullptr;

// The driver's crash-dump block, once found, and the thread record's stack
// base as seen from inside the driver's pool calls: while it starts (its
// constructors and main) and while it unloads.
const rt::DumpWriterApplicationId* gWatchedBlock = nullptr;
const EFI_LOADED_IMAGE_PROTOCOL* gWatchedImage = nullptr;
std::uint64_t* gStackBaseSink = nullptr;

bool InWatchedImage(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(gWatchedImage->ImageBase);
    return at >= base && at + sizeof(rt::DumpRecord) <= base + gWatchedImage->ImageSize;
}

void WatchStackBase() {
    if (gWatchedBlock == nullptr || gStackBaseSink == nullptr) {
        return;
    }
    // Before the driver relocated itself and filled its records the list
    // pointers are not addresses yet: read only what lies inside the image.
    const rt::DumpLink* head = gWatchedBlock->records;
    if (!InWatchedImage(head) || !InWatchedImage(head->next) || !InWatchedImage(head->next->next)) {
        return;
    }
    const auto* thread = reinterpret_cast<const rt::DumpRecord*>(head->next->next);
    if (thread->kind == rt::kThreadRecordKind && thread->end != 0) {
        *gStackBaseSink = thread->end;
    }
}

// The arguments the application hands the driver, and the copies for main
// that the driver must make of them: a pool block of the copy's size plus the
// allocator's 0x57 bytes, holding the UTF-8 text at the first 64-byte boundary
// that leaves room for the block header. Seen as the driver frees them while
// it starts, each argument before the argument vector.
struct ArgumentCopy {
    const CHAR16* argument;
    const char* text;
    bool seen;
};
CHAR16 gArgumentName[] = u"wardgate_boot.efi";
CHAR16 gArgumentOption[] = u"-caf\u00e9";
CHAR16 gArgumentEmpty[] = u"";
ArgumentCopy gArgumentCopies[] = {
    {gArgumentName, "wardgate_boot.efi", false},
    {gArgumentOption, "-caf\xC3\xA9", false},
    {gArgumentEmpty, "", false},
};
constexpr std::size_t kArgumentCount = sizeof(gArgumentCopies) / sizeof(gArgumentCopies[0]);
bool gArgumentVectorSeen = false;
bool gWatchingStart = false;

constexpr UINTN kAllocatorOverhead = 0x57;

std::size_t Units(const CHAR16* text) {
    std::size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

std::size_t Length(const char* text) {
    std::size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

const char* BlockIn(void* pool) {
    return reinterpret_cast<const char*>((reinterpret_cast<std::uintptr_t>(pool) + kAllocatorOverhead) &
                                         ~std::uintptr_t{63});
}

void InspectFreedArgumentCopy(void* pool, UINTN size) {
    const char* block = BlockIn(pool);
    if (size == (kArgumentCount + 1) * sizeof(char*) + kAllocatorOverhead) {
        // The vector: one slot per argument and a null one; freed last.
        const auto* slots = reinterpret_cast<char* const*>(block);
        bool filled = slots[kArgumentCount] == nullptr;
        for (std::size_t i = 0; i < kArgumentCount; ++i) {
            filled = filled && slots[i] != nullptr && gArgumentCopies[i].seen;
        }
        gArgumentVectorSeen = gArgumentVectorSeen || filled;
        return;
    }
    for (ArgumentCopy& copy : gArgumentCopies) {
        const std::size_t units = Units(copy.argument);
        const std::size_t bytes = units == 0 ? 1 : 4 * units + 1;
        if (size == bytes + kAllocatorOverhead && Equal(block, copy.text, Length(copy.text) + 1)) {
            copy.seen = true;
        }
    }
}

EFI_STATUS EFIAPI TrackedAllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
    WatchStackBase();
    const EFI_STATUS status = gFirmwareAllocatePool(type, size, buffer);
    if (status == EFI_SUCCESS) {
        ++gPoolAllocations;
        std::size_t i = 0;
        while (i < kTrackedBlocks && gLiveBlocks[i] != nullptr) {
            ++i;
        }
        if (i < kTrackedBlocks) {
            gLiveBlocks[i] = *buffer;
            gLiveSizes[i] = size;
        } else {
            ++gPoolOverflow;
        }
    }
    return status;
}

// The driver's main lists the volumes at start: one look-up of the simple
// file system handles, whose buffer it gives back.
EFI_LOCATE_HANDLE_BUFFER gFirmwareLocateHandleBuffer = nullptr;
std::size_t gVolumeLookups = 0;
UINTN gVolumesFound = 0;
void* gVolumeBuffer = nullptr;
bool gVolumeBufferFreed = false;

EFI_STATUS EFIAPI TrackedLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol, void* key,
                                            UINTN* count, EFI_HANDLE** buffer) {
    const EFI_STATUS status = gFirmwareLocateHandleBuffer(type, protocol, key, count, buffer);
    if (gWatchingStart && type == ByProtocol && protocol != nullptr &&
        SameGuid(*protocol, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID)) {
        ++gVolumeLookups;
        if (status == EFI_SUCCESS && count != nullptr && buffer != nullptr) {
            gVolumesFound = *count;
            gVolumeBuffer = *buffer;
        }
    }
    return status;
}

EFI_STATUS EFIAPI TrackedFreePool(void* buffer) {
    WatchStackBase();
    if (gWatchingStart && buffer != nullptr && buffer == gVolumeBuffer) {
        gVolumeBufferFreed = true;
    }
    for (std::size_t i = 0; i < kTrackedBlocks; ++i) {
        if (gLiveBlocks[i] == buffer) {
            gLiveBlocks[i] = nullptr;
            if (gWatchingStart) {
                InspectFreedArgumentCopy(buffer, gLiveSizes[i]);
            }
            break;
        }
    }
    return gFirmwareFreePool(buffer);
}

void TrackPool(bool on) {
    EFI_BOOT_SERVICES* bs = gST->BootServices;
    if (on) {
        gFirmwareAllocatePool = bs->AllocatePool;
        gFirmwareFreePool = bs->FreePool;
        gFirmwareLocateHandleBuffer = bs->LocateHandleBuffer;
        bs->AllocatePool = &TrackedAllocatePool;
        bs->FreePool = &TrackedFreePool;
        bs->LocateHandleBuffer = &TrackedLocateHandleBuffer;
    } else {
        bs->AllocatePool = gFirmwareAllocatePool;
        bs->FreePool = gFirmwareFreePool;
        bs->LocateHandleBuffer = gFirmwareLocateHandleBuffer;
    }
}

std::size_t LivePoolBlocks() {
    std::size_t n = gPoolOverflow;
    for (void* block : gLiveBlocks) {
        n += block != nullptr ? 1 : 0;
    }
    return n;
}

// --- The driver under test ---------------------------------------------------------------

struct Driver {
    EFI_STATUS readStatus = EFI_NOT_STARTED;
    EFI_STATUS loadStatus = EFI_NOT_STARTED;
    EFI_STATUS startStatus = EFI_NOT_STARTED;
    EFI_STATUS unloadStatus = EFI_NOT_STARTED;
    EFI_HANDLE handle = nullptr;
    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    const rt::DumpWriterApplicationId* dumpBlock = nullptr;
    std::uint64_t stackBaseAfterStart = ~0ull;
    std::uint64_t stackBaseDuringStart = 0;
    std::uint64_t stackBaseDuringUnload = 0;
    std::uintptr_t hostStack = 0;
    EFI_STATUS argumentsStatus = EFI_NOT_STARTED;
    std::size_t poolAllocationsWhileLoaded = 0;
    std::size_t poolBlocksLeft = ~std::size_t{0};
    // While a factory of the module is held.
    std::uint32_t factoryStatus = ~0u;
    std::uint32_t canUnloadWhileHeld = ~0u;
    EFI_STATUS unloadWhileHeld = EFI_NOT_STARTED;
    std::uint32_t canUnloadAfterRelease = ~0u;
};

Driver gDriver;

// Reads a file from the application's own disk into pool memory.
EFI_STATUS ReadBootDiskFile(const CHAR16* path, void** buffer, UINTN* size) {
    EFI_BOOT_SERVICES* bs = gST->BootServices;
    EFI_LOADED_IMAGE_PROTOCOL* self = nullptr;
    EFI_STATUS s =
        bs->HandleProtocol(gSelf, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<void**>(&self));
    if (s != EFI_SUCCESS) {
        return s;
    }
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs = nullptr;
    s = bs->HandleProtocol(self->DeviceHandle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                           reinterpret_cast<void**>(&fs));
    if (s != EFI_SUCCESS) {
        return s;
    }
    EFI_FILE_PROTOCOL* root = nullptr;
    if ((s = fs->OpenVolume(fs, &root)) != EFI_SUCCESS) {
        return s;
    }
    EFI_FILE_PROTOCOL* file = nullptr;
    s = root->Open(root, &file, path, EFI_FILE_MODE_READ, 0);
    root->Close(root);
    if (s != EFI_SUCCESS) {
        return s;
    }
    alignas(8) char infoBuffer[512];
    UINTN infoSize = sizeof(infoBuffer);
    s = file->GetInfo(file, &EFI_FILE_INFO_ID, &infoSize, infoBuffer);
    if (s == EFI_SUCCESS) {
        *size = reinterpret_cast<EFI_FILE_INFO*>(infoBuffer)->FileSize;
        s = bs->AllocatePool(EfiLoaderData, *size, buffer);
    }
    if (s == EFI_SUCCESS) {
        s = file->Read(file, size, *buffer);
        if (s != EFI_SUCCESS) {
            bs->FreePool(*buffer);
        }
    }
    file->Close(file);
    return s;
}

// --- Secure Boot ----------------------------------------------------------------------------
// Only when the disk holds DB.AUTH (scripts/secure_boot_test puts it there and
// boots the firmware with Secure Boot on). The application, signed with the
// key the firmware trusts, appends the certificate in DB.AUTH to the
// allowed-signature database (the append is signed with that key too); the
// driver on the disk is signed with the certificate's key, so the driver
// checks then run on a driver the firmware verified. An unsigned and a
// tampered copy must be refused.

constexpr const CHAR16 kDatabaseAppendPath[] = u"\\DB.AUTH";
constexpr const CHAR16 kUnsignedDriverPath[] = u"\\UNSIGNED.EFI";
constexpr const CHAR16 kTamperedDriverPath[] = u"\\TAMPERED.EFI";

constexpr EFI_GUID kGlobalVariableGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr EFI_GUID kImageSecurityDatabaseGuid = {
    0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};
constexpr std::uint32_t kVariableNonVolatile = 0x01;
constexpr std::uint32_t kVariableBootServiceAccess = 0x02;
constexpr std::uint32_t kVariableRuntimeAccess = 0x04;
constexpr std::uint32_t kVariableTimeBasedAuthenticatedWrite = 0x20;
constexpr std::uint32_t kVariableAppendWrite = 0x40;

using GetVariableFunction = EFI_STATUS(EFIAPI*)(const CHAR16* name, const EFI_GUID* vendor,
                                                std::uint32_t* attributes, UINTN* size, void* data);
using SetVariableFunction = EFI_STATUS(EFIAPI*)(const CHAR16* name, const EFI_GUID* vendor,
                                                std::uint32_t attributes, UINTN size, const void* data);

// What LoadImage made of an image the firmware must refuse.
struct Refusal {
    EFI_STATUS readStatus = EFI_NOT_STARTED;
    EFI_STATUS loadStatus = EFI_NOT_STARTED;
    bool handleGiven = false;
    EFI_STATUS startStatus = EFI_NOT_STARTED;
};

struct SecureBootRun {
    bool requested = false;
    EFI_STATUS stateRead = EFI_NOT_STARTED;
    std::uint8_t secureBoot = 0xFF;
    EFI_STATUS appendStatus = EFI_NOT_STARTED;
    Refusal unsignedCopy;
    Refusal tamperedCopy;
};

SecureBootRun gSecureBoot;

// Refused means no handle (EFI_ACCESS_DENIED), or a handle that StartImage
// will not start (EFI_SECURITY_VIOLATION leaves one for the platform's policy).
void TryToLoad(const CHAR16* path, Refusal& refusal) {
    EFI_BOOT_SERVICES* bs = gST->BootServices;
    void* file = nullptr;
    UINTN size = 0;
    refusal.readStatus = ReadBootDiskFile(path, &file, &size);
    if (refusal.readStatus != EFI_SUCCESS) {
        return;
    }
    EFI_HANDLE handle = nullptr;
    refusal.loadStatus = bs->LoadImage(0, gSelf, nullptr, file, size, &handle);
    bs->FreePool(file);
    refusal.handleGiven = handle != nullptr;
    if (handle != nullptr) {
        refusal.startStatus = bs->StartImage(handle, nullptr, nullptr);
        bs->UnloadImage(handle);
    }
}

bool IsRefused(const Refusal& refusal, std::uint64_t& detail) {
    detail = refusal.readStatus != EFI_SUCCESS ? refusal.readStatus : refusal.loadStatus;
    if (refusal.readStatus != EFI_SUCCESS) {
        return false;
    }
    if (refusal.loadStatus == EFI_ACCESS_DENIED) {
        return !refusal.handleGiven;
    }
    return refusal.loadStatus == EFI_SECURITY_VIOLATION && refusal.startStatus != EFI_SUCCESS;
}

void RunSecureBoot() {
    void* append = nullptr;
    UINTN appendSize = 0;
    if (ReadBootDiskFile(kDatabaseAppendPath, &append, &appendSize) != EFI_SUCCESS) {
        return;
    }
    gSecureBoot.requested = true;
    auto getVariable = reinterpret_cast<GetVariableFunction>(gST->RuntimeServices->GetVariable);
    auto setVariable = reinterpret_cast<SetVariableFunction>(gST->RuntimeServices->SetVariable);
    UINTN size = sizeof(gSecureBoot.secureBoot);
    gSecureBoot.stateRead =
        getVariable(u"SecureBoot", &kGlobalVariableGuid, nullptr, &size, &gSecureBoot.secureBoot);
    gSecureBoot.appendStatus =
        setVariable(u"db", &kImageSecurityDatabaseGuid,
                    kVariableNonVolatile | kVariableBootServiceAccess | kVariableRuntimeAccess |
                        kVariableTimeBasedAuthenticatedWrite | kVariableAppendWrite,
                    appendSize, append);
    gST->BootServices->FreePool(append);
    TryToLoad(kUnsignedDriverPath, gSecureBoot.unsignedCopy);
    TryToLoad(kTamperedDriverPath, gSecureBoot.tamperedCopy);
}

bool SecureBootIsOn(std::uint64_t& detail) {
    detail = gSecureBoot.stateRead == EFI_SUCCESS ? gSecureBoot.secureBoot : gSecureBoot.stateRead;
    return gSecureBoot.stateRead == EFI_SUCCESS && gSecureBoot.secureBoot == 1;
}

bool CertificateAppendedToTheDatabase(std::uint64_t& detail) {
    detail = gSecureBoot.appendStatus;
    return gSecureBoot.appendStatus == EFI_SUCCESS;
}

bool UnsignedCopyRefused(std::uint64_t& detail) {
    return IsRefused(gSecureBoot.unsignedCopy, detail);
}

bool TamperedCopyRefused(std::uint64_t& detail) {
    return IsRefused(gSecureBoot.tamperedCopy, detail);
}

const rt::DumpWriterApplicationId* FindDumpBlock(const EFI_LOADED_IMAGE_PROTOCOL* image) {
    static_assert(sizeof(rt::DumpWriterApplicationId) == 0x100, "block layout");
    const char* base = static_cast<const char*>(image->ImageBase);
    const char marker[] = "DumpWriterApplicationIdBegin";
    for (std::uint64_t at = 0; at + sizeof(rt::DumpWriterApplicationId) <= image->ImageSize; at += 8) {
        if (Equal(base + at, marker, sizeof(marker))) {
            auto* block = reinterpret_cast<const rt::DumpWriterApplicationId*>(base + at);
            if (Equal(block->endMarker, "DumpWriterApplicationIdEnd", 27)) {
                return block;
            }
        }
    }
    return nullptr;
}

void RunDriver() {
    EFI_BOOT_SERVICES* bs = gST->BootServices;
    void* file = nullptr;
    UINTN size = 0;
    gDriver.readStatus = ReadBootDiskFile(kDriverPath, &file, &size);
    if (gDriver.readStatus != EFI_SUCCESS) {
        return;
    }
    // Pool use is watched from after LoadImage on: loading runs only firmware
    // code, and under Secure Boot the firmware's verification keeps pool
    // blocks of its own that are none of the driver's.
    gDriver.loadStatus = bs->LoadImage(0, gSelf, nullptr, file, size, &gDriver.handle);
    TrackPool(true);
    if (gDriver.loadStatus == EFI_SUCCESS) {
        bs->HandleProtocol(gDriver.handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                           reinterpret_cast<void**>(&gDriver.image));
        if (gDriver.image != nullptr) {
            gWatchedImage = gDriver.image;
            gWatchedBlock = FindDumpBlock(gDriver.image);
        }
        volatile int hostLocal = 0;
        gDriver.hostStack = reinterpret_cast<std::uintptr_t>(&hostLocal);
        gStackBaseSink = &gDriver.stackBaseDuringStart;
        // Arguments as a shell would hand them: the driver copies them to
        // UTF-8 in pool memory for main and must give that memory back.
        static CHAR16* argv[] = {gArgumentName, gArgumentOption, gArgumentEmpty, nullptr};
        static EFI_SHELL_PARAMETERS_PROTOCOL parameters = {argv, kArgumentCount, nullptr, nullptr, nullptr};
        gDriver.argumentsStatus = bs->InstallProtocolInterface(
            &gDriver.handle, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &parameters);
        gWatchingStart = true;
        gDriver.startStatus = bs->StartImage(gDriver.handle, nullptr, nullptr);
        gWatchingStart = false;
        if (gDriver.argumentsStatus == EFI_SUCCESS) {
            bs->UninstallProtocolInterface(gDriver.handle, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &parameters);
        }
        gDriver.poolAllocationsWhileLoaded = gPoolAllocations;
        gStackBaseSink = nullptr;
    }
    TrackPool(false);
    bs->FreePool(file);
    if (gDriver.image != nullptr) {
        gDriver.dumpBlock = FindDumpBlock(gDriver.image);
        if (gDriver.dumpBlock != nullptr) {
            auto* head = gDriver.dumpBlock->records;
            auto* thread = reinterpret_cast<const rt::DumpRecord*>(head->next->next);
            gDriver.stackBaseAfterStart = thread->end;
        }
    }
}

// The host's view of an object: the three operations every interface begins with.
struct ObjectTable {
    std::uint32_t(EFIAPI* addRef)(void* self);
    std::uint32_t(EFIAPI* release)(void* self);
    std::uint32_t(EFIAPI* queryInterface)(void* self, std::uint32_t iid, void** out);
};

// Holding a factory of the module, the host must not be able to unload it.
void TryUnloadWhileAFactoryIsHeld() {
    using GetObjectFactory = std::uint32_t(EFIAPI*)(void* locator, std::uint32_t clsid, void** factory);
    using CanUnloadModule = std::uint32_t(EFIAPI*)();
    if (gDriver.startStatus != EFI_SUCCESS) {
        return;
    }
    auto getter =
        reinterpret_cast<GetObjectFactory>(FindExport(gDriver.image->ImageBase, "vynGetObjectFactory"));
    auto canUnload =
        reinterpret_cast<CanUnloadModule>(FindExport(gDriver.image->ImageBase, "vynCanUnloadModule"));
    if (getter == nullptr || canUnload == nullptr) {
        return;
    }
    constexpr std::uint32_t kFileMatcherClass = 0x71d491dc;
    void* factory = nullptr;
    TrackPool(true);
    gDriver.factoryStatus = getter(nullptr, kFileMatcherClass, &factory);
    if (gDriver.factoryStatus == 0 && factory != nullptr) {
        gDriver.canUnloadWhileHeld = canUnload();
        gDriver.unloadWhileHeld = gST->BootServices->UnloadImage(gDriver.handle);
        (*static_cast<ObjectTable**>(factory))->release(factory);
        gDriver.canUnloadAfterRelease = canUnload();
    }
    TrackPool(false);
}

void UnloadDriver() {
    if (gDriver.startStatus != EFI_SUCCESS) {
        return;
    }
    // Kept for after the unload: the image's memory is gone then.
    TrackPool(true);
    gStackBaseSink = &gDriver.stackBaseDuringUnload;
    gDriver.unloadStatus = gST->BootServices->UnloadImage(gDriver.handle);
    gStackBaseSink = nullptr;
    gWatchedBlock = nullptr;
    TrackPool(false);
    gDriver.poolBlocksLeft = LivePoolBlocks();
}

// --- Checks -----------------------------------------------------------------------------------
// A check answers true on success; it may set `detail` to a number worth printing.

using Check = bool (*)(std::uint64_t& detail);

bool Inside(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(gDriver.image->ImageBase);
    return at >= base && at < base + gDriver.image->ImageSize;
}

const rt::DumpRecord* ModuleRecord() {
    return reinterpret_cast<const rt::DumpRecord*>(gDriver.dumpBlock->records->next);
}

const rt::DumpRecord* ThreadRecord() {
    return reinterpret_cast<const rt::DumpRecord*>(ModuleRecord()->link.next);
}

bool DriverFileRead(std::uint64_t& detail) {
    detail = gDriver.readStatus;
    return gDriver.readStatus == EFI_SUCCESS;
}

bool DriverLoaded(std::uint64_t& detail) {
    detail = gDriver.loadStatus;
    return gDriver.loadStatus == EFI_SUCCESS && gDriver.image != nullptr;
}

bool ArgumentsHandedToTheDriver(std::uint64_t& detail) {
    detail = gDriver.argumentsStatus;
    return gDriver.argumentsStatus == EFI_SUCCESS;
}

bool DriverCopiedItsArguments(std::uint64_t& detail) {
    detail = 0;
    for (std::size_t i = 0; i < kArgumentCount; ++i) {
        detail |= gArgumentCopies[i].seen ? 0 : 1u << i;
    }
    detail |= gArgumentVectorSeen ? 0 : 1u << kArgumentCount;
    return detail == 0;
}

bool MainListedTheVolumes(std::uint64_t& detail) {
    detail = gVolumesFound;
    // At least the boot disk, which holds the driver.
    return gVolumeLookups == 1 && gVolumesFound >= 1 && gVolumeBufferFreed;
}

bool DriverStartedWithSuccess(std::uint64_t& detail) {
    detail = gDriver.startStatus;
    return gDriver.startStatus == EFI_SUCCESS;
}

bool LoadedAsBootServiceDriver(std::uint64_t& detail) {
    detail = gDriver.image->ImageCodeType;
    return gDriver.image->ImageCodeType == EfiBootServicesCode &&
           gDriver.image->ImageDataType == EfiBootServicesData;
}

bool UnloadHandlerInstalled(std::uint64_t& detail) {
    detail = reinterpret_cast<std::uintptr_t>(gDriver.image->Unload);
    return gDriver.image->Unload != nullptr && Inside(reinterpret_cast<const void*>(gDriver.image->Unload));
}

bool DumpBlockFoundByItsMarkers(std::uint64_t&) {
    return gDriver.dumpBlock != nullptr;
}

bool DumpBlockNamesTheModule(std::uint64_t&) {
    const rt::DumpWriterApplicationId* b = gDriver.dumpBlock;
    if (!Equal(b->version, "v1", 3) || !Equal(b->applicationId, kApplicationId, sizeof(kApplicationId)) ||
        !AllZero(b->applicationId + sizeof(kApplicationId), 128 - sizeof(kApplicationId))) {
        return false;
    }
    if (!AllZero(b->version + 3, 8 - 3) || !AllZero(b->beginMarker + 28, 32 - 28) ||
        !AllZero(b->endMarker + 26, 32 - 26)) {
        return false;
    }
    // year_month_day_hour_minute_second_number: two digits for each part of
    // the date and time, a decimal build number, then zero bytes.
    const char* id = b->buildId;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (int part = 0; part < 6; ++part) {
        if (!digit(id[3 * part]) || !digit(id[3 * part + 1]) || id[3 * part + 2] != '_') {
            return false;
        }
    }
    std::size_t end = 18;
    while (end < 32 && digit(id[end])) {
        ++end;
    }
    return end > 18 && end < 32 && AllZero(id + end, 32 - end);
}

bool DumpBlockTellsTheLoadBase(std::uint64_t& detail) {
    const auto block = reinterpret_cast<std::uintptr_t>(gDriver.dumpBlock);
    const auto linked = reinterpret_cast<std::uintptr_t>(gDriver.dumpBlock->linkedAddress);
    detail = linked;
    return block - linked == reinterpret_cast<std::uintptr_t>(gDriver.image->ImageBase);
}

bool DumpBlockImageSizeIsTheLoadedSize(std::uint64_t& detail) {
    detail = gDriver.dumpBlock->imageSize;
    return gDriver.dumpBlock->imageSize == gDriver.image->ImageSize;
}

bool ModuleRecordFilled(std::uint64_t& detail) {
    const rt::DumpRecord* m = ModuleRecord();
    const auto base = reinterpret_cast<std::uintptr_t>(gDriver.image->ImageBase);
    detail = m->base;
    return Inside(gDriver.dumpBlock->records) && m->kind == rt::kModuleRecordKind &&
           Equal(m->name, kApplicationId, sizeof(kApplicationId)) &&
           Equal(m->buildId, gDriver.dumpBlock->buildId, 32) && m->base == base &&
           m->end == base + gDriver.dumpBlock->imageSize && m->zero == 0 &&
           Inside(reinterpret_cast<const void*>(m->callback)) &&
           m->link.previous == gDriver.dumpBlock->records;
}

bool ThreadRecordFilledAndUnmarkedAfterEntry(std::uint64_t& detail) {
    const rt::DumpRecord* t = ThreadRecord();
    detail = gDriver.stackBaseAfterStart;
    return t->kind == rt::kThreadRecordKind && Equal(t->name, "Thread 1", 9) && AllZero(t->name + 8, 120) &&
           t->base == 0 && gDriver.stackBaseAfterStart == 0 &&
           Inside(reinterpret_cast<const void*>(t->callback)) && t->link.next == gDriver.dumpBlock->records &&
           gDriver.dumpBlock->records->previous == &t->link;
}

// A stack base is a local of the driver's entry or unload handler: on the
// same firmware stack as the application, a little deeper.
bool OnTheStackBelowTheHost(std::uint64_t address) {
    return address != 0 && address < gDriver.hostStack && gDriver.hostStack - address < 0x100000;
}

bool StackBaseMarkedWhileStarting(std::uint64_t& detail) {
    detail = gDriver.stackBaseDuringStart;
    return OnTheStackBelowTheHost(gDriver.stackBaseDuringStart);
}

bool StackBaseMarkedWhileUnloading(std::uint64_t& detail) {
    detail = gDriver.stackBaseDuringUnload;
    return OnTheStackBelowTheHost(gDriver.stackBaseDuringUnload);
}

bool ExportTableListsTheExpectedNames(std::uint64_t& detail) {
    const firmware_test::ExportDirectory* directory =
        firmware_test::FindExportDirectory(gDriver.image->ImageBase);
    if (directory == nullptr) {
        return false;
    }
    std::uint32_t expected = 0;
    for (const char* const* name = kExpectedDriverExports; *name != nullptr; ++name, ++expected) {
        void* function = FindExport(gDriver.image->ImageBase, *name);
        if (function == nullptr || !Inside(function)) {
            detail = expected;
            return false;
        }
    }
    detail = directory->numberOfNames;
    return directory->numberOfNames == expected &&
           firmware_test::ExportNamesAscending(gDriver.image->ImageBase);
}

bool FactoryHandedOut(std::uint64_t& detail) {
    detail = gDriver.factoryStatus;
    return gDriver.factoryStatus == 0 && gDriver.canUnloadWhileHeld == 1 &&
           gDriver.canUnloadAfterRelease == 0;
}

bool UnloadRefusedWhileAFactoryIsHeld(std::uint64_t& detail) {
    detail = gDriver.unloadWhileHeld;
    return gDriver.unloadWhileHeld == EFI_ACCESS_DENIED;
}

bool DriverUnloaded(std::uint64_t& detail) {
    detail = gDriver.unloadStatus;
    return gDriver.unloadStatus == EFI_SUCCESS;
}

// Counts every block the driver took while the application watched its pool
// calls: while it started, in the exports the checks call (an exception raised
// and converted inside them), while it unloaded.
bool PoolMemoryReturnedAfterUnload(std::uint64_t& detail) {
    detail = gDriver.poolBlocksLeft;
    return gDriver.poolAllocationsWhileLoaded > 0 && gDriver.poolBlocksLeft == 0;
}

// The module's exports, found by name and called as a host calls them.
using GetObjectFactory = std::uint32_t(EFIAPI*)(void* locator, std::uint32_t clsid, void** factory);
using CanUnloadModule = std::uint32_t(EFIAPI*)();

// An unknown class id is raised as a failure inside the module and answered
// at its boundary: the module's exception handling runs inside the firmware.
bool UnknownClassIdAnswersNotImplemented(std::uint64_t& detail) {
    auto getter =
        reinterpret_cast<GetObjectFactory>(FindExport(gDriver.image->ImageBase, "vynGetObjectFactory"));
    if (getter == nullptr) {
        return false;
    }
    void* factory = reinterpret_cast<void*>(0x1);
    TrackPool(true);
    detail = getter(nullptr, 0x12345678, &factory);
    TrackPool(false);
    return detail == 0x80000043 && factory == nullptr;
}

bool NullFactoryPointerRefused(std::uint64_t& detail) {
    auto getter =
        reinterpret_cast<GetObjectFactory>(FindExport(gDriver.image->ImageBase, "vynGetObjectFactory"));
    if (getter == nullptr) {
        return false;
    }
    TrackPool(true);
    detail = getter(nullptr, 0x12345678, nullptr);
    TrackPool(false);
    return detail == 0x80000046;
}

// The scan engine factory's factory object, made inside the firmware and
// handed out through the export; holding it keeps the module loaded.
bool ScanEngineFactoryHandedOut(std::uint64_t& detail) {
    auto getter =
        reinterpret_cast<GetObjectFactory>(FindExport(gDriver.image->ImageBase, "vynGetObjectFactory"));
    auto canUnload =
        reinterpret_cast<CanUnloadModule>(FindExport(gDriver.image->ImageBase, "vynCanUnloadModule"));
    if (getter == nullptr || canUnload == nullptr) {
        return false;
    }
    constexpr std::uint32_t kScanEngineFactoryClass = 0xf3d62b70;
    constexpr std::uint32_t kObjectFactoryInterface = 0x80077a33;
    void* factory = nullptr;
    TrackPool(true);
    detail = getter(nullptr, kScanEngineFactoryClass, &factory);
    bool ok = detail == 0 && factory != nullptr;
    if (ok) {
        const ObjectTable* table = *static_cast<ObjectTable**>(factory);
        void* same = nullptr;
        ok = table->queryInterface(factory, kObjectFactoryInterface, &same) == 0 && same == factory;
        if (same != nullptr) {
            table->release(same);
        }
        ok = ok && canUnload() == 1;
        table->release(factory);
        ok = ok && canUnload() == 0;
    }
    TrackPool(false);
    return ok;
}

bool ModuleCanUnloadWithNothingAlive(std::uint64_t& detail) {
    auto canUnload =
        reinterpret_cast<CanUnloadModule>(FindExport(gDriver.image->ImageBase, "vynCanUnloadModule"));
    if (canUnload == nullptr) {
        return false;
    }
    detail = canUnload();
    return detail == 0;
}

struct CheckRow {
    const char* name;
    Check check;
    // Rows after a failed critical row cannot be judged and count as failed.
    bool critical;
};

const CheckRow kSecureBootChecks[] = {
    {"Secure Boot is on in the firmware", &SecureBootIsOn, true},
    {"the signing certificate is appended to the allowed-signature database",
     &CertificateAppendedToTheDatabase, true},
    {"LoadImage refuses an unsigned copy of the driver", &UnsignedCopyRefused, false},
    {"LoadImage refuses a tampered copy of the signed driver", &TamperedCopyRefused, false},
};

const CheckRow kDriverChecks[] = {
    {"driver file read from the boot disk", &DriverFileRead, true},
    {"LoadImage accepts the driver", &DriverLoaded, true},
    {"loaded as a boot-service driver", &LoadedAsBootServiceDriver, false},
    {"shell parameters installed on the driver's handle", &ArgumentsHandedToTheDriver, false},
    {"StartImage answers EFI_SUCCESS", &DriverStartedWithSuccess, true},
    {"driver copied its arguments to UTF-8 in pool memory and freed them", &DriverCopiedItsArguments, false},
    {"main looked up the file system volumes once and freed the handle buffer", &MainListedTheVolumes, false},
    {"unload handler installed inside the image", &UnloadHandlerInstalled, false},
    {"crash-dump block found by its markers", &DumpBlockFoundByItsMarkers, true},
    {"crash-dump block names the module and build", &DumpBlockNamesTheModule, false},
    {"crash-dump block gives the load base", &DumpBlockTellsTheLoadBase, false},
    {"crash-dump block gives the image size", &DumpBlockImageSizeIsTheLoadedSize, false},
    {"module record filled and linked", &ModuleRecordFilled, false},
    {"thread record filled, stack base cleared after entry", &ThreadRecordFilledAndUnmarkedAfterEntry, false},
    {"stack base marked while the driver starts", &StackBaseMarkedWhileStarting, false},
    {"export table lists the module's exports", &ExportTableListsTheExpectedNames, false},
    {"vynGetObjectFactory answers 0x80000043 for an unknown class", &UnknownClassIdAnswersNotImplemented,
     false},
    {"vynGetObjectFactory refuses a null out pointer", &NullFactoryPointerRefused, false},
    {"vynGetObjectFactory hands out the scan engine factory's factory", &ScanEngineFactoryHandedOut, false},
    {"vynCanUnloadModule answers 0 with nothing alive", &ModuleCanUnloadWithNothingAlive, false},
};

const CheckRow kUnloadChecks[] = {
    {"a held factory counts as alive until released", &FactoryHandedOut, false},
    {"UnloadImage refused while a factory is held", &UnloadRefusedWhileAFactoryIsHeld, false},
    {"UnloadImage answers EFI_SUCCESS", &DriverUnloaded, true},
    {"stack base marked while the driver unloads", &StackBaseMarkedWhileUnloading, false},
    {"every pool block returned after unload", &PoolMemoryReturnedAfterUnload, false},
};

}  // namespace

// Exported by the application itself, so the export-table mechanism is
// exercised even before the driver has exports of its own.
extern "C" __attribute__((ms_abi, visibility("default"))) std::uint32_t vynFirmwareTestProbe() {
    return 0x600dcafe;
}

namespace {

bool SelfExportFound(std::uint64_t& detail) {
    const EFI_LOADED_IMAGE_PROTOCOL* self = SelfImage();
    if (self == nullptr) {
        return false;
    }
    using Probe = std::uint32_t(EFIAPI*)();
    auto probe = reinterpret_cast<Probe>(FindExport(self->ImageBase, "vynFirmwareTestProbe"));
    if (probe == nullptr) {
        return false;
    }
    detail = probe();
    return detail == 0x600dcafe && FindExport(self->ImageBase, "vynNoSuchExport") == nullptr;
}

// The runtime's time functions on the real clock, in the application's own
// copy of the runtime: the firmware's time record read through its runtime
// services, and numbers formatted by the runtime's wide formatter in pool
// memory.
bool FirmwareClockReadAndFormatted(std::uint64_t& detail) {
    rt::gBootServices = gST->BootServices;
    rt::gRuntimeServices = gST->RuntimeServices;
    EFI_TIME direct{};
    if (gST->RuntimeServices->GetTime(&direct, nullptr) != EFI_SUCCESS) {
        return false;
    }
    rt_tm tm{};
    if (rt::GetLocalTimeTm(&tm) == nullptr) {
        return false;
    }
    detail = static_cast<std::uint64_t>(tm.tm_year) + 1900;
    const bool fields = tm.tm_year + 1900 == direct.Year && tm.tm_year >= 100 && tm.tm_mon >= 0 &&
                        tm.tm_mon < 12 && tm.tm_mday >= 1 && tm.tm_mday <= 31 && tm.tm_hour < 24 &&
                        tm.tm_min < 60 && tm.tm_sec < 61 && tm.tm_isdst == -1;
    rt_tm fixed{};
    fixed.tm_year = 124;
    fixed.tm_mon = 2;
    fixed.tm_mday = 5;
    fixed.tm_hour = 7;
    fixed.tm_min = 8;
    fixed.tm_sec = 9;
    char16_t text[32];
    const std::size_t n = RT_C(wcsftime)(text, 32, u"%Y-%m-%d %T|%s", &fixed);
    const char16_t expected[] = u"2024-03-05 07:08:09|1709622489";
    bool formatted = n == sizeof(expected) / sizeof(expected[0]) - 1;
    for (std::size_t i = 0; formatted && i <= n; ++i) {
        formatted = text[i] == expected[i];
    }
    return fields && formatted;
}

const CheckRow kSelfChecks[] = {
    {"export lookup finds and calls an exported function", &SelfExportFound, false},
    {"the runtime reads the firmware clock and formats a time", &FirmwareClockReadAndFormatted, false},
};

// --- The runtime's file layer on the firmware's FAT driver ---------------------------
// Run in the application's own copy of the runtime, after the driver is gone:
// the boot disk listed under /efifs, a file written there, read back and
// described, and every pool block returned when the layer stops. The test
// script reads the file back from the disk image with mcopy, so the text and
// the name must stay as the script expects them.

constexpr char kWrittenFileName[] = "/RUNTIME.TXT";
constexpr char kWrittenText[] = "written through the runtime's /efifs\n";
// Shown through descriptor 1 (the script looks for it in the serial log).
constexpr char kConsoleLine[] = "file layer: descriptor 1 reaches the console\n";

struct FileLayerRun {
    EFI_STATUS startStatus = EFI_NOT_STARTED;
    bool bootDiskListed = false;
    std::size_t volumesListed = 0;
    int writeFd = -2;
    std::int64_t written = -2;
    std::int64_t readBack = -2;
    bool sameText = false;
    std::int64_t statSize = -2;
    std::uint32_t statMode = 0;
    std::int64_t consoleWritten = -2;
    int missingOpen = 0;
    int missingErrno = 0;
    std::size_t poolBlocksBefore = 0;
    std::size_t poolBlocksAfter = ~std::size_t{0};
};

FileLayerRun gFiles;

bool SameUnits(const CHAR16* a, const CHAR16* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

void ListEfifs(const CHAR16* bootDisk) {
    const int fd = RT_C(open)("/efifs", RT_O_RDONLY);
    rt::FileObject* dir = rt::FdTableGet(fd);
    if (dir == nullptr) {
        return;
    }
    alignas(8) static unsigned char record[rt::kFileInfoRecordCapacity];
    for (int entry = 0; entry < 64; ++entry) {
        UINTN size = sizeof(record);
        if (dir->Read(dir, &size, record) != EFI_SUCCESS) {
            break;
        }
        const auto* info = reinterpret_cast<const EFI_FILE_INFO*>(record);
        if (info->FileName[0] == u'0') {
            ++gFiles.volumesListed;
            gFiles.bootDiskListed = gFiles.bootDiskListed || SameUnits(info->FileName, bootDisk);
        }
    }
    RT_C(close)(fd);
}

// The runtime reaches pool memory through its own view of the boot services,
// so only its blocks are counted: the FAT driver keeps caches of its own in
// the same pool.
EFI_BOOT_SERVICES gRuntimeBootServices;

// The device the application was loaded from and its name under /efifs;
// null when it cannot be told.
EFI_HANDLE BootDisk(CHAR16 (&name)[rt::kVolumeNameUnits + 1]) {
    const EFI_LOADED_IMAGE_PROTOCOL* self = SelfImage();
    if (self == nullptr ||
        rt::FormatVolumeName(self->DeviceHandle, name, name + rt::kVolumeNameUnits + 1) != 0) {
        return nullptr;
    }
    return self->DeviceHandle;
}

// "/efifs/", the volume's name and the file's path (which begins with "/");
// answers the length.
std::size_t EfifsPath(char (&path)[64], const CHAR16* volume, const char* file) {
    std::size_t n = 0;
    for (const char* p = "/efifs/"; *p != '\0'; ++p) {
        path[n++] = *p;
    }
    for (const CHAR16* unit = volume; *unit != 0; ++unit) {
        path[n++] = static_cast<char>(*unit);
    }
    for (const char* p = file; *p != '\0'; ++p) {
        path[n++] = *p;
    }
    path[n] = '\0';
    return n;
}

void RunFileLayer() {
    gRuntimeBootServices = *gST->BootServices;
    gFirmwareAllocatePool = gST->BootServices->AllocatePool;
    gFirmwareFreePool = gST->BootServices->FreePool;
    gRuntimeBootServices.AllocatePool = &TrackedAllocatePool;
    gRuntimeBootServices.FreePool = &TrackedFreePool;
    rt::gSystemTable = gST;
    rt::gBootServices = &gRuntimeBootServices;
    rt::gRuntimeServices = gST->RuntimeServices;
    CHAR16 bootDisk[rt::kVolumeNameUnits + 1] = {};
    if (BootDisk(bootDisk) == nullptr) {
        return;
    }
    char path[64];
    const std::size_t n = EfifsPath(path, bootDisk, kWrittenFileName);

    gFiles.poolBlocksBefore = LivePoolBlocks();
    rt::StartFileInfoPool();
    rt::StartPathPool();
    rt::StartRootDirectory();
    rt::StartFdTable();
    gFiles.startStatus = rt::StartEfifsDirectory();
    rt::MountEfifsVolumes();
    ListEfifs(bootDisk);

    const std::size_t length = Length(kWrittenText);
    gFiles.writeFd = RT_C(open)(path, RT_O_WRONLY | RT_O_CREAT | RT_O_TRUNC, 0644);
    gFiles.written = RT_C(write)(gFiles.writeFd, kWrittenText, length);
    RT_C(close)(gFiles.writeFd);

    const int fd = RT_C(open)(path, RT_O_RDONLY);
    char text[sizeof(kWrittenText) + 8] = {};
    gFiles.readBack = RT_C(read)(fd, text, sizeof(text));
    gFiles.sameText =
        gFiles.readBack == static_cast<std::int64_t>(length) && Equal(text, kWrittenText, length);
    rt_stat st{};
    if (RT_C(fstat)(fd, &st) == 0) {
        gFiles.statSize = st.st_size;
        gFiles.statMode = st.st_mode;
    }
    RT_C(close)(fd);

    gFiles.consoleWritten = RT_C(write)(1, kConsoleLine, Length(kConsoleLine));

    path[n - 1] = 'X';  // RUNTIME.TXX: not on the disk
    gFiles.missingOpen = RT_C(open)(path, RT_O_RDONLY);
    gFiles.missingErrno = RT_ERRNO;

    rt::StopEfifsDirectory();
    rt::StopFdTable();
    rt::StopRootDirectory();
    rt::StopPathPool();
    rt::StopFileInfoPool();
    gFiles.poolBlocksAfter = LivePoolBlocks();
    rt::gBootServices = gST->BootServices;
}

bool FileLayerStarted(std::uint64_t& detail) {
    detail = gFiles.startStatus;
    return gFiles.startStatus == EFI_SUCCESS;
}

bool BootDiskListedUnderEfifs(std::uint64_t& detail) {
    detail = gFiles.volumesListed;
    return gFiles.bootDiskListed;
}

bool FileWrittenThroughEfifs(std::uint64_t& detail) {
    detail = static_cast<std::uint64_t>(gFiles.written);
    return gFiles.writeFd == 3 && gFiles.written == static_cast<std::int64_t>(Length(kWrittenText));
}

bool FileReadBackAndDescribed(std::uint64_t& detail) {
    detail = static_cast<std::uint64_t>(gFiles.statSize);
    return gFiles.sameText && gFiles.statSize == static_cast<std::int64_t>(Length(kWrittenText)) &&
           (gFiles.statMode & RT_S_IFREG) != 0;
}

bool ConsoleDescriptorWrites(std::uint64_t& detail) {
    detail = static_cast<std::uint64_t>(gFiles.consoleWritten);
    return gFiles.consoleWritten == static_cast<std::int64_t>(Length(kConsoleLine));
}

bool MissingFileIsNoSuchFile(std::uint64_t& detail) {
    detail = static_cast<std::uint64_t>(gFiles.missingErrno);
    return gFiles.missingOpen == -1 && gFiles.missingErrno == RT_ENOENT;
}

bool FileLayerReturnedItsPool(std::uint64_t& detail) {
    detail = gFiles.poolBlocksAfter;
    return gFiles.poolBlocksAfter == gFiles.poolBlocksBefore;
}

const CheckRow kFileLayerChecks[] = {
    {"the runtime's file layer starts with /efifs in its root", &FileLayerStarted, true},
    {"the boot disk is listed under /efifs by its handle", &BootDiskListedUnderEfifs, false},
    {"a file is created and written through /efifs", &FileWrittenThroughEfifs, false},
    {"the file reads back and fstat gives its size", &FileReadBackAndDescribed, false},
    {"descriptor 1 writes to the console", &ConsoleDescriptorWrites, false},
    {"a missing file fails with ENOENT", &MissingFileIsNoSuchFile, false},
    {"the file layer returns every pool block when it stops", &FileLayerReturnedItsPool, false},
};

// --- The runtime's debug log on the firmware's FAT driver ----------------------------
// Also in the application's own copy of the runtime: lines gathered while there
// is no target (one message too large for the buffer, so counted as lost), the
// target found through a marker file on the boot disk, the flush, then the same
// file named by its volume path. The test script reads DEBUG.LOG back from the
// disk image, so names and texts must stay as the script expects them.

constexpr char kLogMarker[] = "/EFI/BOOT/BOOTX64.EFI";
constexpr char kLogName[] = "DEBUG.LOG";
constexpr char kLogPath[] = "/DEBUG.LOG";

struct DebugLogRun {
    int lostWithoutTarget = -2;
    int markerSetFile = -2;
    bool onBootDisk = false;
    int markerFlush = -2;
    int lostAfterFlush = -2;
    int pathSetFile = -2;
    int pathFlush = -2;
};

DebugLogRun gLog;
char gTooLargeMessage[rt::kDebugLogStaticBufferSize + 1];

void RunDebugLog() {
    CHAR16 bootDisk[rt::kVolumeNameUnits + 1] = {};
    EFI_HANDLE bootDevice = BootDisk(bootDisk);
    if (bootDevice == nullptr) {
        return;
    }
    // Buffered, so that nothing is tried before the explicit flushes.
    RT_C(LogSetBufferSize)(4096);
    RT_C(LogPrintf)("debug log: %s %d", "written in firmware", 42);
    unsigned char bytes[20];
    for (unsigned i = 0; i < sizeof(bytes); ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    RT_C(LogHexDump)("hex", bytes, sizeof(bytes));
    for (std::size_t i = 0; i < rt::kDebugLogStaticBufferSize; ++i) {
        gTooLargeMessage[i] = 'x';
    }
    RT_C(LogPrintf)("%s", gTooLargeMessage);
    gLog.lostWithoutTarget = RT_C(LogHasLostMessages)();

    gLog.markerSetFile = RT_C(LogSetFile)(rt::kLogFileTruncate, kLogName, kLogMarker);
    gLog.onBootDisk = rt::gDebugLog.targetDevice == bootDevice;
    gLog.markerFlush = RT_C(LogFlush)();
    gLog.lostAfterFlush = RT_C(LogHasLostMessages)();

    char path[64];
    EfifsPath(path, bootDisk, kLogPath);
    gLog.pathSetFile = RT_C(LogSetFile)(0, path, nullptr);
    RT_C(LogPrintf)("debug log: appended through the volume path");
    gLog.pathFlush = RT_C(LogFlush)();
}

bool LostWithoutTarget(std::uint64_t& detail) {
    detail = static_cast<std::uint64_t>(gLog.lostWithoutTarget);
    return gLog.lostWithoutTarget == -1;
}

bool LogTargetFoundByMarker(std::uint64_t& detail) {
    detail = static_cast<std::uint64_t>(gLog.markerSetFile);
    return gLog.markerSetFile == 0 && gLog.onBootDisk;
}

bool LogFlushedWithLostCount(std::uint64_t& detail) {
    detail = static_cast<std::uint64_t>(gLog.markerFlush);
    return gLog.markerFlush == 0 && gLog.lostAfterFlush == 0;
}

bool LogAppendedThroughVolumePath(std::uint64_t& detail) {
    detail = static_cast<std::uint64_t>(gLog.pathSetFile);
    return gLog.pathSetFile == 0 && gLog.pathFlush == 0;
}

const CheckRow kDebugLogChecks[] = {
    {"the debug log counts a message it has no room for", &LostWithoutTarget, false},
    {"the debug log finds its target on the boot disk through a marker file", &LogTargetFoundByMarker, false},
    {"the debug log flushes its lines and the lost count to the target", &LogFlushedWithLostCount, false},
    {"the debug log appends to a file named by its /efifs volume path", &LogAppendedThroughVolumePath, false},
};

struct Tally {
    unsigned passed = 0;
    unsigned failed = 0;
    bool blocked = false;
};

template <std::size_t N>
void RunChecks(const CheckRow (&rows)[N], Tally& tally) {
    for (const CheckRow& row : rows) {
        std::uint64_t detail = ~0ull;
        const bool ok = !tally.blocked && row.check(detail);
        if (ok) {
            ++tally.passed;
            Print("PASS ");
        } else {
            ++tally.failed;
            Print(tally.blocked ? "SKIP-FAIL " : "FAIL ");
        }
        Print(row.name);
        if (!ok && !tally.blocked && detail != ~0ull) {
            Print(" (");
            PrintNumber(detail, 16);
            Print(")");
        }
        Print("\n");
        if (!ok && row.critical) {
            tally.blocked = true;
        }
    }
}

void EndQemu(bool passed) {
    // isa-debug-exit: QEMU ends with (value << 1) | 1.
    const std::uint8_t value = passed ? 0 : 1;
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(static_cast<std::uint16_t>(0xf4)));
}

}  // namespace

extern "C" EFI_STATUS EFIAPI efi_main(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    rt::image::SelfRelocate();
    gST = systemTable;
    gSelf = imageHandle;
    gST->BootServices->SetWatchdogTimer(0, 0, 0, nullptr);
    Print("\nfirmware test: driver image\n");

    Tally tally;
    RunChecks(kSelfChecks, tally);
    RunSecureBoot();
    if (gSecureBoot.requested) {
        Print("firmware test: Secure Boot\n");
        RunChecks(kSecureBootChecks, tally);
    }
    RunDriver();
    RunChecks(kDriverChecks, tally);
    const bool driverBlocked = tally.blocked;
    TryUnloadWhileAFactoryIsHeld();
    UnloadDriver();
    tally.blocked = driverBlocked && gDriver.startStatus != EFI_SUCCESS;
    RunChecks(kUnloadChecks, tally);
    tally.blocked = false;
    RunFileLayer();
    RunChecks(kFileLayerChecks, tally);
    RunDebugLog();
    RunChecks(kDebugLogChecks, tally);

    PrintNumber(tally.passed, 10);
    Print(" passed, ");
    PrintNumber(tally.failed, 10);
    Print(" failed\n");
    EndQemu(tally.failed == 0);
    return tally.failed == 0 ? EFI_SUCCESS : EFI_ABORTED;
}

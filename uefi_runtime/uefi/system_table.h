/*
 * Lays out the tables through which an image reaches the firmware: EFI_SYSTEM_TABLE points to the
 * consoles and to the boot-services and runtime-services tables, whose slots are function
 * pointers. Calls go to whatever address lies at a slot's offset, so a slot added, dropped or
 * swapped would silently redirect calls to the wrong function. The function types therefore come
 * first, and static_asserts after each table pin chosen offsets and the total size. Boot services
 * end once ExitBootServices succeeds, while the runtime table outlives it.
 */
#pragma once
// The system table with the boot-services and runtime-services tables in their
// full slot order. Slots the runtime never calls keep an untyped pointer so the
// offsets of the ones it does call stay right.

#include "uefi_runtime/uefi/uefi_types.h"

// Only pointers to it are needed here; the full definition is in protocols.h, which includes this
// header and so cannot be included back.
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
struct EFI_CONFIGURATION_TABLE;

using EFI_RAISE_TPL = EFI_TPL(EFIAPI*)(EFI_TPL newTpl);
using EFI_RESTORE_TPL = void(EFIAPI*)(EFI_TPL oldTpl);
using EFI_ALLOCATE_PAGES = EFI_STATUS(EFIAPI*)(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType,
                                               UINTN pages, EFI_PHYSICAL_ADDRESS* memory);
using EFI_FREE_PAGES = EFI_STATUS(EFIAPI*)(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
using EFI_ALLOCATE_POOL = EFI_STATUS(EFIAPI*)(EFI_MEMORY_TYPE poolType, UINTN size, void** buffer);
using EFI_FREE_POOL = EFI_STATUS(EFIAPI*)(void* buffer);
using EFI_CREATE_EVENT = EFI_STATUS(EFIAPI*)(std::uint32_t type, EFI_TPL notifyTpl,
                                             EFI_EVENT_NOTIFY notifyFunction, void* notifyContext,
                                             EFI_EVENT* event);
using EFI_SET_TIMER = EFI_STATUS(EFIAPI*)(EFI_EVENT event, EFI_TIMER_DELAY type, std::uint64_t triggerTime);
using EFI_WAIT_FOR_EVENT = EFI_STATUS(EFIAPI*)(UINTN numberOfEvents, EFI_EVENT* event, UINTN* index);
using EFI_SIGNAL_EVENT = EFI_STATUS(EFIAPI*)(EFI_EVENT event);
using EFI_CLOSE_EVENT = EFI_STATUS(EFIAPI*)(EFI_EVENT event);
using EFI_CHECK_EVENT = EFI_STATUS(EFIAPI*)(EFI_EVENT event);
// The fixed 32-bit base keeps the argument's width the same whatever enum size the compiler would
// choose.
enum EFI_INTERFACE_TYPE : std::uint32_t {
    EFI_NATIVE_INTERFACE = 0,
};
using EFI_INSTALL_PROTOCOL_INTERFACE = EFI_STATUS(EFIAPI*)(EFI_HANDLE* handle, const EFI_GUID* protocol,
                                                           EFI_INTERFACE_TYPE interfaceType, void* interface);
using EFI_UNINSTALL_PROTOCOL_INTERFACE = EFI_STATUS(EFIAPI*)(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                             void* interface);
using EFI_HANDLE_PROTOCOL = EFI_STATUS(EFIAPI*)(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                void** interface);
using EFI_LOCATE_HANDLE = EFI_STATUS(EFIAPI*)(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol,
                                              void* searchKey, UINTN* bufferSize, EFI_HANDLE* buffer);
using EFI_IMAGE_LOAD = EFI_STATUS(EFIAPI*)(BOOLEAN bootPolicy, EFI_HANDLE parentImageHandle,
                                           EFI_DEVICE_PATH_PROTOCOL* devicePath, void* sourceBuffer,
                                           UINTN sourceSize, EFI_HANDLE* imageHandle);
using EFI_IMAGE_START = EFI_STATUS(EFIAPI*)(EFI_HANDLE imageHandle, UINTN* exitDataSize, CHAR16** exitData);
using EFI_EXIT = EFI_STATUS(EFIAPI*)(EFI_HANDLE imageHandle, EFI_STATUS exitStatus, UINTN exitDataSize,
                                     CHAR16* exitData);
using EFI_IMAGE_UNLOAD = EFI_STATUS(EFIAPI*)(EFI_HANDLE imageHandle);
using EFI_STALL = EFI_STATUS(EFIAPI*)(UINTN microseconds);
using EFI_SET_WATCHDOG_TIMER = EFI_STATUS(EFIAPI*)(UINTN timeout, std::uint64_t watchdogCode, UINTN dataSize,
                                                   CHAR16* watchdogData);
using EFI_OPEN_PROTOCOL = EFI_STATUS(EFIAPI*)(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface,
                                              EFI_HANDLE agentHandle, EFI_HANDLE controllerHandle,
                                              std::uint32_t attributes);
using EFI_CLOSE_PROTOCOL = EFI_STATUS(EFIAPI*)(EFI_HANDLE handle, const EFI_GUID* protocol,
                                               EFI_HANDLE agentHandle, EFI_HANDLE controllerHandle);
using EFI_LOCATE_HANDLE_BUFFER = EFI_STATUS(EFIAPI*)(EFI_LOCATE_SEARCH_TYPE searchType,
                                                     const EFI_GUID* protocol, void* searchKey,
                                                     UINTN* noHandles, EFI_HANDLE** buffer);
using EFI_LOCATE_PROTOCOL = EFI_STATUS(EFIAPI*)(const EFI_GUID* protocol, void* registration,
                                                void** interface);
using EFI_COPY_MEM = void(EFIAPI*)(void* destination, const void* source, UINTN length);
using EFI_SET_MEM = void(EFIAPI*)(void* buffer, UINTN size, std::uint8_t value);

// After the 24-byte header come 44 pointer slots, so slot i lies at 0x18 + 8 * i. AllocatePool is
// slot 5, which gives 0x18 + 0x28 = 0x40, as asserted below.
struct EFI_BOOT_SERVICES {
    EFI_TABLE_HEADER Hdr;
    // Task priority.
    EFI_RAISE_TPL RaiseTPL;
    // Takes the level that the matching RaiseTPL answered; nested raises are undone in reverse
    // order.
    EFI_RESTORE_TPL RestoreTPL;
    // Memory.
    EFI_ALLOCATE_PAGES AllocatePages;
    // Needs the page count given to AllocatePages; a page is 4 KiB whatever the processor's own
    // page size.
    EFI_FREE_PAGES FreePages;
    void* GetMemoryMap;
    EFI_ALLOCATE_POOL AllocatePool;
    // Takes no size, but only a pointer that came from the firmware's pool.
    EFI_FREE_POOL FreePool;
    // Events and timers.
    EFI_CREATE_EVENT CreateEvent;
    // The time is in units of 100 ns, so one millisecond is 10000; Stall, by contrast, counts
    // microseconds.
    EFI_SET_TIMER SetTimer;
    // Blocks until one of the events is signalled and stores its position in the array. It may be
    // called only at the application task priority.
    EFI_WAIT_FOR_EVENT WaitForEvent;
    EFI_SIGNAL_EVENT SignalEvent;
    EFI_CLOSE_EVENT CloseEvent;
    // The non-blocking counterpart of WaitForEvent: EFI_NOT_READY means not signalled yet. A
    // signalled event without a notify function is cleared by the check.
    EFI_CHECK_EVENT CheckEvent;
    // Protocol handlers.
    EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
    // To call an untyped slot, give it its function type with EFIAPI in place; the slot's size and
    // those after it stay the same.
    void* ReinstallProtocolInterface;
    // The interface pointer has to be the one that was installed, since handle, GUID and pointer
    // together name the entry.
    EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
    EFI_HANDLE_PROTOCOL HandleProtocol;
    void* Reserved;
    void* RegisterProtocolNotify;
    // The buffer size is in bytes, not handles: three handles need 24. Too small a buffer answers
    // EFI_BUFFER_TOO_SMALL with the needed size stored.
    EFI_LOCATE_HANDLE LocateHandle;
    void* LocateDevicePath;
    void* InstallConfigurationTable;
    // Images.
    EFI_IMAGE_LOAD LoadImage;
    // Returns when the started image returns or calls Exit. Exit data handed back lies in pool
    // memory that the caller frees.
    EFI_IMAGE_START StartImage;
    // Does not return when a running image names its own handle, so whatever must be cleaned up
    // has to be done before the call.
    EFI_EXIT Exit;
    EFI_IMAGE_UNLOAD UnloadImage;
    void* ExitBootServices;
    // Miscellaneous.
    void* GetNextMonotonicCount;
    EFI_STALL Stall;
    // The timeout is in seconds, and 0 switches the watchdog off.
    EFI_SET_WATCHDOG_TIMER SetWatchdogTimer;
    // Driver support.
    void* ConnectController;
    void* DisconnectController;
    // Open and close protocol.
    EFI_OPEN_PROTOCOL OpenProtocol;
    // Has to name the same agent and controller handles as the OpenProtocol call it ends, or the
    // entry is not found.
    EFI_CLOSE_PROTOCOL CloseProtocol;
    void* OpenProtocolInformation;
    // Library.
    void* ProtocolsPerHandle;
    // Allocates the handle array itself, so the caller frees it with FreePool; the count is in
    // handles, unlike LocateHandle's byte size.
    EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
    // Gives the first matching interface when no registration is passed, without telling which
    // handle it came from.
    EFI_LOCATE_PROTOCOL LocateProtocol;
    void* InstallMultipleProtocolInterfaces;
    void* UninstallMultipleProtocolInterfaces;
    // CRC and memory helpers.
    void* CalculateCrc32;
    EFI_COPY_MEM CopyMem;
    // The size comes before the value, the reverse of memset's last two arguments; swapping them
    // would still compile.
    EFI_SET_MEM SetMem;
    void* CreateEventEx;
};
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePool) == 0x40, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, CreateEvent) == 0x50, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, CheckEvent) == 0x78, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 0x98, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, LoadImage) == 0xC8, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, UnloadImage) == 0xE0, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, Stall) == 0xF8, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, OpenProtocol) == 0x118, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, LocateHandleBuffer) == 0x138, "EFI_BOOT_SERVICES layout");
static_assert(offsetof(EFI_BOOT_SERVICES, CopyMem) == 0x160, "EFI_BOOT_SERVICES layout");
static_assert(sizeof(EFI_BOOT_SERVICES) == 0x178, "EFI_BOOT_SERVICES layout");

using EFI_GET_TIME = EFI_STATUS(EFIAPI*)(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities);
using EFI_RESET_SYSTEM = void(EFIAPI*)(std::uint32_t resetType, EFI_STATUS resetStatus, UINTN dataSize,
                                       void* resetData);

// The same header followed by 14 slots: ResetSystem is slot 10, at 0x18 + 0x50 = 0x68.
struct EFI_RUNTIME_SERVICES {
    EFI_TABLE_HEADER Hdr;
    EFI_GET_TIME GetTime;
    void* SetTime;
    void* GetWakeupTime;
    void* SetWakeupTime;
    void* SetVirtualAddressMap;
    void* ConvertPointer;
    void* GetVariable;
    void* GetNextVariableName;
    void* SetVariable;
    void* GetNextHighMonotonicCount;
    // Does not return, so data still buffered in open files has to be flushed first.
    EFI_RESET_SYSTEM ResetSystem;
    void* UpdateCapsule;
    void* QueryCapsuleCapabilities;
    void* QueryVariableInfo;
};
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetTime) == 0x18, "EFI_RUNTIME_SERVICES layout");
static_assert(offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 0x68, "EFI_RUNTIME_SERVICES layout");
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 0x88, "EFI_RUNTIME_SERVICES layout");

// One entry of the array at the end of the system table: the GUID tells what kind of data
// VendorTable points to, and so how to read it.
struct EFI_CONFIGURATION_TABLE {
    EFI_GUID VendorGuid;
    void* VendorTable;
};
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24, "EFI_CONFIGURATION_TABLE layout");

// The root from which the two service tables are bound. FirmwareRevision is 32 bits wide and is
// followed by four bytes of padding, so ConsoleInHandle lies at 0x28 rather than 0x24.
struct EFI_SYSTEM_TABLE {
    EFI_TABLE_HEADER Hdr;
    CHAR16* FirmwareVendor;
    std::uint32_t FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    // Untyped because no console input protocol is declared here.
    void* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
    EFI_HANDLE StandardErrorHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    UINTN NumberOfTableEntries;
    // Points to NumberOfTableEntries consecutive entries; there is no end marker, so the count is
    // the only bound.
    EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
static_assert(offsetof(EFI_SYSTEM_TABLE, ConsoleInHandle) == 0x28, "EFI_SYSTEM_TABLE layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConOut) == 0x40, "EFI_SYSTEM_TABLE layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 0x58, "EFI_SYSTEM_TABLE layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == 0x60, "EFI_SYSTEM_TABLE layout");
static_assert(sizeof(EFI_SYSTEM_TABLE) == 0x78, "EFI_SYSTEM_TABLE layout");

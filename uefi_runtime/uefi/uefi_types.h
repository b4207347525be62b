/*
 * Defines the scalar types, status encoding, GUID comparison and plain records that firmware
 * tables and calls are expressed in. Results travel as an EFI_STATUS, which callers test with
 * EfiIsError or compare with a named constant, while GUIDs are matched by value through SameGuid.
 * The structs describe memory shared with the firmware, so field order and width are a binary
 * contract, and the static_asserts stop the build if a checked layout shifts. Handles and events
 * are both bare void pointers, so the compiler cannot catch one passed as the other.
 */
#pragma once
// Basic UEFI types, status codes and constants, written from the layouts the
// UEFI specification publishes. Every table and protocol the runtime touches is
// declared in this folder; nothing here comes from any platform kit.

#include <cstddef>
#include <cstdint>

// Every function the firmware calls or that is reached through a firmware
// table uses the firmware's calling convention, in the host build as well.
#define EFIAPI __attribute__((ms_abi))

using UINTN = std::uint64_t;
using INTN = std::int64_t;
using CHAR16 = char16_t;
using BOOLEAN = std::uint8_t;
using EFI_STATUS = UINTN;
using EFI_HANDLE = void*;
using EFI_EVENT = void*;
using EFI_TPL = UINTN;
using EFI_PHYSICAL_ADDRESS = std::uint64_t;
using EFI_VIRTUAL_ADDRESS = std::uint64_t;

struct EFI_GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID layout");

// Compares contents, so two separate copies of one GUID match. The fields fill all 16 bytes
// without padding, so equal fields mean equal memory.
inline bool SameGuid(const EFI_GUID& a, const EFI_GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

// Status codes: errors have the top bit set, warnings do not.
constexpr EFI_STATUS kEfiErrorBit = 0x8000000000000000ull;
// Sets the top bit over the code: EfiError(14) gives 0x800000000000000E.
constexpr EFI_STATUS EfiError(UINTN code) {
    return kEfiErrorBit | code;
}
// Looks at the top bit alone, so a warning such as 4 yields false just like EFI_SUCCESS. Code that
// must notice warnings has to compare with EFI_SUCCESS itself.
constexpr bool EfiIsError(EFI_STATUS status) {
    return (status & kEfiErrorBit) != 0;
}

constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = EfiError(1);
constexpr EFI_STATUS EFI_INVALID_PARAMETER = EfiError(2);
constexpr EFI_STATUS EFI_UNSUPPORTED = EfiError(3);
constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EfiError(4);
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EfiError(5);
constexpr EFI_STATUS EFI_NOT_READY = EfiError(6);
constexpr EFI_STATUS EFI_DEVICE_ERROR = EfiError(7);
constexpr EFI_STATUS EFI_WRITE_PROTECTED = EfiError(8);
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EfiError(9);
constexpr EFI_STATUS EFI_VOLUME_CORRUPTED = EfiError(10);
constexpr EFI_STATUS EFI_VOLUME_FULL = EfiError(11);
constexpr EFI_STATUS EFI_NO_MEDIA = EfiError(12);
constexpr EFI_STATUS EFI_MEDIA_CHANGED = EfiError(13);
constexpr EFI_STATUS EFI_NOT_FOUND = EfiError(14);
constexpr EFI_STATUS EFI_ACCESS_DENIED = EfiError(15);
constexpr EFI_STATUS EFI_NO_RESPONSE = EfiError(16);
constexpr EFI_STATUS EFI_NO_MAPPING = EfiError(17);
constexpr EFI_STATUS EFI_TIMEOUT = EfiError(18);
constexpr EFI_STATUS EFI_NOT_STARTED = EfiError(19);
constexpr EFI_STATUS EFI_ALREADY_STARTED = EfiError(20);
constexpr EFI_STATUS EFI_ABORTED = EfiError(21);
// The numbering jumps from 21 to 24 here, and from 28 to 31 below. The values are fixed by the
// firmware interface, so the gaps must not be closed.
constexpr EFI_STATUS EFI_PROTOCOL_ERROR = EfiError(24);
constexpr EFI_STATUS EFI_INCOMPATIBLE_VERSION = EfiError(25);
constexpr EFI_STATUS EFI_SECURITY_VIOLATION = EfiError(26);
constexpr EFI_STATUS EFI_CRC_ERROR = EfiError(27);
constexpr EFI_STATUS EFI_END_OF_MEDIA = EfiError(28);
constexpr EFI_STATUS EFI_END_OF_FILE = EfiError(31);

// Warnings: the operation completed, with a reservation.
constexpr EFI_STATUS EFI_WARN_UNKNOWN_GLYPH = 1;
constexpr EFI_STATUS EFI_WARN_DELETE_FAILURE = 2;
constexpr EFI_STATUS EFI_WARN_WRITE_FAILURE = 3;
// Not the error of similar name with its top bit cleared: that error has code 5, while code 4 with
// the bit set is EFI_BAD_BUFFER_SIZE.
constexpr EFI_STATUS EFI_WARN_BUFFER_TOO_SMALL = 4;

struct EFI_TABLE_HEADER {
    std::uint64_t Signature;
    std::uint32_t Revision;
    // Counts the bytes of the whole table that starts with this header, not just these 24.
    std::uint32_t HeaderSize;
    std::uint32_t CRC32;
    std::uint32_t Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER layout");

struct EFI_TIME {
    std::uint16_t Year;
    std::uint8_t Month;
    std::uint8_t Day;
    std::uint8_t Hour;
    std::uint8_t Minute;
    std::uint8_t Second;
    // Fills offset 7 (2 + 5 bytes precede it), so Nanosecond lands on its 4-byte boundary at 8.
    std::uint8_t Pad1;
    std::uint32_t Nanosecond;
    std::int16_t TimeZone;
    std::uint8_t Daylight;
    std::uint8_t Pad2;
};
static_assert(sizeof(EFI_TIME) == 16, "EFI_TIME layout");
static_assert(offsetof(EFI_TIME, Nanosecond) == 8, "EFI_TIME layout");
static_assert(offsetof(EFI_TIME, TimeZone) == 12, "EFI_TIME layout");

struct EFI_TIME_CAPABILITIES {
    std::uint32_t Resolution;
    std::uint32_t Accuracy;
    // Ends at byte 9; the 4-byte alignment of the fields above pads the struct to 12.
    BOOLEAN SetsToZero;
};
static_assert(sizeof(EFI_TIME_CAPABILITIES) == 12, "EFI_TIME_CAPABILITIES layout");

// 2047 lies outside the -1440 to 1440 minutes a real offset can take, so it cannot be mistaken for
// one.
constexpr std::int16_t EFI_UNSPECIFIED_TIMEZONE = 0x07FF;

// Memory types of AllocatePool.
enum EFI_MEMORY_TYPE : std::uint32_t {
    EfiReservedMemoryType = 0,
    EfiLoaderCode = 1,
    EfiLoaderData = 2,
    EfiBootServicesCode = 3,
    EfiBootServicesData = 4,
    EfiRuntimeServicesCode = 5,
    EfiRuntimeServicesData = 6,
    EfiConventionalMemory = 7,
};

enum EFI_ALLOCATE_TYPE : std::uint32_t {
    AllocateAnyPages = 0,
    AllocateMaxAddress = 1,
    AllocateAddress = 2,
};

// Task priority levels.
constexpr EFI_TPL TPL_APPLICATION = 4;
constexpr EFI_TPL TPL_CALLBACK = 8;
constexpr EFI_TPL TPL_NOTIFY = 16;
constexpr EFI_TPL TPL_HIGH_LEVEL = 31;

// Event types.
constexpr std::uint32_t EVT_TIMER = 0x80000000u;
constexpr std::uint32_t EVT_RUNTIME = 0x40000000u;
constexpr std::uint32_t EVT_NOTIFY_WAIT = 0x00000100u;
constexpr std::uint32_t EVT_NOTIFY_SIGNAL = 0x00000200u;
constexpr std::uint32_t EVT_SIGNAL_EXIT_BOOT_SERVICES = 0x00000201u;
// Combines EVT_RUNTIME, EVT_NOTIFY_SIGNAL, 0x20000000 and a low 2, so compare the whole value; a
// test for EVT_NOTIFY_SIGNAL alone also matches the exit event above.
constexpr std::uint32_t EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE = 0x60000202u;

enum EFI_TIMER_DELAY : std::uint32_t {
    TimerCancel = 0,
    TimerPeriodic = 1,
    TimerRelative = 2,
};

enum EFI_LOCATE_SEARCH_TYPE : std::uint32_t {
    AllHandles = 0,
    ByRegisterNotify = 1,
    ByProtocol = 2,
};

// OpenProtocol attributes.
constexpr std::uint32_t EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL = 0x00000001u;
constexpr std::uint32_t EFI_OPEN_PROTOCOL_GET_PROTOCOL = 0x00000002u;

using EFI_EVENT_NOTIFY = void(EFIAPI*)(EFI_EVENT event, void* context);

// A device path is only passed through by the runtime; its nodes are opaque.
struct EFI_DEVICE_PATH_PROTOCOL {
    std::uint8_t Type;
    std::uint8_t SubType;
    // Two bytes, low byte first, instead of a 16-bit integer: this keeps the struct's alignment at
    // 1, so a node may start at an odd address.
    std::uint8_t Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "EFI_DEVICE_PATH_PROTOCOL layout");

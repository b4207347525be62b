/*
 * Turns a result code into readable text or hexadecimal digits. GetResultCodeText picks the table
 * by facility: platform codes index an array directly, others go through a binary search, and both
 * paths fall back to a fixed text rather than null. The description pointers refer to constant
 * literals, so they stay valid and are not to be freed. Static assertions check the order and
 * sizes the lookups rely on.
 */
#include "vyn/rtl/result_code_text.h"

#include <cstddef>
#include <cstdint>

namespace vyn {
namespace {

struct CodeText {
    result_t code;
    const wchar* text;
};

// Sorted by code for the binary search below.
constexpr CodeText kFrameworkTexts[] = {
    {sOk, u"No error"},
    {sFalse, u"False"},
    {eInterfaceNotSupported, u"Interface not supported"},
    {eUnexpected, u"Unexpected"},
    {eOutOfMemory, u"Out of memory"},
    {eNotSupported, u"Not supported"},
    {eNotImplemented, u"Not implemented"},
    {eBufferTooSmall, u"Buffer too small"},
    {eAccessDenied, u"Access denied"},
    {eInvalidArgument, u"Invalid argument"},
    {eNotMatched, u"Not matched"},
    {eUnspecifiedError, u"Unspecified error"},
    {eNotFound, u"Not found"},
    {eFound, u"Found"},
    {eLocked, u"Locked"},
    {eNotLocked, u"Not locked"},
    {eOperationCanceled, u"Operation cancelled"},
    {eMethodNotFound, u"Method not found"},
    {eStackIsEmpty, u"Stack is empty"},
    {eMediaError, u"Media error"},
    {eInvalidSignature, u"Invalid signature"},
    {eInvalidVersion, u"Invalid version"},
    {eInvalidSize, u"Invalid size"},
    {eInvalidType, u"Invalid type"},
    {eInvalidIndex, u"Invalid index"},
    {eOutOfSpace, u"Out of space"},
    {eNotReady, u"Not ready"},
    {eLessThan, u"Less than"},
    {eMoreThan, u"More than"},
    {eProhibited, u"Prohibited"},
    {eAlreadyDone, u"Already done"},
    {eNeedReboot, u"Need reboot"},
    {eBasesCorrupted, u"Bases corrupted"},
    {eInvalidState, u"Invalid state"},
    {eNotInitialized, u"Not initialized"},
    {eInsufficientResources, u"Insufficient resources"},
    {eInvalidResult, u"Invalid result"},
    {eUnknownException, u"Unknown exception"},
    {eMetaInformationNotFound, u"Meta information not found"},
    {ePropertyNotFound, u"Property not found"},
    {eOperationTimeout, u"Operation timeout"},
};

constexpr std::size_t kFrameworkCount = sizeof(kFrameworkTexts) / sizeof(kFrameworkTexts[0]);
// A new framework code needs a row at its sorted place and this number raised; without a row it
// reads as unknown.
static_assert(kFrameworkCount == 41, "the framework's own codes");

constexpr bool SortedByCode() {
    for (std::size_t i = 1; i < kFrameworkCount; ++i) {
        // Equal neighbours are refused as well as falling ones, so a code cannot have two texts.
        if (kFrameworkTexts[i - 1].code >= kFrameworkTexts[i].code) {
            return false;
        }
    }
    return true;
}
static_assert(SortedByCode(), "the lookup is a binary search");

constexpr const wchar* kUnknownResultCode = u"Unknown result code";
constexpr const wchar* kUnknownPlatformResultCode = u"Unknown platform result code";

constexpr result_t kPlatformFirst = ePlatformUnspecified;
constexpr std::uint32_t kPlatformFacility = 1;

// Indexed by code - 0x80010100; null slots have no text of their own.
constexpr const wchar* kPlatformTexts[] = {
    u"Unspecified platform error",
    u"Invalid handle",
    u"File not found",
    u"Path not found",
    u"Sharing violation",
    u"Already exists",
    u"Wait abandoned",
    u"Symbol not found",
    u"Sxs is incorrect",
    u"Invalid path name",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    u"Cannot open an anonymous level security token",
    u"Password is invalid",
    u"Module not found",
};
constexpr std::uint32_t kPlatformSlots = sizeof(kPlatformTexts) / sizeof(kPlatformTexts[0]);
static_assert(kPlatformSlots == ePlatformModuleNotFound - kPlatformFirst + 1,
              "one slot per platform code up to the last");

const wchar* PlatformDescription(result_t code) noexcept {
    // Unsigned: a success value of facility 1 lies below the first code and
    // wraps to a large index.
    const std::uint32_t index = code - kPlatformFirst;
    // The range test must come first, since it guards the array read. 0x80010102 gives index 2,
    // "File not found"; 0x8001010a gives 10, a null slot, and gets the unknown text.
    if (index < kPlatformSlots && kPlatformTexts[index] != nullptr) {
        return kPlatformTexts[index];
    }
    return kUnknownPlatformResultCode;
}

}  // namespace

const wchar* GetResultCodeDescription(result_t code) noexcept {
    std::size_t low = 0;
    std::size_t high = kFrameworkCount;
    // Rows before low have smaller codes and rows from high on have codes not below the one
    // sought, so the loop ends with low at the first row that could match.
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (kFrameworkTexts[mid].code < code) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // low equals the count when code lies above the last row, as 0x80010102 does, so the bound is
    // tested before the row is read. 0x80000073 stops at the row for 0x80000076 and is unknown.
    if (low < kFrameworkCount && kFrameworkTexts[low].code == code) {
        return kFrameworkTexts[low].text;
    }
    return kUnknownResultCode;
}

wstring_t GetResultCodeText(result_t code) {
    const wchar* text =
        Facility(code) == kPlatformFacility ? PlatformDescription(code) : GetResultCodeDescription(code);
    return wstring_t(text);
}

std::string FormatResultCode(result_t code) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "0x00000000";
    for (std::size_t i = 0; i < 8; ++i) {
        // Fills from the right, lowest four bits first: for 0x8000004c, i = 0 puts c at index 9, i
        // = 1 puts 4 at index 8 and i = 7 puts 8 at index 2, just after the prefix.
        text[9 - i] = kDigits[(code >> (4 * i)) & 0xf];
    }
    return text;
}

}  // namespace vyn

/*
 * Packs success or failure and an origin into one 32-bit value: the top bit marks failure, bits 16
 * to 30 hold the facility and the low 16 bits tell codes apart. Succeeded and Failed look at the
 * top bit alone, while Facility masks it off. The text lookup depends on these numbers: framework
 * codes are searched in ascending order, platform codes serve as array indexes.
 */
#pragma once
// Result codes: every operation that crosses an interface answers one.

#include <cstdint>

#include "vyn/rtl/config.h"

namespace vyn {

using result_t = std::uint32_t;

constexpr result_t sOk = 0x00000000;
// A success code too: Succeeded accepts it, so code that needs plain sOk must compare with sOk, as
// the typed property get does.
constexpr result_t sFalse = 0x00000001;
constexpr result_t eInterfaceNotSupported = 0x80000001;
constexpr result_t eUnexpected = 0x80000040;
constexpr result_t eOutOfMemory = 0x80000041;
constexpr result_t eNotSupported = 0x80000042;
constexpr result_t eNotImplemented = 0x80000043;
constexpr result_t eBufferTooSmall = 0x80000044;
constexpr result_t eAccessDenied = 0x80000045;
constexpr result_t eInvalidArgument = 0x80000046;
constexpr result_t eNotMatched = 0x8000004a;
// Also how PropertyEnumerator::Next reports that no entry is left, so a walk that ends with it has
// not necessarily failed.
constexpr result_t eUnspecifiedError = 0x8000004b;
constexpr result_t eNotFound = 0x8000004c;
constexpr result_t eFound = 0x8000004d;
constexpr result_t eLocked = 0x8000004f;
constexpr result_t eNotLocked = 0x80000050;
constexpr result_t eOperationCanceled = 0x80000051;
constexpr result_t eMethodNotFound = 0x80000057;
constexpr result_t eStackIsEmpty = 0x80000058;
constexpr result_t eMediaError = 0x80000059;
constexpr result_t eInvalidSignature = 0x8000005a;
constexpr result_t eInvalidVersion = 0x8000005b;
constexpr result_t eInvalidSize = 0x8000005c;
constexpr result_t eInvalidType = 0x8000005d;
constexpr result_t eInvalidIndex = 0x8000005e;
constexpr result_t eOutOfSpace = 0x80000062;
constexpr result_t eNotReady = 0x80000063;
constexpr result_t eLessThan = 0x80000064;
constexpr result_t eMoreThan = 0x80000065;
constexpr result_t eProhibited = 0x80000066;
constexpr result_t eAlreadyDone = 0x80000067;
constexpr result_t eNeedReboot = 0x80000068;
constexpr result_t eBasesCorrupted = 0x80000069;
constexpr result_t eInvalidState = 0x8000006a;
constexpr result_t eNotInitialized = 0x8000006b;
constexpr result_t eInsufficientResources = 0x8000006c;
constexpr result_t eInvalidResult = 0x80000071;
constexpr result_t eUnknownException = 0x80000072;
constexpr result_t eMetaInformationNotFound = 0x80000076;
constexpr result_t ePropertyNotFound = 0x80000180;
constexpr result_t eOperationTimeout = 0x80000221;
constexpr result_t ePlatformUnspecified = 0x80010100;
constexpr result_t ePlatformInvalidHandle = 0x80010101;
constexpr result_t ePlatformFileNotFound = 0x80010102;
constexpr result_t ePlatformPathNotFound = 0x80010103;
constexpr result_t ePlatformSharingViolation = 0x80010104;
constexpr result_t ePlatformAlreadyExists = 0x80010105;
constexpr result_t ePlatformWaitAbandoned = 0x80010106;
constexpr result_t ePlatformSymbolNotFound = 0x80010107;
constexpr result_t ePlatformSxsIncorrect = 0x80010108;
constexpr result_t ePlatformInvalidPathName = 0x80010109;
// The six values 0x8001010a to 0x8001010f are skipped before this one; the platform text table
// holds null slots for them to keep its indexes aligned.
constexpr result_t ePlatformAnonymousToken = 0x80010110;
constexpr result_t ePlatformInvalidPassword = 0x80010111;
constexpr result_t ePlatformModuleNotFound = 0x80010112;

// Contract violations are answered with these codes although they have no text
// of their own (they read "Unknown result code").
constexpr result_t eRequireViolation = 0x80000073;
constexpr result_t eInvariantViolation = 0x80000074;
constexpr result_t eEnsureViolation = 0x80000075;

constexpr bool Succeeded(result_t code) {
    // Reads the top bit as a sign: 0x80000046 turns negative and fails, 0x00000001 stays positive
    // and succeeds.
    return static_cast<std::int32_t>(code) >= 0;
}
constexpr bool Failed(result_t code) {
    return !Succeeded(code);
}

// The code's facility: bits 16 to 30. Facility 1 holds the platform codes.
constexpr std::uint32_t Facility(result_t code) {
    // Dropping the top bit first makes 0x80010102 give 0x00010000 and so 1; with it kept the
    // result would be 0x8001.
    return (code & 0x7fff0000u) >> 16;
}

}  // namespace vyn

#define VYN_SUCCEEDED(code) (::vyn::Succeeded(code))
#define VYN_FAILED(code) (::vyn::Failed(code))

#pragma once
// The runtime's debug log: time-stamped lines gathered in memory and appended
// to a file on a firmware volume when the buffer is flushed. A message that
// finds no room is counted as lost, and the count is written into the file
// after the next complete flush. Without a target the text stays in memory.
//
// The target is an absolute volume path, "\efifs\0x" with the 16 digits of the
// volume's device handle, a backslash and the path on the volume, or a path
// relative to the first writable volume that holds a marker file.

#include <stdarg.h>
#include <stdint.h>

#include "uefi_runtime/rt_types.h"
#include "uefi_runtime/uefi/uefi_types.h"

namespace rt {

// Units of a path slot and of the target path, the terminating 0 included.
constexpr size_t kDebugLogPathUnits = 256;
constexpr size_t kDebugLogStaticBufferSize = 0x8000;

// Mode bits of a path slot.
constexpr uint32_t kDebugLogMarker = 0x1;        // a marker file to search the volumes for
constexpr uint32_t kDebugLogTruncate = 0x2;      // emptied when it becomes the target
constexpr uint32_t kDebugLogStampedName = 0x4;   // a time stamp goes into the file name
constexpr uint32_t kDebugLogRelativePath = 0x8;  // relative to the volume found through slot 0

// Flags of LogSetFile.
constexpr int kLogFileTruncate = 0x1;
constexpr int kLogFileStampedName = 0x2;

struct DebugLogBuffer {
    char* begin;
    char* end;  // capacity
    char* fill;
    bool full;  // a message did not fit since the buffer was last emptied
};

struct DebugLogPathSlot {
    uint32_t mode;
    rt_wchar_t path[kDebugLogPathUnits];
};

struct DebugLog {
    EFI_HANDLE targetDevice;
    rt_wchar_t targetPath[kDebugLogPathUnits];
    uint32_t pathSlotCount;
    DebugLogPathSlot pathSlots[2];
    DebugLog* nextLog;
    uint32_t lostMessages;
    bool unbuffered;
    bool registered;
    DebugLogBuffer staticBuffer;
    DebugLogBuffer heapBuffer;
    DebugLogBuffer* activeBuffer;

    // One line: time stamp, tab, the formatted text and a line feed.
    static void VPrintf(DebugLog* log, const char* format, va_list arguments);
    static void Printf(DebugLog* log, const char* format, ...);
    // 0 when the file was reached and written to (a partial write keeps the
    // rest pending; the lost count follows only a complete one), else -1.
    static int Flush(DebugLog* log);
    // Flags are kLogFileTruncate and kLogFileStampedName; 0, or -1 with
    // ENOENT and no target.
    static int SetFile(DebugLog* log, int flags, const char* path, const char* marker);
    // Size 0 makes the log unbuffered (a flush after every message).
    static void SetBufferSize(DebugLog* log, size_t size);
    // Lines of 16 bytes as hexadecimal pairs, headed by the offset within the
    // data when a prefix is given, else by the line's address.
    static void HexDump(DebugLog* log, const char* prefix, const void* data, size_t size);

    // Stores a path into a slot; a null path empties the slot list. A path with
    // kDebugLogRelativePath and without kDebugLogMarker goes to slot 1 and
    // needs slot 0. Too long or invalid UTF-8: EFI_BUFFER_TOO_SMALL.
    static EFI_STATUS SetPath(DebugLog* log, uint32_t mode, const char* path);
    // The same for UTF-16 text of at most 254 units.
    static EFI_STATUS SetPathUtf16(DebugLog* log, uint32_t mode, const rt_wchar_t* path);

    // Finds the device and creates the file the slots describe; on failure
    // there is no target.
    static EFI_STATUS OpenTarget(DebugLog* log);
    static EFI_STATUS ResolveTarget(DebugLog* log);
};

extern DebugLog gDebugLog;

// The exit handler of the log machinery: every registered log is flushed and
// unbuffered, so later messages are written at once.
void FlushAllLogsAtExit();

// The runtime's own lines, as the image entry writes them.
void WriteDebugLogLine(const char* message);

#if !defined(VYN_IMAGE_BUILD)
// Back to the state at load: no target, static buffer, nothing pending, no
// registration; a heap buffer is freed.
void ResetDebugLogForTests();
#endif

}  // namespace rt

extern "C" {

void RT_C(LogPrintf)(const char* format, ...);
void RT_C(LogVPrintf)(const char* format, va_list arguments);
int RT_C(LogSetFile)(int flags, const char* path, const char* marker);
void RT_C(LogSetBufferSize)(size_t size);
int RT_C(LogFlush)(void);
// -1 while messages are counted as lost, else 0.
int RT_C(LogHasLostMessages)(void);
void RT_C(LogHexDump)(const char* prefix, const void* data, size_t size);

}  // extern "C"

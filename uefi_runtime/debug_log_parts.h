#pragma once
// What the files of the debug log share: the buffer arithmetic, the building
// of one line, the opening of the target, the reading of a target path and
// the flush in progress. Each file holds one concern:
//   debug_log_impl.cpp         messages, buffers, registration, the C calls
//   debug_log_line_impl.cpp    one line: time stamp, text, line feed
//   debug_log_path_impl.cpp    path slots and the absolute volume path
//   debug_log_target_impl.cpp  finding the volume and creating the file
//   debug_log_flush_impl.cpp   writing what is pending to the file

#include <stddef.h>
#include <stdint.h>

#include "uefi_runtime/debug_log.h"
#include "uefi_runtime/uefi/uefi.h"

namespace rt::debug_log_detail {

// The longest target path, without its terminator.
constexpr size_t kMaxPathUnits = kDebugLogPathUnits - 1;

inline size_t Pending(const DebugLogBuffer& buffer) {
    return static_cast<size_t>(buffer.fill - buffer.begin);
}

// --- Building one line (debug_log_line_impl.cpp) ----------------------------------------

// The line under construction: where it has got to in the active buffer.
struct LineCursor {
    char* fill;
    char* end;
    bool full;
};

// A FormatSink that appends to a LineCursor.
int AppendToLine(void* context, const char* bytes, size_t count);
void PutChar(LineCursor& line, char c);
// Firmware-local time, no zone conversion, and a tab; nothing when the clock
// cannot be read.
void PutTimeStamp(LineCursor& line);

// The fields of a time stamp: year (4 digits), month, day, hour, minute and
// second (2 digits each).
constexpr int kStampFields = 6;
constexpr int kStampDigits[kStampFields] = {4, 2, 2, 2, 2, 2};

void StampFields(const EFI_TIME& now, unsigned (&values)[kStampFields]);

// --- Target paths (debug_log_path_impl.cpp) --------------------------------------------

// "\efifs\0x<digits>\rest": the device handle and where the rest begins.
bool ParseVolumePath(const rt_wchar_t* path, EFI_HANDLE* device, const rt_wchar_t** rest);

// --- The target file (debug_log_target_impl.cpp) ---------------------------------------

// The log's target opened for reading and writing.
EFI_STATUS OpenTargetFile(const DebugLog* log, EFI_FILE_PROTOCOL** file);

// --- Writing out (debug_log_flush_impl.cpp) --------------------------------------------

// The frame of the flush in progress, or null.
extern const void* gFlushOwner;

}  // namespace rt::debug_log_detail

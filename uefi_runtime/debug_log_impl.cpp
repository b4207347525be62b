#include "uefi_runtime/debug_log.h"

#include "uefi_runtime/debug_log_parts.h"
#include "uefi_runtime/exit_handlers.h"
#include "uefi_runtime/memory.h"
#include "uefi_runtime/rt_errno.h"
#include "uefi_runtime/rt_format.h"
#include "uefi_runtime/rt_string.h"

namespace rt {

using namespace debug_log_detail;

namespace {

constexpr int kAttemptsPerMessage = 4;

char gStaticStorage[kDebugLogStaticBufferSize];

DebugLog* gRegisteredLogs = nullptr;
bool gExitHandlerRegistered = false;
bool gExitBegun = false;

// The state at load is unbuffered, with the given storage as active buffer. The log points into
// itself (activeBuffer to its own staticBuffer), so `self` must be the object's final address; a
// copy elsewhere would still use the original's buffer.
constexpr DebugLog InitialDebugLog(DebugLog* self, char* storage) {
    return DebugLog{nullptr,
                    {},
                    0,
                    {},
                    nullptr,
                    0,
                    true,
                    false,
                    {storage, storage + kDebugLogStaticBufferSize, storage, false},
                    {nullptr, nullptr, nullptr, false},
                    &self->staticBuffer};
}

size_t Capacity(const DebugLogBuffer& buffer) {
    return static_cast<size_t>(buffer.end - buffer.begin);
}

// Called on a log's first message. If atexit fails, the log still counts as registered, and the
// handler is tried again when another log registers.
void RegisterLog(DebugLog* log) {
    log->nextLog = gRegisteredLogs;
    gRegisteredLogs = log;
    log->registered = true;
    if (!gExitHandlerRegistered && RT_C(atexit)(&FlushAllLogsAtExit) == 0) {
        gExitHandlerRegistered = true;
    }
}

void FreeHeapBuffer(DebugLog* log) {
    if (log->heapBuffer.begin != nullptr) {
        RT_C(free)(log->heapBuffer.begin);
    }
    log->heapBuffer = DebugLogBuffer{nullptr, nullptr, nullptr, false};
}

// Moves what is pending in the active buffer to the start of `to`, which becomes active.
void MovePendingTo(DebugLog* log, DebugLogBuffer& to, size_t pending) {
    // `pending` must fit the capacity of `to`. A caller may pass 0 to start empty, which discards
    // the text.
    DebugLogBuffer& from = *log->activeBuffer;
    if (&from != &to) {
        RT_C(memmove)(to.begin, from.begin, pending);
    }
    to.fill = to.begin + pending;
    to.full = false;
    log->activeBuffer = &to;
}

}  // namespace

DebugLog gDebugLog = InitialDebugLog(&gDebugLog, gStaticStorage);

// Formats straight into the free part of the active buffer and moves `fill` only when the whole
// line is there, so half a line never becomes pending. With 32760 of 32768 bytes used, a 60-byte
// line fails the first pass and marks the buffer full; the second pass flushes, and if that
// empties the buffer the line fits.
void DebugLog::VPrintf(DebugLog* log, const char* format, va_list arguments) {
    if (log == nullptr) {
        return;
    }
    if (!log->registered) {
        RegisterLog(log);
    }
    for (int attempt = 1; attempt <= kAttemptsPerMessage; ++attempt) {
        // An earlier loss also forces a flush first, so that the note about it gets into the file
        // before newer lines. If the flush cannot clear both conditions, this message is counted
        // as lost too.
        if (log->activeBuffer->full || log->lostMessages != 0) {
            Flush(log);
            if (log->activeBuffer->full || log->lostMessages != 0) {
                ++log->lostMessages;
                return;
            }
        }
        // Fetched again on each pass, since the flush above may have moved the fill position.
        DebugLogBuffer& buffer = *log->activeBuffer;
        LineCursor line{buffer.fill, buffer.end, buffer.full};
        PutTimeStamp(line);
        va_list copy;
        // Formatting consumes a va_list, and a retry needs the arguments from the start.
        va_copy(copy, arguments);
        const int formatted = FormatWithSink(&AppendToLine, &line, format, copy);
        va_end(copy);
        // The formatter gave up. `fill` has not moved, so the partial text is overwritten by the
        // next message.
        if (formatted != 0) {
            return;
        }
        PutChar(line, '\n');
        if (!line.full) {
            buffer.fill = line.fill;
            if (log->unbuffered || gExitBegun) {
                Flush(log);
            }
            return;
        }
        // Makes the next pass flush before it formats again.
        buffer.full = true;
    }
    ++log->lostMessages;
}

void DebugLog::Printf(DebugLog* log, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VPrintf(log, format, arguments);
    va_end(arguments);
}

int DebugLog::SetFile(DebugLog* log, int flags, const char* path, const char* marker) {
    if (log == nullptr) {
        RT_ERRNO = RT_ENOENT;
        return -1;
    }
    // Pending text goes to the old target while it is still set; what cannot be written stays and
    // goes to the new one.
    Flush(log);
    // Shifts the public flags onto the slot's mode bits: truncate 1 becomes 2, stamped name 2
    // becomes 4, both together 3 become 6.
    const uint32_t fileMode = static_cast<uint32_t>(flags & 3) << 1;
    EFI_STATUS status = EFI_SUCCESS;
    if (marker != nullptr) {
        // The marker must be stored first, because the relative path is refused without slot 0. A
        // null path empties the slots again, and OpenTarget then fails with no target.
        status = SetPath(log, kDebugLogMarker, marker);
        if (!EfiIsError(status)) {
            status = SetPath(log, kDebugLogRelativePath | fileMode, path);
        }
    } else {
        status = SetPath(log, fileMode, path);
    }
    // A path that was not stored must not leave the log on what the slots
    // held before (with a marker: the marker file itself).
    if (EfiIsError(status)) {
        log->targetDevice = nullptr;
        log->targetPath[0] = 0;
    } else {
        status = OpenTarget(log);
    }
    if (EfiIsError(status)) {
        RT_ERRNO = RT_ENOENT;
        return -1;
    }
    return 0;
}

// Pending text survives a change of size: a larger buffer takes it over, and a return to the
// static buffer waits until it fits there.
void DebugLog::SetBufferSize(DebugLog* log, size_t size) {
    if (log == nullptr) {
        return;
    }
    // Asked for from inside a flush (a firmware callback during its Write):
    // the buffer being written must stay where it is, so only the flag changes.
    if (gFlushOwner != nullptr) {
        log->unbuffered = gExitBegun || size == 0;
        return;
    }
    DebugLogBuffer& staticBuffer = log->staticBuffer;
    if (gExitBegun) {
        log->unbuffered = true;
        if (log->activeBuffer != &staticBuffer) {
            // Written out first where it could, so that what does not fit
            // the static buffer is not simply dropped with the heap buffer.
            if (Pending(*log->activeBuffer) > kDebugLogStaticBufferSize) {
                Flush(log);
            }
            // Measured again after the flush. More than 32768 bytes still pending cannot be kept,
            // and the static buffer then starts empty.
            const size_t pending = Pending(*log->activeBuffer);
            MovePendingTo(log, staticBuffer, pending <= kDebugLogStaticBufferSize ? pending : 0);
        }
        FreeHeapBuffer(log);
        return;
    }
    log->unbuffered = size == 0;
    char* fresh = nullptr;
    // Buffers only grow here. If the allocation fails, `fresh` stays null and the current buffer
    // remains in use.
    if (size > Capacity(*log->activeBuffer)) {
        fresh = static_cast<char*>(RT_C(malloc)(size));
    }
    Flush(log);
    // Read after the flush, which may have removed text or let new text in. It is at most the old
    // capacity, which is below `size`, so it fits the new buffer.
    const size_t pending = Pending(*log->activeBuffer);
    if (fresh != nullptr) {
        DebugLogBuffer grown{fresh, fresh + size, fresh, false};
        RT_C(memmove)(grown.begin, log->activeBuffer->begin, pending);
        grown.fill = grown.begin + pending;
        // Freed only after the copy, since the active buffer may be the old heap buffer.
        FreeHeapBuffer(log);
        log->heapBuffer = grown;
        // With a heap buffer of 65536 bytes, a request for 40000 matches neither branch and keeps
        // it, while 1000 or 0 returns to the static buffer.
        log->activeBuffer = &log->heapBuffer;
    } else if (log->activeBuffer != &staticBuffer && pending <= kDebugLogStaticBufferSize &&
               size <= kDebugLogStaticBufferSize) {
        MovePendingTo(log, staticBuffer, pending);
        FreeHeapBuffer(log);
    }
}

void DebugLog::HexDump(DebugLog* log, const char* prefix, const void* data, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr) {
        size = 0;
    }
    size_t offset = 0;
    // Runs at least once, so empty or null data still gives one line with its heading and no
    // pairs. 20 bytes give two lines, of 16 and 4 bytes, the second at offset 0x0010.
    do {
        const size_t count = size - offset < 16 ? size - offset : 16;
        // 16 pairs, 15 spaces between them and the terminator make exactly 48.
        char pairs[16 * 3];
        char* to = pairs;
        for (size_t i = 0; i < count; ++i) {
            if (i != 0) {
                *to++ = ' ';
            }
            *to++ = kDigits[bytes[offset + i] >> 4];
            *to++ = kDigits[bytes[offset + i] & 0xF];
        }
        *to = '\0';
        if (prefix != nullptr) {
            Printf(log, "%s[0x%04llX]: %s", prefix, static_cast<unsigned long long>(offset), pairs);
        } else {
            const uintptr_t address = reinterpret_cast<uintptr_t>(bytes) + offset;
            Printf(log, "[0x%08llX]: %s", static_cast<unsigned long long>(address), pairs);
        }
        offset += count;
    } while (offset < size);
}

void FlushAllLogsAtExit() {
    // Set before any flush, so that messages logged during the loop are already treated as exit
    // messages.
    gExitBegun = true;
    gExitHandlerRegistered = false;
    while (gRegisteredLogs != nullptr) {
        DebugLog* log = gRegisteredLogs;
        // Unlinked before it is flushed: a message logged meanwhile can register the log again,
        // and the loop then finds it at the head of the list.
        gRegisteredLogs = log->nextLog;
        log->nextLog = nullptr;
        log->registered = false;
        DebugLog::SetBufferSize(log, 0);
        DebugLog::Flush(log);
    }
}

void WriteDebugLogLine(const char* message) {
    // Passed as an argument, so percent signs in the message stay plain text.
    DebugLog::Printf(&gDebugLog, "%s", message);
}

#if !defined(VYN_IMAGE_BUILD)
void ResetDebugLogForTests() {
    // Must come first, as the assignment below overwrites the pointer to the heap buffer.
    FreeHeapBuffer(&gDebugLog);
    gDebugLog = InitialDebugLog(&gDebugLog, gStaticStorage);
    gRegisteredLogs = nullptr;
    gExitHandlerRegistered = false;
    gExitBegun = false;
    gFlushOwner = nullptr;
}
#endif

}  // namespace rt

using namespace rt;

extern "C" {

void RT_C(LogPrintf)(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    DebugLog::VPrintf(&gDebugLog, format, arguments);
    va_end(arguments);
}

void RT_C(LogVPrintf)(const char* format, va_list arguments) {
    DebugLog::VPrintf(&gDebugLog, format, arguments);
}

int RT_C(LogSetFile)(int flags, const char* path, const char* marker) {
    return DebugLog::SetFile(&gDebugLog, flags, path, marker);
}

void RT_C(LogSetBufferSize)(size_t size) {
    DebugLog::SetBufferSize(&gDebugLog, size);
}

int RT_C(LogFlush)(void) {
    return DebugLog::Flush(&gDebugLog);
}

int RT_C(LogHasLostMessages)(void) {
    return gDebugLog.lostMessages != 0 ? -1 : 0;
}

void RT_C(LogHexDump)(const char* prefix, const void* data, size_t size) {
    DebugLog::HexDump(&gDebugLog, prefix, data, size);
}

}  // extern "C"

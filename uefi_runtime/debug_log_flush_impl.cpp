#include "uefi_runtime/debug_log_parts.h"

#include "uefi_runtime/rt_format.h"
#include "uefi_runtime/rt_string.h"

namespace rt {

using namespace debug_log_detail;

const void* debug_log_detail::gFlushOwner = nullptr;

namespace {

constexpr size_t kLostLineSize = 128;

// Takes the first `written` bytes out of the buffer; whatever follows them
// (also text added by a message logged while the write was under way) moves
// to the start.
void DropWritten(DebugLogBuffer& buffer, size_t written) {
    const size_t rest = Pending(buffer) - written;
    RT_C(memmove)(buffer.begin, buffer.begin + written, rest);
    buffer.fill = buffer.begin + rest;
}

int WritePending(DebugLog* log) {
    EFI_FILE_PROTOCOL* file = nullptr;
    if (EfiIsError(OpenTargetFile(log, &file))) {
        return -1;
    }
    // Written at the start, the text would overwrite what the file holds.
    if (EfiIsError(file->SetPosition(file, kFileEndPosition))) {
        file->Close(file);
        return -1;
    }
    DebugLogBuffer& buffer = *log->activeBuffer;
    const size_t pending = Pending(buffer);
    bool allWritten = true;
    if (pending != 0) {
        UINTN written = pending;
        if (EfiIsError(file->Write(file, &written, buffer.begin)) || written == 0) {
            file->Close(file);
            return -1;
        }
        if (written >= pending) {
            written = pending;
        } else {
            allWritten = false;
        }
        DropWritten(buffer, written);
    }
    // Also with nothing pending: a message larger than the whole buffer
    // leaves it empty but marked full, and would keep every later one out.
    if (allWritten) {
        buffer.full = false;
    }
    if (allWritten && log->lostMessages != 0) {
        const uint32_t reported = log->lostMessages;
        char line[kLostLineSize];
        const int length = RT_C(snprintf)(line, sizeof(line), "<%u messages lost>\n", reported);
        if (length > 0) {
            UINTN size = static_cast<UINTN>(length);
            file->Write(file, &size, line);
        }
        // A message lost while that line was being written stays counted.
        log->lostMessages -= reported;
    }
    file->Close(file);
    return 0;
}

}  // namespace

int DebugLog::Flush(DebugLog* log) {
    if (log == nullptr) {
        return -1;
    }
    DebugLogBuffer& buffer = *log->activeBuffer;
    if (Pending(buffer) == 0 && log->lostMessages == 0) {
        buffer.full = false;
        return 0;
    }
    const char owner = 0;
    if (gFlushOwner != nullptr && gFlushOwner != &owner) {
        return -1;
    }
    gFlushOwner = &owner;
    const int result = log->targetDevice == nullptr ? -1 : WritePending(log);
    gFlushOwner = nullptr;
    return result;
}

}  // namespace rt

#include "uefi_runtime/debug_log.h"

#include "uefi_runtime/exit_handlers.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/memory.h"
#include "uefi_runtime/rt_errno.h"
#include "uefi_runtime/rt_format.h"
#include "uefi_runtime/rt_string.h"
#include "uefi_runtime/rt_wchar.h"
#include "uefi_runtime/volume_name.h"
#include "uefi_runtime/uefi/uefi.h"

namespace rt {

namespace {

constexpr int kAttemptsPerMessage = 4;
constexpr size_t kInfoBufferSize = 1024;
constexpr size_t kMaxPathUnits = kDebugLogPathUnits - 1;
constexpr size_t kMaxUtf16PathUnits = kDebugLogPathUnits - 2;
// ".2024_03_05.07_08_09"
constexpr size_t kNameStampUnits = 20;
constexpr size_t kLostLineSize = 128;

char gStaticStorage[kDebugLogStaticBufferSize];

DebugLog* gRegisteredLogs = nullptr;
bool gExitHandlerRegistered = false;
bool gExitBegun = false;
// The frame of the flush in progress.
const void* gFlushOwner = nullptr;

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

size_t Pending(const DebugLogBuffer& buffer) {
    return static_cast<size_t>(buffer.fill - buffer.begin);
}

size_t Capacity(const DebugLogBuffer& buffer) {
    return static_cast<size_t>(buffer.end - buffer.begin);
}

// --- Building one line ------------------------------------------------------------------

// The line under construction: where it has got to in the active buffer.
struct LineCursor {
    char* fill;
    char* end;
    bool full;
};

size_t Room(const LineCursor& line) {
    return static_cast<size_t>(line.end - line.fill);
}

// What does not fit is cut at the buffer's end.
void PutBytes(LineCursor& line, const char* bytes, size_t count) {
    const size_t room = Room(line);
    const size_t taken = count < room ? count : room;
    RT_C(memcpy)(line.fill, bytes, taken);
    line.fill += taken;
    if (taken < count) {
        line.full = true;
    }
}

int AppendToLine(void* context, const char* bytes, size_t count) {
    PutBytes(*static_cast<LineCursor*>(context), bytes, count);
    return 0;
}

// A field goes in whole or not at all.
void PutNumber(LineCursor& line, unsigned value, int digits) {
    if (Room(line) < static_cast<size_t>(digits)) {
        line.full = true;
        return;
    }
    for (int i = digits - 1; i >= 0; --i) {
        line.fill[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    line.fill += digits;
}

void PutChar(LineCursor& line, char c) {
    PutBytes(line, &c, 1);
}

// The fields of a time stamp: year (4 digits), month, day, hour, minute and
// second (2 digits each).
constexpr int kStampFields = 6;
constexpr int kStampDigits[kStampFields] = {4, 2, 2, 2, 2, 2};

void StampFields(const EFI_TIME& now, unsigned (&values)[kStampFields]) {
    values[0] = now.Year % 10000u;
    values[1] = now.Month % 100u;
    values[2] = now.Day % 100u;
    values[3] = now.Hour % 100u;
    values[4] = now.Minute % 100u;
    values[5] = now.Second % 100u;
}

// Firmware-local time, no zone conversion; nothing when the clock cannot be read.
void PutTimeStamp(LineCursor& line) {
    static const char kSeparators[] = "-- ::";
    EFI_TIME now;
    if (!ReadFirmwareTime(now)) {
        return;
    }
    unsigned values[kStampFields];
    StampFields(now, values);
    for (int i = 0; i < kStampFields; ++i) {
        if (i != 0) {
            PutChar(line, kSeparators[i - 1]);
        }
        PutNumber(line, values[i], kStampDigits[i]);
    }
    PutChar(line, '\t');
}

void RegisterLog(DebugLog* log) {
    log->nextLog = gRegisteredLogs;
    gRegisteredLogs = log;
    log->registered = true;
    if (!gExitHandlerRegistered && RT_C(atexit)(&FlushAllLogsAtExit) == 0) {
        gExitHandlerRegistered = true;
    }
}

// --- Files on the target volume -----------------------------------------------------------

EFI_STATUS OpenVolumeRoot(EFI_HANDLE device, EFI_FILE_PROTOCOL** root) {
    void* interface = nullptr;
    EFI_STATUS status =
        gBootServices->HandleProtocol(device, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &interface);
    if (EfiIsError(status)) {
        return status;
    }
    if (interface == nullptr) {
        return EFI_NOT_FOUND;
    }
    auto* fileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(interface);
    *root = nullptr;
    status = fileSystem->OpenVolume(fileSystem, root);
    if (!EfiIsError(status) && *root == nullptr) {
        return EFI_NOT_FOUND;
    }
    return status;
}

// Opens `name` on the device's root; the root handle is closed again.
EFI_STATUS OpenOnVolume(EFI_HANDLE device, const rt_wchar_t* name, uint64_t mode, EFI_FILE_PROTOCOL** file) {
    EFI_FILE_PROTOCOL* root = nullptr;
    EFI_STATUS status = OpenVolumeRoot(device, &root);
    if (EfiIsError(status)) {
        return status;
    }
    *file = nullptr;
    status = root->Open(root, file, name, mode, 0);
    root->Close(root);
    if (!EfiIsError(status) && *file == nullptr) {
        return EFI_NOT_FOUND;
    }
    return status;
}

EFI_STATUS OpenTargetFile(const DebugLog* log, EFI_FILE_PROTOCOL** file) {
    if (log->targetDevice == nullptr || log->targetPath[0] == 0) {
        return EFI_NOT_FOUND;
    }
    if (gSystemTable == nullptr || gBootServices == nullptr) {
        return EFI_NOT_READY;
    }
    return OpenOnVolume(log->targetDevice, log->targetPath, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, file);
}

bool VolumeIsReadOnly(EFI_FILE_PROTOCOL* root) {
    uint64_t storage[kInfoBufferSize / sizeof(uint64_t)];
    UINTN size = sizeof(storage);
    if (EfiIsError(root->GetInfo(root, &EFI_FILE_SYSTEM_INFO_ID, &size, storage))) {
        return false;
    }
    return reinterpret_cast<const EFI_FILE_SYSTEM_INFO*>(storage)->ReadOnly != 0;
}

// The first writable volume on which the marker opens, or none.
EFI_HANDLE FindMarkerVolume(const rt_wchar_t* marker) {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EfiIsError(gBootServices->LocateHandleBuffer(ByProtocol, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                     nullptr, &count, &handles))) {
        return nullptr;
    }
    EFI_HANDLE found = nullptr;
    for (UINTN i = 0; i < count && handles != nullptr && found == nullptr; ++i) {
        EFI_FILE_PROTOCOL* root = nullptr;
        if (EfiIsError(OpenVolumeRoot(handles[i], &root))) {
            continue;
        }
        if (!VolumeIsReadOnly(root)) {
            EFI_FILE_PROTOCOL* file = nullptr;
            if (!EfiIsError(root->Open(root, &file, marker, EFI_FILE_MODE_READ, 0)) && file != nullptr) {
                file->Close(file);
                found = handles[i];
            }
        }
        root->Close(root);
    }
    if (handles != nullptr) {
        gBootServices->FreePool(handles);
    }
    return found;
}

bool IsSeparator(rt_wchar_t unit) {
    return unit == u'\\' || unit == u'/';
}

// "\efifs\0x<digits>\rest": the device handle and where the rest begins.
bool ParseVolumePath(const rt_wchar_t* path, EFI_HANDLE* device, const rt_wchar_t** rest) {
    if (*path++ != u'\\') {
        return false;
    }
    for (const rt_wchar_t* name = kEfifsDirectoryName; *name != 0; ++name, ++path) {
        if (*path != *name) {
            return false;
        }
    }
    EFI_HANDLE handle = nullptr;
    const rt_wchar_t* p = nullptr;
    if (*path++ != u'\\' || !ParseVolumeName(path, &handle, &p) || !IsSeparator(*p)) {
        return false;
    }
    *device = handle;
    *rest = p + 1;
    return true;
}

void PutUnits16(rt_wchar_t*& to, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        to[i] = static_cast<rt_wchar_t>(u'0' + value % 10);
        value /= 10;
    }
    to += digits;
}

// name.ext -> name.YYYY_MM_DD.hh_mm_ss.ext; false when it would not fit.
bool StampedName(const rt_wchar_t* name, size_t extension, const EFI_TIME& now, rt_wchar_t* out) {
    const size_t length = RT_C(wcslen)(name);
    if (length + kNameStampUnits > kMaxPathUnits) {
        return false;
    }
    RT_C(wmemcpy)(out, name, extension);
    rt_wchar_t* to = out + extension;
    static const char kSeparators[] = ".__.__";
    unsigned values[kStampFields];
    StampFields(now, values);
    for (int i = 0; i < kStampFields; ++i) {
        *to++ = static_cast<rt_wchar_t>(kSeparators[i]);
        PutUnits16(to, values[i], kStampDigits[i]);
    }
    RT_C(wmemcpy)(to, name + extension, length - extension + 1);
    return true;
}

// Creates the target (or opens it when it cannot be created) and empties it
// when asked to.
EFI_STATUS CreateTargetFile(EFI_HANDLE device, const rt_wchar_t* name, bool truncate) {
    EFI_FILE_PROTOCOL* file = nullptr;
    EFI_STATUS status =
        OpenOnVolume(device, name, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &file);
    if (EfiIsError(status)) {
        status = OpenOnVolume(device, name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, &file);
    }
    if (EfiIsError(status)) {
        return status;
    }
    if (truncate) {
        uint64_t storage[kInfoBufferSize / sizeof(uint64_t)];
        UINTN size = sizeof(storage);
        if (!EfiIsError(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, storage))) {
            reinterpret_cast<EFI_FILE_INFO*>(storage)->FileSize = 0;
            file->SetInfo(file, &EFI_FILE_INFO_ID, size, storage);
        }
    }
    file->Close(file);
    return EFI_SUCCESS;
}

// The slot a path of this mode goes to, or -1 when it needs slot 0 and there is none.
int SlotFor(const DebugLog* log, uint32_t mode) {
    if ((mode & kDebugLogRelativePath) != 0 && (mode & kDebugLogMarker) == 0) {
        return log->pathSlotCount >= 1 ? 1 : -1;
    }
    return 0;
}

// Converts the path into its slot with `convert` (false: too long or not
// convertible); a failure leaves only the slots before this one.
template <typename Unit, typename Convert>
EFI_STATUS StorePath(DebugLog* log, uint32_t mode, const Unit* path, Convert convert) {
    if (log == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (path == nullptr) {
        log->pathSlotCount = 0;
        return EFI_SUCCESS;
    }
    const int index = SlotFor(log, mode);
    if (index < 0) {
        return EFI_NOT_READY;
    }
    DebugLogPathSlot& slot = log->pathSlots[index];
    if (!convert(path, slot.path)) {
        log->pathSlotCount = static_cast<uint32_t>(index);
        return EFI_BUFFER_TOO_SMALL;
    }
    for (rt_wchar_t* unit = slot.path; *unit != 0; ++unit) {
        if (*unit == u'/') {
            *unit = u'\\';
        }
    }
    slot.mode = mode;
    log->pathSlotCount = static_cast<uint32_t>(index) + 1;
    return EFI_SUCCESS;
}

// --- Writing out --------------------------------------------------------------------------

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

void FreeHeapBuffer(DebugLog* log) {
    if (log->heapBuffer.begin != nullptr) {
        RT_C(free)(log->heapBuffer.begin);
    }
    log->heapBuffer = DebugLogBuffer{nullptr, nullptr, nullptr, false};
}

// Moves what is pending in the active buffer to the start of `to`, which becomes active.
void MovePendingTo(DebugLog* log, DebugLogBuffer& to, size_t pending) {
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

void DebugLog::VPrintf(DebugLog* log, const char* format, va_list arguments) {
    if (log == nullptr) {
        return;
    }
    if (!log->registered) {
        RegisterLog(log);
    }
    for (int attempt = 1; attempt <= kAttemptsPerMessage; ++attempt) {
        if (log->activeBuffer->full || log->lostMessages != 0) {
            Flush(log);
            if (log->activeBuffer->full || log->lostMessages != 0) {
                ++log->lostMessages;
                return;
            }
        }
        DebugLogBuffer& buffer = *log->activeBuffer;
        LineCursor line{buffer.fill, buffer.end, buffer.full};
        PutTimeStamp(line);
        va_list copy;
        va_copy(copy, arguments);
        const int formatted = FormatWithSink(&AppendToLine, &line, format, copy);
        va_end(copy);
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

int DebugLog::SetFile(DebugLog* log, int flags, const char* path, const char* marker) {
    if (log == nullptr) {
        RT_ERRNO = RT_ENOENT;
        return -1;
    }
    Flush(log);
    const uint32_t fileMode = static_cast<uint32_t>(flags & 3) << 1;
    EFI_STATUS status = EFI_SUCCESS;
    if (marker != nullptr) {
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

EFI_STATUS DebugLog::SetPath(DebugLog* log, uint32_t mode, const char* path) {
    return StorePath(log, mode, path, [](const char* text, rt_wchar_t* units) {
        return Utf8ToUtf16(text, units, units + kDebugLogPathUnits);
    });
}

EFI_STATUS DebugLog::SetPathUtf16(DebugLog* log, uint32_t mode, const rt_wchar_t* path) {
    return StorePath(log, mode, path, [](const rt_wchar_t* text, rt_wchar_t* units) {
        size_t length = 0;
        while (length <= kMaxUtf16PathUnits && text[length] != 0) {
            ++length;
        }
        if (length > kMaxUtf16PathUnits) {
            return false;
        }
        RT_C(wmemcpy)(units, text, length);
        units[length] = 0;
        return true;
    });
}

EFI_STATUS DebugLog::OpenTarget(DebugLog* log) {
    const EFI_STATUS status = ResolveTarget(log);
    if (EfiIsError(status)) {
        log->targetDevice = nullptr;
        log->targetPath[0] = 0;
    }
    return status;
}

EFI_STATUS DebugLog::ResolveTarget(DebugLog* log) {
    log->targetDevice = nullptr;
    log->targetPath[0] = 0;
    if (gSystemTable == nullptr || gBootServices == nullptr) {
        return EFI_NOT_READY;
    }
    if (log->pathSlotCount == 0) {
        return EFI_NOT_FOUND;
    }
    const rt_wchar_t* path = nullptr;
    uint32_t mode = 0;
    for (uint32_t i = 0; i < log->pathSlotCount && i < 2; ++i) {
        const DebugLogPathSlot& slot = log->pathSlots[i];
        mode = slot.mode;
        path = slot.path;
        if ((mode & kDebugLogMarker) != 0) {
            log->targetDevice = FindMarkerVolume(slot.path);
        } else if ((mode & kDebugLogRelativePath) == 0 &&
                   !ParseVolumePath(slot.path, &log->targetDevice, &path)) {
            return EFI_NOT_FOUND;
        }
    }
    if (log->targetDevice == nullptr) {
        return EFI_NOT_FOUND;
    }
    const size_t length = RT_C(wcslen)(path);
    // A volume's root is no file to append to; the flush would refuse it.
    if (length == 0 || length > kMaxPathUnits) {
        return EFI_NOT_FOUND;
    }
    RT_C(wmemcpy)(log->targetPath, path, length + 1);
    size_t extension = length;
    for (size_t i = length; i > 0; --i) {
        const rt_wchar_t unit = path[i - 1];
        if (unit == u'\\' || unit == u'/') {
            break;
        }
        if (unit == u'.') {
            extension = i - 1;
            break;
        }
    }
    const bool truncate = (mode & kDebugLogTruncate) != 0;
    EFI_TIME now;
    if ((mode & kDebugLogStampedName) != 0 && ReadFirmwareTime(now)) {
        rt_wchar_t stamped[kDebugLogPathUnits];
        if (StampedName(log->targetPath, extension, now, stamped) &&
            !EfiIsError(CreateTargetFile(log->targetDevice, stamped, truncate))) {
            RT_C(wmemcpy)(log->targetPath, stamped, RT_C(wcslen)(stamped) + 1);
            return EFI_SUCCESS;
        }
    }
    return CreateTargetFile(log->targetDevice, log->targetPath, truncate);
}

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
            const size_t pending = Pending(*log->activeBuffer);
            MovePendingTo(log, staticBuffer, pending <= kDebugLogStaticBufferSize ? pending : 0);
        }
        FreeHeapBuffer(log);
        return;
    }
    log->unbuffered = size == 0;
    char* fresh = nullptr;
    if (size > Capacity(*log->activeBuffer)) {
        fresh = static_cast<char*>(RT_C(malloc)(size));
    }
    Flush(log);
    const size_t pending = Pending(*log->activeBuffer);
    if (fresh != nullptr) {
        DebugLogBuffer grown{fresh, fresh + size, fresh, false};
        RT_C(memmove)(grown.begin, log->activeBuffer->begin, pending);
        grown.fill = grown.begin + pending;
        FreeHeapBuffer(log);
        log->heapBuffer = grown;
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
    do {
        const size_t count = size - offset < 16 ? size - offset : 16;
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
    gExitBegun = true;
    gExitHandlerRegistered = false;
    while (gRegisteredLogs != nullptr) {
        DebugLog* log = gRegisteredLogs;
        gRegisteredLogs = log->nextLog;
        log->nextLog = nullptr;
        log->registered = false;
        DebugLog::SetBufferSize(log, 0);
        DebugLog::Flush(log);
    }
}

void WriteDebugLogLine(const char* message) {
    DebugLog::Printf(&gDebugLog, "%s", message);
}

#if !defined(VYN_IMAGE_BUILD)
void ResetDebugLogForTests() {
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

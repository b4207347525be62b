#include "uefi_runtime/debug_log_parts.h"

#include "uefi_runtime/rt_string.h"
#include "uefi_runtime/rt_wchar.h"
#include "uefi_runtime/volume_name.h"

namespace rt {

namespace debug_log_detail {

namespace {

bool IsSeparator(rt_wchar_t unit) {
    return unit == u'\\' || unit == u'/';
}

}  // namespace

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

}  // namespace debug_log_detail

namespace {

constexpr size_t kMaxUtf16PathUnits = kDebugLogPathUnits - 2;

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

}  // namespace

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

}  // namespace rt

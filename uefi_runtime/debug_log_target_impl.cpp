#include "uefi_runtime/debug_log_parts.h"

#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/rt_string.h"

namespace rt {

using namespace debug_log_detail;

namespace {

constexpr size_t kInfoBufferSize = 1024;
// ".2024_03_05.07_08_09"
constexpr size_t kNameStampUnits = 20;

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

}  // namespace

EFI_STATUS debug_log_detail::OpenTargetFile(const DebugLog* log, EFI_FILE_PROTOCOL** file) {
    if (log->targetDevice == nullptr || log->targetPath[0] == 0) {
        return EFI_NOT_FOUND;
    }
    if (gSystemTable == nullptr || gBootServices == nullptr) {
        return EFI_NOT_READY;
    }
    return OpenOnVolume(log->targetDevice, log->targetPath, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, file);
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

}  // namespace rt

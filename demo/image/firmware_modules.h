#pragma once
// Loading UEFI images the way the demo host application does: the file's
// bytes are read, checked against the digest the build recorded for that
// image (demo/host/image_digest.h: a signature does not change it), and only
// then given to the firmware's LoadImage and StartImage, which under Secure
// Boot verifies the signature too. An image whose bytes differ is refused and
// never runs.

#include <cstdint>
#include <string>
#include <vector>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "demo/common/demo_object.h"
#include "uefi_runtime/uefi/uefi.h"

namespace demo::host {

struct LoadedImage {
    EFI_HANDLE handle = nullptr;
    const void* base = nullptr;
    std::uint64_t size = 0;
};

// 0 with the started image, or a failure: vyn::eInvalidSignature for bytes
// that do not match the digest, vyn::ePlatformUnspecified when the firmware
// refuses to load or start the image. beforeStart, when given, sees the
// loaded image before it starts.
vyn::result_t LoadVerifiedImage(const std::vector<std::uint8_t>& bytes, const char* expectedDigest,
                                LoadedImage& image, void (*beforeStart)(const LoadedImage&) = nullptr);

// The module accessor of the UEFI host application: "avengine.efi" and
// "lumen.rmd" from the data storage, each verified before it is loaded.
class FirmwareModules final : public Object<quillon::service_manager::IModuleAccessor> {
public:
    vyn::result_t VYN_CALL LoadModule(const vyn::wchar* fileName, quillon::service_manager::IDataStorage* storage,
                                      quillon::service_manager::StorageLoadFlags flags,
                                      quillon::service_manager::IModule** module) override;
};

}  // namespace demo::host

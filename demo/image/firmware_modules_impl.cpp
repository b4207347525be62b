#include "demo/image/firmware_modules.h"

#include <string>

#include "demo/common/demo_interfaces.h"
#include "demo/common/io_bytes.h"
#include "demo/host/image_digest.h"
#include "demo/image/image_digests.h"
#include "tests/firmware/pe_image.h"
#include "uefi_runtime/firmware_globals.h"

namespace demo::host {

namespace {

constexpr std::uint64_t kImageLimit = 16 << 20;

// A started engine image; unloaded when the module lets go of it.
class FirmwareModule final : public Object<quillon::service_manager::IModule> {
public:
    explicit FirmwareModule(const LoadedImage& image) : m_image(image) {}
    ~FirmwareModule() override { rt::gBootServices->UnloadImage(m_image.handle); }

    vyn::result_t VYN_CALL GetSymbol(const char* name, quillon::service_manager::ptr_t* address) override {
        if (name == nullptr || address == nullptr) {
            return vyn::eInvalidArgument;
        }
        *address = firmware_test::FindExport(m_image.base, name);
        return *address != nullptr ? vyn::sOk : vyn::ePlatformSymbolNotFound;
    }

private:
    LoadedImage m_image;
};

}  // namespace

vyn::result_t LoadVerifiedImage(const std::vector<std::uint8_t>& bytes, const char* expectedDigest,
                                LoadedImage& image, void (*beforeStart)(const LoadedImage&)) {
    Digest digest;
    if (!ImageDigest(bytes.data(), bytes.size(), digest) || DigestText(digest) != expectedDigest) {
        return vyn::eInvalidSignature;
    }
    EFI_BOOT_SERVICES* bs = rt::gBootServices;
    EFI_HANDLE handle = nullptr;
    if (bs->LoadImage(0, rt::gImageHandle, nullptr, const_cast<std::uint8_t*>(bytes.data()), bytes.size(), &handle) !=
        EFI_SUCCESS) {
        return vyn::ePlatformUnspecified;
    }
    EFI_LOADED_IMAGE_PROTOCOL* loaded = nullptr;
    if (bs->HandleProtocol(handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<void**>(&loaded)) !=
        EFI_SUCCESS) {
        bs->UnloadImage(handle);
        return vyn::ePlatformUnspecified;
    }
    LoadedImage made;
    made.handle = handle;
    made.base = loaded->ImageBase;
    made.size = loaded->ImageSize;
    if (beforeStart != nullptr) {
        beforeStart(made);
    }
    if (bs->StartImage(handle, nullptr, nullptr) != EFI_SUCCESS) {
        bs->UnloadImage(handle);
        return vyn::ePlatformUnspecified;
    }
    image = made;
    return vyn::sOk;
}

vyn::result_t FirmwareModules::LoadModule(const vyn::wchar* fileName, quillon::service_manager::IDataStorage* storage,
                                          quillon::service_manager::StorageLoadFlags,
                                          quillon::service_manager::IModule** module) try {
    if (fileName == nullptr || storage == nullptr || module == nullptr) {
        return vyn::eInvalidArgument;
    }
    *module = nullptr;
    const std::u16string name(fileName);
    const char* digest = name == u"avengine.efi" ? kAvEngineImageDigest
                         : name == u"lumen.rmd"  ? kLumenImageDigest
                                                 : nullptr;
    if (digest == nullptr) {
        return vyn::ePlatformFileNotFound;
    }
    vyn::objptr_t<IDemoFileOpener> files = Query<IDemoFileOpener>(storage);
    vyn::objptr_t<IIO> file;
    if (!files || VYN_FAILED(files->Open(fileName, file.Ref())) || !file) {
        return vyn::ePlatformFileNotFound;
    }
    std::vector<std::uint8_t> bytes;
    const vyn::result_t read = ReadWholeObject(file.Get(), kImageLimit, bytes);
    if (VYN_FAILED(read)) {
        return read;
    }
    LoadedImage image;
    const vyn::result_t loaded = LoadVerifiedImage(bytes, digest, image);
    if (VYN_FAILED(loaded)) {
        return loaded;
    }
    vyn::objptr_t<quillon::service_manager::IModule> made(new FirmwareModule(image));
    *module = made.Detach();
    return vyn::sOk;
} catch (...) {
    return vyn::eOutOfMemory;
}

}  // namespace demo::host

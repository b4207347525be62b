#include "demo/host/module_signers.h"

#include "demo/common/io_bytes.h"
#include "demo/common/text_lines.h"
#include "demo/host/host_objects.h"
#include "demo/host/settings.h"
#include "demo/host/volume.h"

namespace demo::host {

namespace {

// The signature record's flags: signature information present, and the
// signer's organisation decides.
constexpr std::uint32_t kSignedFlags = 0xc;
constexpr char kTrustedValue[] = "trusted";

// One object's signature, as the list gives it (flags 0: unsigned).
class ModuleInfo final : public Object<IModuleInfo> {
public:
    ModuleInfo(std::uint32_t flags, std::u16string organisation)
        : m_flags(flags), m_organisation(std::move(organisation)) {}

    vyn::result_t VYN_CALL Reserved1() override { return vyn::eNotImplemented; }
    vyn::result_t VYN_CALL Reserved2() override { return vyn::eNotImplemented; }
    vyn::result_t VYN_CALL Reserved3() override { return vyn::eNotImplemented; }
    vyn::result_t VYN_CALL Reserved4() override { return vyn::eNotImplemented; }
    vyn::result_t VYN_CALL GetSignatureInfo(SignatureInfo* info) override try {
        if (info == nullptr) {
            return vyn::eInvalidArgument;
        }
        info->flags = m_flags;
        info->organisation.assign(m_organisation.data(), m_organisation.size());
        return vyn::sOk;
    } catch (...) {
        return vyn::eOutOfMemory;
    }

private:
    std::uint32_t m_flags;
    std::u16string m_organisation;
};

}  // namespace

ParsedSigners ParseSigners(const char* text, std::size_t size) {
    ParsedSigners parsed;
    parsed.badLine = ForEachLine(text, size, [&](std::size_t, const char* first, const char* last) {
        SignedFile file;
        std::string value;
        if (!SplitAtEquals(first, last, file.path, value) || value.empty() || !Volume::IsSafePath(file.path)) {
            return false;
        }
        for (const SignedFile& listed : parsed.files) {
            if (listed.path == file.path) {
                return false;
            }
        }
        file.trusted = value == kTrustedValue;
        if (!file.trusted) {
            file.organisation = Widen(value);
        }
        parsed.files.push_back(std::move(file));
        return true;
    });
    if (parsed.badLine != 0) {
        parsed.files.clear();
    }
    return parsed;
}

vyn::result_t ModuleSigners::Open(const std::string& path, IModuleInfo** info) {
    std::uint32_t flags = 0;
    std::u16string organisation;
    for (const SignedFile& file : m_files) {
        if (file.path == path) {
            flags = kSignedFlags;
            organisation = file.organisation;
            break;
        }
    }
    vyn::objptr_t<IModuleInfo> opened(new ModuleInfo(flags, std::move(organisation)));
    *info = opened.Detach();
    return vyn::sOk;
}

vyn::result_t ModuleSigners::OpenByName(const vyn::wstring_t& name, IModuleInfo** info) try {
    if (info == nullptr) {
        return vyn::eInvalidArgument;
    }
    *info = nullptr;
    return Open(Narrow(name.data(), name.size()), info);
} catch (...) {
    return vyn::eOutOfMemory;
}

vyn::result_t ModuleSigners::OpenByIo(IIO* io, IModuleInfo** info) try {
    if (io == nullptr || info == nullptr) {
        return vyn::eInvalidArgument;
    }
    *info = nullptr;
    std::string path;
    if (vyn::objptr_t<IFileDescriptor> file = Query<IFileDescriptor>(io)) {
        vyn::wstring_t name;
        if (VYN_SUCCEEDED(file->GetPath(name))) {
            path = Narrow(name.data(), name.size());
        }
    }
    return Open(path, info);
} catch (...) {
    return vyn::eOutOfMemory;
}

}  // namespace demo::host

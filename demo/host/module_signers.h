#pragma once
// What the demo host knows of the signatures of its files, which it serves
// the module as its module information: a small list on the volume,
// "/scanner/signers.txt", one file a line ('#' starts a comment):
//
//   /tools/fixer.efi = Some Organisation   signed by that organisation
//   /tools/mine.bin  = trusted             trusted by the user, signer or not
//
// A listed file is reported signed with the signer's organisation deciding
// (or explicitly trusted); every other object as unsigned. Without the list
// nothing is signed. A line that names no safe volume path, has no value or
// names a file a second time rejects the list, naming the line.

#include <cstddef>
#include <string>
#include <vector>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "demo/common/demo_object.h"

namespace demo::host {

constexpr char kSignersPath[] = "/scanner/signers.txt";

struct SignedFile {
    std::string path;             // a volume path, as the host's IO objects give it
    std::u16string organisation;  // empty for a file trusted explicitly
    bool trusted = false;
};

struct ParsedSigners {
    std::vector<SignedFile> files;
    // 0 when every line was read, else the first bad line (from 1).
    std::size_t badLine = 0;
};

ParsedSigners ParseSigners(const char* text, std::size_t size);

// The host's module information provider and its cache control, over the
// list. Nothing is cached beyond the list read at the start, so a drop of
// cached information has nothing to drop.
class ModuleSigners final : public Object<IModuleInfoProvider, IModuleInfoCacheControl> {
public:
    explicit ModuleSigners(std::vector<SignedFile> files) : m_files(std::move(files)) {}

    vyn::result_t VYN_CALL Reserved1() override { return vyn::eNotImplemented; }
    vyn::result_t VYN_CALL OpenByName(const vyn::wstring_t& name, IModuleInfo** info) override;
    // The IO object's path names the file; one without a path is unsigned.
    vyn::result_t VYN_CALL OpenByIo(IIO* io, IModuleInfo** info) override;
    vyn::result_t VYN_CALL DropCachedInfo(IModuleInfo* info) override {
        return info != nullptr ? vyn::sOk : vyn::eInvalidArgument;
    }

private:
    vyn::result_t Open(const std::string& path, IModuleInfo** info);

    std::vector<SignedFile> m_files;
};

}  // namespace demo::host

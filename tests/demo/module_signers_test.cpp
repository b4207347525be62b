#include "demo/host/module_signers.h"

#include <gtest/gtest.h>

#include <string>

#include "demo/host/host_objects.h"
#include "tests/demo/temp_volume.h"

namespace demo::host {
namespace {

ParsedSigners Parse(const std::string& text) {
    return ParseSigners(text.data(), text.size());
}

TEST(ModuleSignersTest, ReadsSignersAndTrustedFiles) {
    const ParsedSigners parsed = Parse(
        "# signed tools\n"
        "/tools/fixer.efi = Morvane Lab\n"
        "  /tools/a b.bin=trusted \r\n"
        "/tools/other.efi = Trusted\n");
    ASSERT_EQ(parsed.badLine, 0u);
    ASSERT_EQ(parsed.files.size(), 3u);
    EXPECT_EQ(parsed.files[0].path, "/tools/fixer.efi");
    EXPECT_EQ(parsed.files[0].organisation, u"Morvane Lab");
    EXPECT_FALSE(parsed.files[0].trusted);
    EXPECT_EQ(parsed.files[1].path, "/tools/a b.bin");
    EXPECT_TRUE(parsed.files[1].trusted);
    EXPECT_TRUE(parsed.files[1].organisation.empty());
    // Only the exact word marks a trusted file; anything else is an organisation.
    EXPECT_FALSE(parsed.files[2].trusted);
    EXPECT_EQ(parsed.files[2].organisation, u"Trusted");
    EXPECT_TRUE(Parse("\n# none\n").files.empty());
}

TEST(ModuleSignersTest, ABadLineRejectsTheListAndNamesTheLine) {
    const char* const bad[] = {
        "/tools/b.efi Morvane Lab",    // no '='
        "/tools/b.efi =",              // no signer
        "= Morvane Lab",               // no path
        "tools/b.efi = trusted",       // relative path
        "/tools/../b.efi = trusted",   // a way out
        "/tools/a.efi = Other",        // the same file again
    };
    for (const char* line : bad) {
        const ParsedSigners parsed = Parse(std::string("/tools/a.efi = trusted\n") + line + "\n");
        EXPECT_EQ(parsed.badLine, 2u) << line;
        EXPECT_TRUE(parsed.files.empty()) << line;
    }
}

// The module asks the locator for the provider, opens an object's
// information by IO object or by name and reads its signature record.
class ModuleSignersServedTest : public ::testing::Test {
protected:
    void SetUp() override {
        disk.Write("/tools/fixer.efi", "signed");
        disk.Write("/tools/fixer.efi.old", "a neighbour");
        disk.Write("/tools/mine.bin", "trusted");
        const ParsedSigners parsed = Parse("/tools/fixer.efi = Morvane Lab\n/tools/mine.bin = trusted\n");
        ASSERT_EQ(parsed.badLine, 0u);
        signers = new ModuleSigners(parsed.files);
        locator = new HostLocator(nullptr, nullptr, nullptr);
        locator->ServeModuleInfo(signers.Get());
    }

    vyn::objptr_t<IModuleInfoProvider> Provider() {
        vyn::objptr_t<IModuleInfoProvider> provider;
        EXPECT_EQ(locator->GetInterface(IModuleInfoProvider::IID, 0, reinterpret_cast<void**>(provider.Ref())),
                  vyn::sOk);
        return provider;
    }

    // The signature record of a file, opened through its IO object.
    SignatureInfo OfFile(const std::string& path) {
        vyn::objptr_t<FileIo> file(new FileIo(volume, counters, path));
        EXPECT_TRUE(file->Open()) << path;
        vyn::objptr_t<IModuleInfo> info;
        EXPECT_EQ(Provider()->OpenByIo(static_cast<IIO*>(file.Get()), info.Ref()), vyn::sOk) << path;
        SignatureInfo record;
        if (info) {
            EXPECT_EQ(info->GetSignatureInfo(&record), vyn::sOk) << path;
        }
        return record;
    }

    TempVolume disk{"/tools"};
    Volume volume{disk.root()};
    HostCounters counters;
    vyn::objptr_t<ModuleSigners> signers;
    vyn::objptr_t<HostLocator> locator;
};

TEST_F(ModuleSignersServedTest, AListedFileIsSignedAndNothingBesideIt) {
    const SignatureInfo signedFile = OfFile("/tools/fixer.efi");
    EXPECT_EQ(signedFile.flags, 0xcu);
    EXPECT_EQ(std::u16string(signedFile.organisation.data(), signedFile.organisation.size()), u"Morvane Lab");
    const SignatureInfo trusted = OfFile("/tools/mine.bin");
    EXPECT_EQ(trusted.flags, 0xcu);
    EXPECT_TRUE(trusted.organisation.empty());
    const SignatureInfo neighbour = OfFile("/tools/fixer.efi.old");
    EXPECT_EQ(neighbour.flags, 0u);
    EXPECT_TRUE(neighbour.organisation.empty());

    vyn::objptr_t<IModuleInfo> byName;
    ASSERT_EQ(Provider()->OpenByName(vyn::wstring_t(u"/tools/fixer.efi"), byName.Ref()), vyn::sOk);
    SignatureInfo record;
    ASSERT_EQ(byName->GetSignatureInfo(&record), vyn::sOk);
    EXPECT_EQ(record.flags, 0xcu);
}

TEST_F(ModuleSignersServedTest, TheCacheControlIsServedAndMissingArgumentsAreRefused) {
    vyn::objptr_t<IModuleInfoCacheControl> cache;
    ASSERT_EQ(locator->GetInterface(IModuleInfoCacheControl::IID, 0, reinterpret_cast<void**>(cache.Ref())),
              vyn::sOk);
    vyn::objptr_t<IModuleInfo> info;
    ASSERT_EQ(Provider()->OpenByName(vyn::wstring_t(u"/tools/mine.bin"), info.Ref()), vyn::sOk);
    EXPECT_EQ(cache->DropCachedInfo(info.Get()), vyn::sOk);
    EXPECT_EQ(cache->DropCachedInfo(nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(info->GetSignatureInfo(nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(Provider()->OpenByName(vyn::wstring_t(u"/x"), nullptr), vyn::eInvalidArgument);
    vyn::objptr_t<IModuleInfo> notOpened;
    EXPECT_EQ(Provider()->OpenByIo(nullptr, notOpened.Ref()), vyn::eInvalidArgument);
    EXPECT_FALSE(notOpened);

    // A host that serves no module information answers neither interface.
    vyn::objptr_t<HostLocator> bare(new HostLocator(nullptr, nullptr, nullptr));
    vyn::objptr_t<IModuleInfoProvider> none;
    EXPECT_EQ(bare->GetInterface(IModuleInfoProvider::IID, 0, reinterpret_cast<void**>(none.Ref())),
              vyn::eInterfaceNotSupported);
    EXPECT_FALSE(none);
}

}  // namespace
}  // namespace demo::host

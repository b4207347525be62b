#include "demo/lumen/startup_list.h"

#include <gtest/gtest.h>

#include <string>

namespace demo::lumen {
namespace {

StartupList Parse(const std::string& text) {
    return ParseStartupList(text.data(), text.size());
}

TEST(StartupListTest, ReadsEachKindWithItsPath) {
    const StartupList list = Parse(
        "# kind path\n"
        "bootsector /disk/boot.img\n"
        "\tloader   /EFI/demo/loader.efi \r\n"
        "startup /EFI/demo/net drv.efi");
    ASSERT_EQ(list.badLine, 0u);
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].kind, StartupKind::BootSector);
    EXPECT_EQ(list.entries[0].path, u"/disk/boot.img");
    EXPECT_EQ(list.entries[1].kind, StartupKind::Loader);
    EXPECT_EQ(list.entries[1].path, u"/EFI/demo/loader.efi");
    EXPECT_EQ(list.entries[2].kind, StartupKind::Startup);
    EXPECT_EQ(list.entries[2].path, u"/EFI/demo/net drv.efi");
}

TEST(StartupListTest, AnUnknownKindOrARelativePathRejectsTheList) {
    EXPECT_EQ(Parse("loader /a\nkernel /b\n").badLine, 2u);
    EXPECT_EQ(Parse("loader EFI/a\n").badLine, 1u);
    EXPECT_EQ(Parse("loader\n").badLine, 1u);
    EXPECT_TRUE(Parse("loader /a\nkernel /b\n").entries.empty());
}

TEST(StartupListTest, VolumePathsCompareWithoutCaseAndSlashKind) {
    EXPECT_TRUE(SameVolumePath(u"/EFI/Demo/LOADER.efi", u"\\efi\\demo\\loader.EFI"));
    EXPECT_FALSE(SameVolumePath(u"/EFI/demo/loader.efi", u"/EFI/demo/loader.efi2"));
    EXPECT_FALSE(SameVolumePath(u"/EFI/demo/loader.efi", nullptr));
}

}  // namespace
}  // namespace demo::lumen

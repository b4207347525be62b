/*
 * Checks path handling at two levels: Volume::IsSafePath against a table of literal paths, and
 * FolderFiles::Open against a temporary volume. The fixture puts one file inside the storage
 * folder and one outside it, so the result code tells a refused escape from a name that is merely
 * absent.
 */
#include "demo/host/volume.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "demo/common/demo_interfaces.h"
#include "demo/host/host_objects.h"
#include "tests/demo/temp_volume.h"

namespace demo::host {
namespace {

TEST(VolumeTest, OnlyPlainAbsolutePathsAreSafe) {
    struct Case {
        const char* path;
        bool safe;
    };
    const Case cases[] = {
        {"/docs/a.txt", true},  {"/a", true},           {"", false},         {"/", false},
        {"docs/a.txt", false},  {"/docs/../x", false},  {"/docs/./a", false}, {"/docs//a", false},
        {"/docs/", false},      {"/docs\\a", false},    {"/..", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Volume::IsSafePath(c.path), c.safe) << c.path;
    }
    // The explicit length 4 keeps the embedded NUL; built from the bare literal, the string would
    // end at "/a", which the table accepts.
    EXPECT_FALSE(Volume::IsSafePath(std::string("/a\0b", 4)));
}

// The data storage is a folder: names outside it are refused before any file
// is opened, names inside it open as IO objects.
class FolderFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        disk.Write("/scanner/storage/base.txt", "signatures");
        disk.Write("/secret.txt", "outside the storage");
    }

    // Must stay declared before root, which binds to disk.root() during member initialisation.
    TempVolume disk{"/scanner/storage"};
    const std::string& root = disk.root();
};

TEST_F(FolderFilesTest, OpensNamesInsideTheFolderAndRefusesEveryWayOut) {
    Volume volume(root);
    HostCounters counters;
    vyn::objptr_t<FolderFiles> storage(new FolderFiles(volume, counters, kStoragePath));
    vyn::objptr_t<IIO> io;
    ASSERT_EQ(storage->Open(u"base.txt", io.Ref()), vyn::sOk);
    std::uint64_t size = 0;
    ASSERT_EQ(io->GetSize(&size), vyn::sOk);
    EXPECT_EQ(size, 10u);
    // From /scanner/storage the first name climbs two levels to /secret.txt, a file that exists,
    // so eAccessDenied cannot stem from a failed lookup.
    for (const char16_t* name : {u"../../secret.txt", u"/../secret.txt", u"..", u"sub//x", u"a\\..\\b"}) {
        vyn::objptr_t<IIO> refused;
        EXPECT_EQ(storage->Open(name, refused.Ref()), vyn::eAccessDenied);
        EXPECT_FALSE(refused);
    }
    vyn::objptr_t<IIO> missing;
    EXPECT_EQ(storage->Open(u"absent.txt", missing.Ref()), vyn::ePlatformFileNotFound);
}

}  // namespace
}  // namespace demo::host

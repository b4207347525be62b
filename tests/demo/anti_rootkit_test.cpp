// The anti-rootkit module through its factory, with the scan session's side
// played by the scanner double in front of the demo host's locator, and the
// volume a temporary folder.
#include "demo/lumen/anti_rootkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "antimalware/ravel/portico_boot/source/engine_interfaces.h"
#include "antimalware/ravel/portico_boot/source/scan_options.h"
#include "demo/host/host_objects.h"
#include "tests/demo/temp_volume.h"
#include "tests/doubles/event_log.h"
#include "tests/doubles/object_scanner_double.h"
#include "vyn/rtl/property_bag.h"

namespace demo::lumen {
namespace {

// Starts a fresh module on a fresh folder for each test, so a test may rewrite files or add
// critical objects without affecting the others.
class AntiRootkitTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = disk.root();
        // The list mixes two startup files that exist, one that does not, and a boot sector entry
        // that belongs to the other scan.
        Write("/scanner/startup.lst",
              "startup /EFI/net.efi\nloader /EFI/Loader.efi\nstartup /EFI/missing.efi\nbootsector /disk/boot.img\n");
        Write("/EFI/net.efi", "net");
        Write("/EFI/Loader.efi", "loader");
        // The image is 612 bytes, 100 more than one sector, and the tail uses another letter, so
        // reading too much shows in the logged bytes.
        Write("/disk/boot.img", std::string(512, 'B') + std::string(100, 'C'));
        volume = std::make_unique<host::Volume>(root);
        allocator = new host::HostAllocator();
        tracer = new host::HostTracer(*volume, counters);
        files = new host::FolderFiles(*volume, counters, "");
        hostLocator = new host::HostLocator(allocator.Get(), tracer.Get(), files.Get());
        scanner.SetParent(hostLocator->AsPrimary());
        vyn::objptr_t<vyn::IObjectFactory> factory;
        ASSERT_EQ(GetObjectFactory(hostLocator->AsPrimary(), anti_rootkit::CLSID_ANTI_ROOTKIT, factory.Ref()),
                  vyn::sOk);
        // The object comes back through an untyped pointer, so the requested IID has to be that of
        // lumen's own interface.
        ASSERT_EQ(factory->CreateInstance(hostLocator->AsPrimary(), IAntiRootkit::IID,
                                          reinterpret_cast<void**>(lumen.Ref())),
                  vyn::sOk);
        vyn::objptr_t<IObjectState> state = Query<IObjectState>(lumen.Get());
        ASSERT_EQ(state->Verify(0), vyn::sOk);
        ASSERT_EQ(state->Init(0), vyn::sOk);
    }
    void TearDown() override {
        // The module goes first, while the host objects it was created with still exist; those
        // follow in reverse order of creation. The scanner's count is checked last, when a
        // reference left over means that somebody failed to release it.
        lumen = nullptr;
        scanner.SetParent(nullptr);
        hostLocator = nullptr;
        files = nullptr;
        tracer = nullptr;
        allocator = nullptr;
        EXPECT_EQ(scanner.references(), 0u) << log.Dump();
    }
    void Write(const std::string& path, const std::string& bytes) { disk.Write(path, bytes); }

    TempVolume disk{"/scanner", "/EFI", "/disk"};
    std::string root;
    std::unique_ptr<host::Volume> volume;
    host::HostCounters counters;
    // Declared before the scanner, which is built on it and therefore has to be destroyed first.
    doubles::EventLog log;
    doubles::ObjectScannerDouble scanner{log};
    vyn::objptr_t<host::HostAllocator> allocator;
    vyn::objptr_t<host::HostTracer> tracer;
    vyn::objptr_t<host::FolderFiles> files;
    vyn::objptr_t<host::HostLocator> hostLocator;
    vyn::objptr_t<IAntiRootkit> lumen;
};

TEST_F(AntiRootkitTest, TheStartupScanHandsOverTheListedObjectsThatExistInListOrder) {
    ProcessIoSettings settings;
    StartupScanParams params;
    params.processIoSettings = &settings;
    vyn::PropertyBag properties;
    EXPECT_EQ(lumen->StartupScan(&scanner, &properties, &params), vyn::sOk);
    EXPECT_TRUE(log.InOrder("scanner.Nested(/EFI/net.efi=net)", "scanner.Nested(/EFI/Loader.efi=loader)"));
    // Four lines give two objects: the missing file is passed over without failing the scan, and
    // the boot sector entry is left to ScanBootSectors.
    EXPECT_EQ(log.Count("scanner.CreateObject"), 2u) << log.Dump();
    EXPECT_FALSE(log.Contains("scanner.Nested(/disk/boot.img=" + std::string(512, 'B') + std::string(100, 'C') + ")"));
}

TEST_F(AntiRootkitTest, TheBootSectorIsTheFirstSectorOfTheDiskImage) {
    ProcessIoSettings settings;
    BootSectorsScanParams params;
    params.processIoSettings = &settings;
    std::uint32_t state = 0;
    EXPECT_EQ(Query<IBootSectorsEngine>(lumen.Get())->ScanBootSectors(&scanner, &params, &state), vyn::sOk);
    // The expected entry closes right after 512 letters B, so a longer read would not match. The
    // object's name is the image path with a suffix for the sector.
    EXPECT_EQ(log.Count("scanner.Nested(/disk/boot.img:boot-sector=" + std::string(512, 'B') + ")"), 1u)
        << log.Dump();
    EXPECT_EQ(log.Count("scanner.CreateObject"), 1u);
}

TEST_F(AntiRootkitTest, AStopFromTheSessionStopsTheScan) {
    ProcessIoSettings settings;
    StartupScanParams params;
    params.processIoSettings = &settings;
    vyn::PropertyBag properties;
    scanner.InterruptAfter(1);
    EXPECT_EQ(lumen->StartupScan(&scanner, &properties, &params), vyn::eOperationCanceled);
    // Two listed files exist, so a count of one shows that the second was not started after the
    // stop.
    EXPECT_EQ(log.Count("scanner.CreateObject"), 1u);
}

TEST_F(AntiRootkitTest, OnlyTheBootLoadersAndTheAddedObjectsAreSystemCritical) {
    vyn::objptr_t<ISystemCriticalObjects> critical = Query<ISystemCriticalObjects>(lumen.Get());
    // The answer reads backwards: an error result marks a critical object and sOk an ordinary one.
    // The path differs from the listed one in letter case only, so the match ignores case.
    EXPECT_EQ(critical->CheckObject(u"/efi/loader.EFI"), vyn::eUnspecifiedError);
    EXPECT_EQ(critical->CheckObject(u"/EFI/net.efi"), vyn::sOk);
    EXPECT_EQ(critical->AddObject(u"/EFI/net.efi"), vyn::sOk);
    EXPECT_EQ(critical->CheckObject(u"/EFI/net.efi"), vyn::eUnspecifiedError);
    // Removing the added path restores the first answer, which shows that the addition was not
    // permanent.
    EXPECT_EQ(critical->RemoveObject(u"/EFI/net.efi"), vyn::sOk);
    EXPECT_EQ(critical->CheckObject(u"/EFI/net.efi"), vyn::sOk);
}

TEST_F(AntiRootkitTest, ABrokenStartupListFailsTheStart) {
    // The list was good when SetUp started the module, so this second Init has to read the file
    // again to notice the unknown keyword.
    Write("/scanner/startup.lst", "kernel /x\n");
    EXPECT_EQ(Query<IObjectState>(lumen.Get())->Init(0), vyn::eBasesCorrupted);
}

}  // namespace
}  // namespace demo::lumen

#include "uefi_runtime/efifs_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/doubles/file_layer_fixture.h"
#include "uefi_runtime/exit_handlers.h"
#include "uefi_runtime/fd_table.h"
#include "uefi_runtime/posix_io.h"

namespace {

using vyn::test::FileLayerTest;
using vyn::test::SimFirmware;
using FileOp = SimFirmware::FileOp;

struct Listed {
    std::u16string name;
    std::uint64_t attributes;
    std::uint16_t year;
};

// What the descriptor's directory lists through its Read, until it fails or
// (a firmware directory) reads nothing.
std::vector<Listed> ListDescriptor(int fd, EFI_STATUS* end = nullptr) {
    rt::FileObject* dir = rt::FdTableGet(fd);
    std::vector<Listed> listed;
    for (;;) {
        alignas(8) unsigned char bytes[rt::kFileInfoRecordCapacity];
        UINTN size = sizeof(bytes);
        const EFI_STATUS status = dir->Read(dir, &size, bytes);
        if (status != EFI_SUCCESS || size == 0) {
            if (end != nullptr) {
                *end = status;
            }
            return listed;
        }
        const auto* info = reinterpret_cast<const EFI_FILE_INFO*>(bytes);
        listed.push_back(Listed{info->FileName, info->Attribute, info->ModificationTime.Year});
    }
}

std::vector<std::u16string> Names(const std::vector<Listed>& listed) {
    std::vector<std::u16string> names;
    for (const auto& entry : listed) {
        names.push_back(entry.name);
    }
    return names;
}

using EfifsDirectory = FileLayerTest;

TEST_F(EfifsDirectory, VolumeNamesAreTheHandleInSixteenUpperCaseDigits) {
    struct Case {
        std::uintptr_t handle;
        std::size_t units;
        int answer;
        int error;
        const char16_t* name;
    };
    const Case cases[] = {
        {0x7E1D2A98, 19, 0, 0, u"0x000000007E1D2A98"}, {0xFEDCBA9876543210, 40, 0, 0, u"0xFEDCBA9876543210"},
        {0x7E1D2A98, 18, -1, RT_ERANGE, nullptr},      {0x7E1D2A98, 1, -1, RT_ERANGE, nullptr},
        {0x7E1D2A98, 0, -1, RT_EINVAL, nullptr},       {0, 19, -1, RT_EINVAL, nullptr},
    };
    for (const Case& c : cases) {
        CHAR16 buffer[40];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        RT_ERRNO = 0;
        EXPECT_EQ(rt::FormatVolumeName(reinterpret_cast<EFI_HANDLE>(c.handle), buffer, buffer + c.units),
                  c.answer);
        EXPECT_EQ(RT_ERRNO, c.error);
        if (c.name != nullptr) {
            EXPECT_EQ(std::u16string(buffer), c.name);
        } else {
            EXPECT_EQ(buffer[0], u'#');
        }
    }
}

TEST_F(EfifsDirectory, AVolumeIsListedAndOpenedUnderItsHandlesName) {
    EFI_HANDLE volume = fw.AddVolume(u"DISK", reinterpret_cast<EFI_HANDLE>(std::uintptr_t{0x7E1D2A98}));
    fw.AddDirectory(volume, u"EFI");
    rt::MountEfifsVolumes();
    const int dir = RT_C(open)("/efifs", RT_O_RDONLY);
    const auto listed = ListDescriptor(dir);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[2].name, u"0x000000007E1D2A98");
    EXPECT_EQ(RT_C(close)(dir), 0);
    const int fd = RT_C(open)("/efifs/0x000000007E1D2A98/EFI", RT_O_RDONLY);
    EXPECT_EQ(fd, 3);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(EfifsDirectory, NothingResolvesUnderItBeforeTheVolumesAreMounted) {
    EFI_HANDLE volume = fw.AddVolume();
    fw.AddDirectory(volume, u"EFI");
    EXPECT_EQ(RT_C(open)(VolumePath(volume, "/EFI").c_str(), RT_O_RDONLY), -1);
    EXPECT_EQ(RT_ERRNO, RT_ENOENT);

    EXPECT_EQ(rt::MountVolumesMain(0, nullptr), 0);
    const int fd = RT_C(open)(VolumePath(volume, "/EFI").c_str(), RT_O_RDONLY);
    ASSERT_EQ(fd, 3);
    EXPECT_EQ(Names(ListDescriptor(fd)), std::vector<std::u16string>{});
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(EfifsDirectory, ListingShowsDotDotAndEachVolumeOnceInFirmwareOrderWithItsRootsInformation) {
    EFI_HANDLE first = fw.AddVolume();
    EFI_HANDLE second = fw.AddVolume();
    fw.SetFileTime(second, u"", EFI_TIME{2019, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0});
    rt::MountEfifsVolumes();
    rt::MountEfifsVolumes();

    const int fd = RT_C(open)("/efifs", RT_O_RDONLY);
    ASSERT_EQ(fd, 3);
    EFI_STATUS end = EFI_SUCCESS;
    const auto listed = ListDescriptor(fd, &end);
    // The simulation keeps its handles in address order, as LocateHandleBuffer answers them.
    std::vector<std::u16string> volumes = {VolumeName(first), VolumeName(second)};
    if (first > second) {
        std::swap(volumes[0], volumes[1]);
    }
    EXPECT_EQ(Names(listed), (std::vector<std::u16string>{u".", u"..", volumes[0], volumes[1]}));
    EXPECT_EQ(end, EFI_DEVICE_ERROR);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[1].attributes, EFI_FILE_READ_ONLY | EFI_FILE_DIRECTORY);
    const Listed& timed = listed[volumes[0] == VolumeName(second) ? 2 : 3];
    EXPECT_EQ(timed.attributes, EFI_FILE_DIRECTORY);
    EXPECT_EQ(timed.year, 2019);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(EfifsDirectory, AVolumeWhoseRootCannotBeOpenedIsListedAsABareDirectory) {
    EFI_HANDLE volume = fw.AddVolume();
    fw.SetFileTime(volume, u"", EFI_TIME{2019, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0});
    rt::MountEfifsVolumes();
    const int fd = RT_C(open)("/efifs", RT_O_RDONLY);
    ASSERT_EQ(fd, 3);
    fw.FailFileOperation(FileOp::OpenVolume, EFI_MEDIA_CHANGED);
    const auto listed = ListDescriptor(fd);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[2].name, VolumeName(volume));
    EXPECT_EQ(listed[2].attributes, EFI_FILE_DIRECTORY);
    EXPECT_EQ(listed[2].year, 0);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(EfifsDirectory, AVolumeThatLostItsProtocolFailsWithTheFirmwaresStatus) {
    EFI_HANDLE volume = fw.AddVolume();
    rt::MountEfifsVolumes();
    fw.UninstallProtocol(volume, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID);

    rt::FileObject* file = nullptr;
    const std::u16string path = u"efifs/" + VolumeName(volume);
    EXPECT_EQ(rt::ResolvePath(rt::AsTarget(rt::RootDirectory()), &file, path.c_str(), EFI_FILE_MODE_READ, 0),
              EFI_UNSUPPORTED);
    EXPECT_EQ(RT_C(open)(VolumePath(volume).c_str(), RT_O_RDONLY), -1);
    EXPECT_EQ(RT_ERRNO, RT_ENOENT);

    const int fd = RT_C(open)("/efifs", RT_O_RDONLY);
    EFI_STATUS end = EFI_SUCCESS;
    EXPECT_EQ(Names(ListDescriptor(fd, &end)), (std::vector<std::u16string>{u".", u".."}));
    EXPECT_EQ(end, EFI_UNSUPPORTED);
    EXPECT_EQ(RT_C(close)(fd), 0);

    // A second mount drops it.
    rt::MountEfifsVolumes();
    EXPECT_EQ(rt::EfifsDirectory()->entries, nullptr);
}

TEST_F(EfifsDirectory, WithoutVolumesOrWhenTheFirmwareFailsTheDirectoryIsEmpty) {
    EXPECT_EQ(rt::MountVolumesMain(1, nullptr), 0);
    EXPECT_EQ(rt::EfifsDirectory()->entries, nullptr);

    fw.AddVolume();
    rt::MountEfifsVolumes();
    EXPECT_NE(rt::EfifsDirectory()->entries, nullptr);
    fw.FailLocateHandleBuffer(EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(rt::MountVolumesMain(1, nullptr), 0);
    EXPECT_EQ(rt::EfifsDirectory()->entries, nullptr);
}

TEST_F(EfifsDirectory, AVolumeWhoseEntryCannotBeAllocatedIsLeftOut) {
    fw.AddVolume();
    fw.AddVolume();
    // The handle buffer succeeds; the first entry does not.
    fw.FailPoolAllocations(1, 1);
    rt::MountEfifsVolumes();
    ASSERT_NE(rt::EfifsDirectory()->entries, nullptr);
    EXPECT_EQ(rt::EfifsDirectory()->entries->next, nullptr);
    EXPECT_EQ(rt::EfifsDirectory()->entries->owner, rt::EfifsDirectory());
}

TEST_F(EfifsDirectory, AFileWrittenThroughTheVolumeDirectoryLandsOnTheVolume) {
    EFI_HANDLE volume = fw.AddVolume();
    fw.AddDirectory(volume, u"logs");
    rt::MountEfifsVolumes();
    const int fd =
        RT_C(open)(VolumePath(volume, "/logs/run.txt").c_str(), RT_O_WRONLY | RT_O_CREAT | RT_O_TRUNC, 0644);
    ASSERT_EQ(fd, 3);
    EXPECT_EQ(RT_C(write)(fd, "line\n", 5), 5);
    EXPECT_EQ(RT_C(close)(fd), 0);
    EXPECT_EQ(fw.FileContents(volume, u"logs/run.txt"), "line\n");
}

TEST_F(EfifsDirectory, StoppingRemovesEfifsFromTheRootAndFreesTheVolumes) {
    fw.AddVolume();
    rt::MountEfifsVolumes();
    rt::StopEfifsDirectory();
    EXPECT_EQ(rt::RootDirectory()->entries, nullptr);
    EXPECT_EQ(RT_C(open)("/efifs", RT_O_RDONLY), -1);
    EXPECT_EQ(RT_ERRNO, RT_ENOENT);
    // A start whose "efifs" entry cannot be allocated answers why.
    fw.FailPoolAllocations(0);
    EXPECT_EQ(rt::StartEfifsDirectory(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(rt::RootDirectory()->entries, nullptr);
    // Restart for the fixture's own stop.
    EXPECT_EQ(rt::StartEfifsDirectory(), EFI_SUCCESS);
}

TEST(FileServices, StartingTheVolumeDirectoryStartsTheFileLayerAndUnloadStopsItInReverse) {
    SimFirmware fw;
    rt::gSystemTable = fw.SystemTable();
    rt::ClearExitHandlers();
    ASSERT_EQ(rt::StartService(&rt::kServiceSorelEfifsDirectory), EFI_SUCCESS);
    ASSERT_EQ(rt::StartService(&rt::kServiceSorelFdTable), EFI_SUCCESS);
    EXPECT_EQ(rt::StartService(&rt::kServiceSorelEfifsDirectory), EFI_SUCCESS);
    // The profiler and the five services of the file layer have stop wrappers.
    EXPECT_EQ(rt::ExitHandlerCount(), 6u);

    EFI_HANDLE volume = fw.AddVolume();
    fw.AddDirectory(volume, u"EFI");
    rt::MountEfifsVolumes();
    CHAR16 name[rt::kVolumeNameUnits + 1];
    ASSERT_EQ(rt::FormatVolumeName(volume, name, name + rt::kVolumeNameUnits + 1), 0);
    std::string path = "/efifs/";
    for (CHAR16* unit = name; *unit != 0; ++unit) {
        path += static_cast<char>(*unit);
    }
    ASSERT_EQ(RT_C(open)((path + "/EFI").c_str(), RT_O_RDONLY), 3);

    // Descriptors close before the directories and pools they use go away.
    rt::RunExitHandlers();
    EXPECT_EQ(rt::FdTableGet(3), nullptr);
    EXPECT_EQ(rt::RootDirectory()->entries, nullptr);
    EXPECT_EQ(fw.LeakReport(), "");
    rt::gSystemTable = nullptr;
}

}  // namespace

#include "uefi_runtime/directory_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/doubles/file_layer_fixture.h"
#include "uefi_runtime/record_pool.h"

namespace {

using vyn::test::FileLayerTest;
using vyn::test::SimFirmware;
using FileOp = SimFirmware::FileOp;

struct InfoBuffer {
    alignas(8) unsigned char bytes[rt::kFileInfoRecordCapacity];
    EFI_FILE_INFO* info() { return reinterpret_cast<EFI_FILE_INFO*>(bytes); }
    std::u16string name() { return info()->FileName; }
};

std::u16string HandleName(rt::FileObject* file) {
    InfoBuffer buffer;
    UINTN size = sizeof(buffer.bytes);
    EXPECT_EQ(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, buffer.bytes), EFI_SUCCESS);
    return buffer.name();
}

// Every name a directory handle lists, until its Read fails.
std::vector<std::u16string> Listing(rt::FileObject* file, EFI_STATUS* end = nullptr) {
    std::vector<std::u16string> names;
    for (;;) {
        InfoBuffer buffer;
        UINTN size = sizeof(buffer.bytes);
        const EFI_STATUS status = file->Read(file, &size, buffer.bytes);
        if (status != EFI_SUCCESS) {
            if (end != nullptr) {
                *end = status;
            }
            return names;
        }
        names.push_back(buffer.name());
    }
}

class DirectoryNodes : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        node = rt::InertDirectoryNode();
        rt::DirectoryNodeInit(&node);
        other = rt::InertDirectoryNode();
        rt::DirectoryNodeInit(&other);
    }
    void TearDown() override {
        rt::DirectoryNodeRelease(&node);
        rt::DirectoryNodeRelease(&other);
        FileLayerTest::TearDown();
    }
    rt::FileObject* OpenNode(rt::DirectoryNode* which) {
        rt::FileObject* file = nullptr;
        EXPECT_EQ(which->root.OpenVolume(&which->root, &file), EFI_SUCCESS);
        return file;
    }
    rt::DirectoryNode node;
    rt::DirectoryNode other;
};

TEST_F(DirectoryNodes, ReleasedRecordsComeBackOldestFirstAsTheSameMemoryReset) {
    rt::PathRecord* first = rt::AcquirePathRecord();
    rt::PathRecord* second = rt::AcquirePathRecord();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->buffer[0] = u'x';
    first->reserved[1] = 7;
    first->begin = first->buffer + 3;
    rt::ReleasePathRecord(first);
    rt::ReleasePathRecord(second);
    rt::ReleasePathRecord(nullptr);
    EXPECT_EQ(rt::RecordPoolFreeCount(rt::gPathPool), 2u);

    const std::size_t allocations = fw.PoolAllocations();
    rt::PathRecord* again = rt::AcquirePathRecord();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->begin, again->buffer);
    EXPECT_EQ(again->capacityEnd, again->buffer + rt::kRecordNameUnits);
    EXPECT_EQ(again->reserved[1], 0u);
    EXPECT_EQ(again->buffer[0], 0);
    EXPECT_EQ(fw.PoolAllocations(), allocations);
    rt::ReleasePathRecord(again);

    rt::FileInfoRecord* info = rt::AcquireFileInfoRecord();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->info.Size, rt::kFileInfoRecordCapacity);
    info->info.Size = 1;
    info->info.FileSize = 99;
    rt::ReleaseFileInfoRecord(info);
    rt::FileInfoRecord* infoAgain = rt::AcquireFileInfoRecord();
    EXPECT_EQ(infoAgain, info);
    EXPECT_EQ(infoAgain->info.Size, rt::kFileInfoRecordCapacity);
    EXPECT_EQ(infoAgain->info.FileSize, 0u);
    rt::ReleaseFileInfoRecord(infoAgain);
}

TEST_F(DirectoryNodes, AnEmptyPoolThatCannotAllocateHandsOutNothing) {
    fw.FailPoolAllocations(0);
    EXPECT_EQ(rt::AcquirePathRecord(), nullptr);
    fw.FailPoolAllocations(0);
    EXPECT_EQ(rt::AcquireFileInfoRecord(), nullptr);
}

TEST_F(DirectoryNodes, EntryNamesAreStoredWithoutSurroundingSlashes) {
    struct Case {
        const char16_t* name;
        EFI_STATUS added;
        const char16_t* stored;
    };
    const Case cases[] = {
        {u"plain", EFI_SUCCESS, u"plain"},         {u"/wrapped/", EFI_SUCCESS, u"wrapped"},
        {u"///deep///", EFI_SUCCESS, u"deep"},     {u"in/side", EFI_SUCCESS, u"in/side"},
        {u"///", EFI_INVALID_PARAMETER, nullptr},  {u"", EFI_INVALID_PARAMETER, nullptr},
        {nullptr, EFI_INVALID_PARAMETER, nullptr},
    };
    for (const Case& c : cases) {
        rt::DirectoryNode fresh = rt::InertDirectoryNode();
        rt::DirectoryNodeInit(&fresh);
        EXPECT_EQ(rt::AddDirectoryEntry(&fresh, c.name, nullptr, rt::AsTarget(&other), nullptr), c.added);
        if (c.stored != nullptr) {
            ASSERT_NE(fresh.entries, nullptr);
            EXPECT_EQ(std::u16string(fresh.entries->name), c.stored);
            EXPECT_EQ(std::u16string(fresh.entries->subpath), u"");
            EXPECT_EQ(fresh.entries->owner, &fresh);
        } else {
            EXPECT_EQ(fresh.entries, nullptr);
        }
        rt::DirectoryNodeRelease(&fresh);
    }
}

TEST_F(DirectoryNodes, AnEntryNeedsANodeAndAWayToItsTarget) {
    EXPECT_EQ(rt::AddDirectoryEntry(nullptr, u"a", nullptr, rt::AsTarget(&other), nullptr),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(rt::AddDirectoryEntry(&node, u"a", nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
    fw.FailPoolAllocations(0);
    EXPECT_EQ(rt::AddDirectoryEntry(&node, u"a", nullptr, rt::AsTarget(&other), nullptr),
              EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(node.entries, nullptr);
}

TEST_F(DirectoryNodes, DuplicatesAreKeptAndLookupsAndRemovalTakeTheFirst) {
    rt::DirectoryNode third = rt::InertDirectoryNode();
    rt::DirectoryNodeInit(&third);
    ASSERT_EQ(rt::AddDirectoryEntry(&node, u"twin", nullptr, rt::AsTarget(&other), nullptr), EFI_SUCCESS);
    ASSERT_EQ(rt::AddDirectoryEntry(&node, u"twin", nullptr, rt::AsTarget(&third), nullptr), EFI_SUCCESS);

    rt::FileObject* dir = OpenNode(&node);
    rt::FileObject* found = nullptr;
    ASSERT_EQ(dir->Open(dir, &found, u"twin", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<rt::DirectoryHandle*>(found)->node, &other);
    found->Close(found);

    EXPECT_EQ(rt::RemoveDirectoryEntry(&node, u"/twin/"), EFI_SUCCESS);
    ASSERT_EQ(dir->Open(dir, &found, u"twin", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<rt::DirectoryHandle*>(found)->node, &third);
    found->Close(found);

    EXPECT_EQ(rt::RemoveDirectoryEntry(&node, u"twin"), EFI_SUCCESS);
    EXPECT_EQ(rt::RemoveDirectoryEntry(&node, u"twin"), EFI_NOT_FOUND);
    EXPECT_EQ(rt::RemoveDirectoryEntry(&node, u"//"), EFI_INVALID_PARAMETER);
    EXPECT_EQ(rt::RemoveDirectoryEntry(&node, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(dir->Open(dir, &found, u"twin", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
    // The name is one component: a slash in it is not a separator.
    EXPECT_EQ(dir->Open(dir, &found, u"twin/", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
    dir->Close(dir);
    rt::DirectoryNodeRelease(&third);
}

TEST_F(DirectoryNodes, ResolvingEfifsFromTheRootAnswersAHandleOnTheVolumeDirectory) {
    for (const char16_t* path : {u"efifs", u"/efifs", u"efifs/", u"//efifs//"}) {
        rt::FileObject* file = nullptr;
        ASSERT_EQ(rt::ResolvePath(rt::AsTarget(rt::RootDirectory()), &file, path, EFI_FILE_MODE_READ, 0),
                  EFI_SUCCESS);
        auto* handle = reinterpret_cast<rt::DirectoryHandle*>(file);
        EXPECT_EQ(handle->node, rt::EfifsDirectory());
        EXPECT_EQ(handle->parent, rt::RootDirectory());
        EXPECT_EQ(HandleName(file), u"efifs");
        file->Close(file);
    }
}

TEST_F(DirectoryNodes, AnEmptyPathAnswersTheStartsOwnRootHandle) {
    for (const char16_t* path : {u"", u"/", u"///"}) {
        rt::FileObject* file = nullptr;
        ASSERT_EQ(rt::ResolvePath(rt::AsTarget(&node), &file, path, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
        auto* handle = reinterpret_cast<rt::DirectoryHandle*>(file);
        EXPECT_EQ(handle->node, &node);
        EXPECT_EQ(handle->parent, nullptr);
        EXPECT_EQ(HandleName(file), u"");
        file->Close(file);
    }
}

TEST_F(DirectoryNodes, OnlyTheLastComponentGetsTheCallersModeAndAttributes) {
    EFI_HANDLE volume = fw.AddVolume();
    fw.AddDirectory(volume, u"EFI/BOOT");
    rt::MountEfifsVolumes();
    const std::u16string path = u"efifs/" + VolumeName(volume) + u"/EFI//BOOT/new.txt";
    const std::uint64_t create = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
    rt::FileObject* file = nullptr;
    ASSERT_EQ(
        rt::ResolvePath(rt::AsTarget(rt::RootDirectory()), &file, path.c_str(), create, EFI_FILE_HIDDEN),
        EFI_SUCCESS);
    file->Close(file);
    const auto& opens = fw.OpenCalls();
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[0].name, u"EFI");
    EXPECT_EQ(opens[0].mode, EFI_FILE_MODE_READ);
    EXPECT_EQ(opens[1].name, u"BOOT");
    EXPECT_EQ(opens[1].attributes, 0u);
    EXPECT_EQ(opens[2].name, u"new.txt");
    EXPECT_EQ(opens[2].mode, create);
    EXPECT_EQ(opens[2].attributes, EFI_FILE_HIDDEN);
    EXPECT_TRUE(fw.Exists(volume, u"EFI/BOOT/new.txt"));
    EXPECT_EQ(fw.FileAttributes(volume, u"EFI/BOOT/new.txt") & EFI_FILE_HIDDEN, EFI_FILE_HIDDEN);
}

TEST_F(DirectoryNodes, AFailedWalkAnswersTheFirmwaresStatusAndLeavesNothingOpen) {
    EFI_HANDLE volume = fw.AddVolume();
    fw.AddDirectory(volume, u"EFI");
    rt::MountEfifsVolumes();
    const std::u16string base = u"efifs/" + VolumeName(volume);
    struct Case {
        std::u16string path;
        EFI_STATUS status;
    };
    const Case cases[] = {
        {base + u"/missing/deeper", EFI_NOT_FOUND},
        {base + u"/EFI/missing", EFI_NOT_FOUND},
        {u"nothing", EFI_NOT_FOUND},
        {u"efifs/0x0000000000000001", EFI_NOT_FOUND},
        {base + u"/" + std::u16string(rt::kRecordNameUnits, u'a'), EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        rt::FileObject* file = reinterpret_cast<rt::FileObject*>(&node);
        EXPECT_EQ(
            rt::ResolvePath(rt::AsTarget(rt::RootDirectory()), &file, c.path.c_str(), EFI_FILE_MODE_READ, 0),
            c.status);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(fw.OpenFileHandles(), 0u);
    }
    fw.FailFileOperation(FileOp::Open, EFI_DEVICE_ERROR, u"EFI");
    rt::FileObject* file = nullptr;
    EXPECT_EQ(rt::ResolvePath(rt::AsTarget(rt::RootDirectory()), &file, (base + u"/EFI/x").c_str(),
                              EFI_FILE_MODE_READ, 0),
              EFI_DEVICE_ERROR);
    EXPECT_EQ(file, nullptr);
}

TEST_F(DirectoryNodes, AFailedFirstOpenLeavesTheOutPointerAlone) {
    rt::DirectoryNode inert = rt::InertDirectoryNode();
    rt::FileObject* file = reinterpret_cast<rt::FileObject*>(&node);
    EXPECT_EQ(rt::ResolvePath(rt::AsTarget(&inert), &file, u"a/b", EFI_FILE_MODE_READ, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(file, reinterpret_cast<rt::FileObject*>(&node));
    EXPECT_EQ(rt::ResolvePath(nullptr, &file, u"", EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(rt::ResolvePath(rt::AsTarget(&node), nullptr, u"", EFI_FILE_MODE_READ, 0),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(rt::ResolvePath(rt::AsTarget(&node), &file, nullptr, EFI_FILE_MODE_READ, 0),
              EFI_INVALID_PARAMETER);
}

TEST_F(DirectoryNodes, AFirmwareOpenThatHandsBackNoHandleFailsTheWalkAndLeavesNothingOpen) {
    EFI_HANDLE volume = fw.AddVolume();
    fw.AddDirectory(volume, u"EFI/BOOT");
    fw.AddFile(volume, u"EFI/data.bin", "0123");
    rt::MountEfifsVolumes();
    const std::u16string base = u"efifs/" + VolumeName(volume);
    struct Case {
        const char* what;
        FileOp op;
        std::u16string name;
        std::u16string path;
    };
    const Case cases[] = {
        {"volume root reached by an entry", FileOp::OpenVolume, u"", base},
        {"volume root before a component", FileOp::OpenVolume, u"", base + u"/EFI"},
        {"earlier component", FileOp::Open, u"EFI", base + u"/EFI/BOOT"},
        {"last component", FileOp::Open, u"data.bin", base + u"/EFI/data.bin"},
    };
    for (const Case& c : cases) {
        fw.HandOutNullHandles(c.op, c.name);
        rt::FileObject* file = reinterpret_cast<rt::FileObject*>(&node);
        EXPECT_EQ(
            rt::ResolvePath(rt::AsTarget(rt::RootDirectory()), &file, c.path.c_str(), EFI_FILE_MODE_READ, 0),
            EFI_INVALID_PARAMETER)
            << c.what;
        EXPECT_EQ(file, nullptr) << c.what;
        EXPECT_EQ(fw.OpenFileHandles(), 0u) << c.what;
    }

    // Started on the volume itself, the failed first open leaves the out
    // pointer alone, as any failed first open does.
    fw.HandOutNullHandles(FileOp::OpenVolume);
    rt::FileObject* file = reinterpret_cast<rt::FileObject*>(&node);
    EXPECT_EQ(rt::ResolvePath(fw.VolumeProtocol(volume), &file, u"EFI", EFI_FILE_MODE_READ, 0),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(file, reinterpret_cast<rt::FileObject*>(&node));
    EXPECT_EQ(fw.OpenFileHandles(), 0u);
}

TEST_F(DirectoryNodes, WithoutARecordForTheComponentTheWalkFailsAndClosesTheStart) {
    ASSERT_EQ(rt::AddDirectoryEntry(&node, u"a", nullptr, rt::AsTarget(&other), nullptr), EFI_SUCCESS);
    // The pools are empty: the start's handle and its name record are
    // allocated, the component's record cannot be.
    ASSERT_EQ(rt::RecordPoolFreeCount(rt::gPathPool), 0u);
    fw.FailPoolAllocations(2, 1);
    rt::FileObject* file = reinterpret_cast<rt::FileObject*>(&node);
    EXPECT_EQ(rt::ResolvePath(rt::AsTarget(&node), &file, u"a", EFI_FILE_MODE_READ, 0), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(file, nullptr);
}

TEST_F(DirectoryNodes, TheProfilerHookIsCalledAtEveryResolution) {
    struct Count {
        int calls = 0;
    } count;
    rt::SetKernelProfilerHook([](void* context) { ++static_cast<Count*>(context)->calls; }, &count);
    rt::FileObject* file = nullptr;
    ASSERT_EQ(rt::ResolvePath(rt::AsTarget(rt::RootDirectory()), &file, u"efifs", EFI_FILE_MODE_READ, 0),
              EFI_SUCCESS);
    file->Close(file);
    // The root, then the entry's target.
    EXPECT_EQ(count.calls, 2);
    rt::SetKernelProfilerHook(nullptr, &count);
    ASSERT_EQ(rt::ResolvePath(rt::AsTarget(rt::RootDirectory()), &file, u"", EFI_FILE_MODE_READ, 0),
              EFI_SUCCESS);
    file->Close(file);
    EXPECT_EQ(count.calls, 2);
}

TEST_F(DirectoryNodes, ReadingANodeWithoutParentListsDotThenItsEntriesThenFails) {
    ASSERT_EQ(rt::AddDirectoryEntry(&node, u"one", nullptr, rt::AsTarget(&other), nullptr), EFI_SUCCESS);
    ASSERT_EQ(rt::AddDirectoryEntry(&node, u"two", nullptr, rt::AsTarget(&other), nullptr), EFI_SUCCESS);
    rt::FileObject* dir = OpenNode(&node);
    EFI_STATUS end = EFI_SUCCESS;
    EXPECT_EQ(Listing(dir, &end), (std::vector<std::u16string>{u".", u"one", u"two"}));
    EXPECT_EQ(end, EFI_DEVICE_ERROR);
    EXPECT_EQ(dir->SetPosition(dir, 5), EFI_UNSUPPORTED);
    ASSERT_EQ(dir->SetPosition(dir, 0), EFI_SUCCESS);
    EXPECT_EQ(Listing(dir), (std::vector<std::u16string>{u".", u"one", u"two"}));
    dir->Close(dir);
}

TEST_F(DirectoryNodes, TheDotRecordCarriesTheNodesTimeAndTheDirectoryAttributes) {
    EFI_TIME time{2023, 11, 2, 8, 9, 10, 0, 500, 0, 0, 0};
    fw.SetTime(time);
    rt::DirectoryNode timed = rt::InertDirectoryNode();
    rt::DirectoryNodeInit(&timed);
    rt::FileObject* dir = OpenNode(&timed);

    InfoBuffer buffer;
    UINTN size = 0x53;
    EXPECT_EQ(dir->Read(dir, &size, buffer.bytes), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 0x54u);
    std::uint64_t position = 9;
    ASSERT_EQ(dir->GetPosition(dir, &position), EFI_SUCCESS);
    EXPECT_EQ(position, 0u);

    size = sizeof(buffer.bytes);
    ASSERT_EQ(dir->Read(dir, &size, buffer.bytes), EFI_SUCCESS);
    EXPECT_EQ(size, sizeof(buffer.bytes));
    EXPECT_EQ(buffer.info()->Size, 0x54u);
    EXPECT_EQ(buffer.info()->FileSize, 0u);
    EXPECT_EQ(buffer.info()->Attribute, EFI_FILE_READ_ONLY | EFI_FILE_DIRECTORY);
    EXPECT_EQ(buffer.info()->ModificationTime.Year, 2023);
    EXPECT_EQ(buffer.info()->CreateTime.Nanosecond, 500u);
    EXPECT_EQ(buffer.name(), u".");
    dir->Close(dir);
    rt::DirectoryNodeRelease(&timed);
}

TEST_F(DirectoryNodes, DotDotReachesTheEntrysOwnerOnlyThroughAnEntry) {
    ASSERT_EQ(rt::AddDirectoryEntry(&node, u"child", nullptr, rt::AsTarget(&other), nullptr), EFI_SUCCESS);
    rt::FileObject* top = OpenNode(&node);
    rt::FileObject* none = reinterpret_cast<rt::FileObject*>(&node);
    EXPECT_EQ(top->Open(top, &none, u"..", EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);

    rt::FileObject* child = nullptr;
    ASSERT_EQ(top->Open(top, &child, u"child", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    EXPECT_EQ(HandleName(child), u"child");
    EXPECT_EQ(Listing(child), (std::vector<std::u16string>{u".", u".."}));

    rt::FileObject* up = nullptr;
    ASSERT_EQ(child->Open(child, &up, u"..", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<rt::DirectoryHandle*>(up)->node, &node);
    rt::FileObject* same = nullptr;
    ASSERT_EQ(child->Open(child, &same, u".", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<rt::DirectoryHandle*>(same)->node, &other);
    EXPECT_EQ(child->Open(child, nullptr, u".", EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);
    EXPECT_EQ(child->Open(child, &same, nullptr, EFI_FILE_MODE_READ, 0), EFI_INVALID_PARAMETER);
    for (rt::FileObject* file : {top, child, up, same}) {
        file->Close(file);
    }
}

TEST_F(DirectoryNodes, HandleInformationAndItsOwnInformationTypes) {
    rt::FileObject* dir = OpenNode(&node);
    const std::u16string name = u"volume";
    EXPECT_EQ(dir->SetInfo(dir, &rt::kDirectoryNameInfoId, name.size() * 2, name.c_str()), EFI_SUCCESS);
    InfoBuffer buffer;
    UINTN size = 0x50;
    EXPECT_EQ(dir->GetInfo(dir, &EFI_FILE_INFO_ID, &size, buffer.bytes), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 0x50u + 2 * 7);
    EXPECT_EQ(HandleName(dir), u"volume");
    EXPECT_EQ(dir->GetInfo(dir, &EFI_FILE_SYSTEM_INFO_ID, &size, buffer.bytes), EFI_UNSUPPORTED);
    EXPECT_EQ(dir->GetInfo(dir, nullptr, &size, buffer.bytes), EFI_INVALID_PARAMETER);

    const std::u16string tooLong(rt::kRecordNameUnits + 1, u'n');
    EXPECT_EQ(dir->SetInfo(dir, &rt::kDirectoryNameInfoId, tooLong.size() * 2, tooLong.c_str()),
              EFI_BAD_BUFFER_SIZE);
    EXPECT_EQ(HandleName(dir), u"volume");
    rt::DirectoryNode* parent = &other;
    EXPECT_EQ(dir->SetInfo(dir, &rt::kDirectoryParentInfoId, 4, &parent), EFI_BAD_BUFFER_SIZE);
    EXPECT_EQ(dir->SetInfo(dir, &rt::kDirectoryParentInfoId, 8, &parent), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<rt::DirectoryHandle*>(dir)->parent, &other);
    EXPECT_EQ(dir->SetInfo(dir, &EFI_FILE_INFO_ID, 8, &parent), EFI_UNSUPPORTED);
    EXPECT_EQ(dir->SetInfo(dir, &rt::kDirectoryParentInfoId, 8, nullptr), EFI_INVALID_PARAMETER);

    UINTN written = 1;
    EXPECT_EQ(dir->Write(dir, &written, "x"), EFI_UNSUPPORTED);
    EXPECT_EQ(dir->Flush(dir), EFI_SUCCESS);
    EXPECT_EQ(dir->Delete(dir), EFI_WARN_DELETE_FAILURE);
}

TEST_F(DirectoryNodes, AHandleNeedsItsMemoryAndANameRecord) {
    ASSERT_EQ(rt::RecordPoolFreeCount(rt::gPathPool), 0u);
    for (std::size_t skip : {std::size_t{0}, std::size_t{1}}) {
        fw.FailPoolAllocations(skip, 1);
        rt::FileObject* file = nullptr;
        EXPECT_EQ(node.root.OpenVolume(&node.root, &file),
                  skip == 0 ? EFI_OUT_OF_RESOURCES : EFI_INVALID_PARAMETER);
        EXPECT_EQ(file, nullptr);
    }
    EXPECT_EQ(node.root.OpenVolume(&node.root, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(DirectoryNodes, AReleasedNodeOpensNothing) {
    rt::DirectoryNodeRelease(&other);
    rt::FileObject* file = nullptr;
    EXPECT_EQ(other.root.OpenVolume(&other.root, &file), EFI_UNSUPPORTED);
    EXPECT_EQ(file, nullptr);
}

TEST_F(DirectoryNodes, DescribingAnEntryTakesTheTargetRootsInformationUnderTheEntrysName) {
    EFI_HANDLE volume = fw.AddVolume();
    EFI_TIME time{2021, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0};
    fw.SetFileTime(volume, u"", time);
    InfoBuffer buffer;
    UINTN size = sizeof(buffer.bytes);
    ASSERT_EQ(rt::DescribeEntry(u"vol", fw.VolumeProtocol(volume), &size, buffer.bytes), EFI_SUCCESS);
    EXPECT_EQ(buffer.info()->Size, 0x50u + 2 * 4);
    EXPECT_EQ(buffer.info()->Attribute, EFI_FILE_DIRECTORY);
    EXPECT_EQ(buffer.info()->LastAccessTime.Year, 2021);
    EXPECT_EQ(buffer.name(), u"vol");

    size = 0x50;
    EXPECT_EQ(rt::DescribeEntry(u"vol", fw.VolumeProtocol(volume), &size, buffer.bytes),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 0x58u);

    // A root that cannot be opened or asked: only the directory attribute.
    for (FileOp op : {FileOp::OpenVolume, FileOp::GetInfo}) {
        fw.FailFileOperation(op, EFI_DEVICE_ERROR);
        size = sizeof(buffer.bytes);
        ASSERT_EQ(rt::DescribeEntry(u"vol", fw.VolumeProtocol(volume), &size, buffer.bytes), EFI_SUCCESS);
        EXPECT_EQ(buffer.info()->Attribute, EFI_FILE_DIRECTORY);
        EXPECT_EQ(buffer.info()->LastAccessTime.Year, 0);
        EXPECT_EQ(buffer.name(), u"vol");
    }
}

}  // namespace

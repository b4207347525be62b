/*
 * Drives the POSIX-style calls and the descriptor table beneath them over a simulated firmware
 * volume. Paths below /efifs/ and the volume's name reach that volume, while "/" and "/efifs" are
 * directories above it. A call is judged from three sides: its answer and errno, the table slot it
 * leaves behind (3 is the first free one in a fresh table), and the firmware's record of calls,
 * open handles and file contents. Firmware failures are planned just before the call that should
 * meet them, and a planned failure hits one operation, so the calls after it work again.
 */
#include "uefi_runtime/posix_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/doubles/file_layer_fixture.h"
#include "uefi_runtime/fd_table.h"

namespace {

using vyn::test::FileLayerTest;
using vyn::test::SimFirmware;
using FileOp = SimFirmware::FileOp;

int& Errno() {
    return RT_ERRNO;
}

// Gives each test one volume with the directory EFI and the ten-byte file data.bin. The volume has
// to exist before MountEfifsVolumes runs, or no path would lead to it; files may still be added
// later, as several tests do.
class PosixIo : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        volume = fw.AddVolume();
        fw.AddDirectory(volume, u"EFI");
        fw.AddFile(volume, u"EFI/data.bin", "0123456789");
        rt::MountEfifsVolumes();
    }
    // The result is "/efifs/", the volume's name and then rest unchanged, so rest brings its own
    // leading slash.
    std::string Path(const std::string& rest) { return VolumePath(volume, rest); }
    int OpenData(int flags = RT_O_RDWR) { return RT_C(open)(Path("/EFI/data.bin").c_str(), flags); }
    // Asks the file object directly instead of calling lseek, so a check of the position does not
    // rest on the function under test. The descriptor must hold an open file, and a planned
    // GetPosition failure must be used up before this runs.
    std::uint64_t Position(int fd) {
        std::uint64_t position = 0;
        rt::FileObject* file = rt::FdTableGet(fd);
        EXPECT_EQ(file->GetPosition(file, &position), EFI_SUCCESS);
        return position;
    }
    EFI_HANDLE volume = nullptr;
};

TEST_F(PosixIo, AFreshTableHoldsTheStandardDescriptorsAndFillsUpToItsSize) {
    // Standard output and standard error share one console object. The last two lookups, -1 and
    // kFdTableSlots, are the nearest numbers outside the table on either side.
    EXPECT_EQ(rt::FdTableGet(0), rt::NullInputFile());
    EXPECT_EQ(rt::FdTableGet(1), rt::ConsoleFile());
    EXPECT_EQ(rt::FdTableGet(2), rt::ConsoleFile());
    EXPECT_EQ(rt::FdTableGet(3), nullptr);
    EXPECT_EQ(rt::FdTableGet(-1), nullptr);
    EXPECT_EQ(rt::FdTableGet(rt::kFdTableSlots), nullptr);

    EXPECT_EQ(RT_C(open)("/", RT_O_RDONLY), 3);
    for (int fd = 4; fd < rt::kFdTableSlots; ++fd) {
        ASSERT_EQ(RT_C(open)("/efifs", RT_O_RDONLY), fd);
    }
    // Slots 3 to kFdTableSlots - 1 are now taken, so this open finds no free one, although its
    // path is valid.
    EXPECT_EQ(RT_C(open)("/", RT_O_RDONLY), -1);
    EXPECT_EQ(Errno(), RT_EMFILE);
    // Closing the whole table gives every handle and record back (checked at
    // the end of the test).
}

TEST_F(PosixIo, ClosingFreesTheSlotForTheNextOpen) {
    EXPECT_EQ(RT_C(close)(42), -1);
    EXPECT_EQ(Errno(), RT_EBADF);
    EXPECT_EQ(RT_C(close)(-3), -1);
    // The standard descriptors can be closed like others. An open takes the lowest free slot, so
    // the next one answers 0 and not 3.
    EXPECT_EQ(RT_C(close)(0), 0);
    EXPECT_EQ(OpenData(), 0);
    EXPECT_EQ(RT_C(close)(0), 0);
    EXPECT_EQ(fw.OpenFileHandles(), 0u);
    EXPECT_EQ(RT_C(close)(0), -1);
}

// A reservation fills the lowest free slot with a placeholder until the real file is set.
// Unreserve empties the slot only while the placeholder is still in it, so calling it after
// FdTableSet cannot drop a live file.
TEST_F(PosixIo, AReservationIsOnlyUndoneWhileItIsOne) {
    const int fd = rt::FdTableReserve();
    EXPECT_EQ(fd, 3);
    EXPECT_EQ(rt::FdTableGet(fd), rt::ReservationPlaceholder());
    rt::FdTableSet(fd, rt::NullInputFile());
    rt::FdTableUnreserve(fd);
    EXPECT_EQ(rt::FdTableGet(fd), rt::NullInputFile());
    EXPECT_TRUE(rt::FdTableClose(fd));
    // Slot 3 is free again after the close. This time the placeholder is still there when
    // Unreserve runs, so the slot ends up empty.
    EXPECT_EQ(rt::FdTableReserve(), 3);
    rt::FdTableUnreserve(3);
    EXPECT_EQ(rt::FdTableGet(3), nullptr);
}

TEST_F(PosixIo, PathsMustBeValidAbsoluteUtf8ThatFitsARecord) {
    struct Case {
        std::string path;
        int error;
    };
    // The two long paths stand on either side of the limit. A slash and kRecordNameUnits - 2
    // letters, with the terminating zero, fill a record exactly and get as far as the lookup
    // (RT_ENOENT); one letter more does not fit (RT_EINVAL). The four-byte sequence is well-formed
    // UTF-8, but its character lies above U+FFFF and would need two UTF-16 units, so it is refused
    // as well.
    const Case cases[] = {
        {"efifs", RT_EINVAL},
        {"", RT_EINVAL},
        {"/efifs/\xC3", RT_EINVAL},
        {"/efifs/\xF0\x9F\x98\x80", RT_EINVAL},
        {"/" + std::string(rt::kRecordNameUnits - 1, 'a'), RT_EINVAL},
        {"/" + std::string(rt::kRecordNameUnits - 2, 'a'), RT_ENOENT},
        {"/efifs/missing", RT_ENOENT},
        {"/nothing", RT_ENOENT},
    };
    for (const Case& c : cases) {
        Errno() = 0;
        EXPECT_EQ(RT_C(open)(c.path.c_str(), RT_O_RDONLY), -1) << c.path;
        EXPECT_EQ(Errno(), c.error) << c.path;
        EXPECT_EQ(rt::FdTableGet(3), nullptr) << c.path;
    }
    EXPECT_EQ(RT_C(open)(nullptr, RT_O_RDONLY), -1);
    EXPECT_EQ(Errno(), RT_EINVAL);
}

TEST_F(PosixIo, OverlongFormsAndEncodedSurrogatesInAPathAreIllegalSequences) {
    // Each would have reached data.bin or a name the UTF-8 text does not show.
    const std::string volumeName = Path("").substr(std::string("/efifs/").size());
    // A decoder that only gathers payload bits would accept these: C0 AF gives 0x2F, the slash, as
    // do E0 80 AF and F0 80 80 AF; C0 80 gives 0 and C1 BF gives 0x7F. ED A0 80 gives 0xD800 and
    // ED BF BF gives 0xDFFF, the two ends of the surrogate range.
    struct Case {
        const char* what;
        std::string path;
    };
    // The first row puts its bytes where the slash before the volume's name belongs, which is why
    // volumeName comes without its prefix. Some literals are split because a hex escape takes in
    // every hex digit that follows: "\xAF" directly before "data" would swallow the "da".
    const Case cases[] = {
        {"two-byte slash", "/efifs\xC0\xAF" + volumeName + "/EFI/data.bin"},
        {"three-byte slash", Path("/EFI\xE0\x80\xAF"
                                  "data.bin")},
        {"four-byte slash", Path("/EFI\xF0\x80\x80\xAF"
                                 "data.bin")},
        {"two-byte zero", Path("/EFI/data.bin\xC0\x80.txt")},
        {"two-byte delete", Path("/EFI/\xC1\xBF")},
        {"high surrogate", Path("/EFI/\xED\xA0\x80")},
        {"low surrogate", Path("/EFI/\xED\xBF\xBF")},
        {"before the leading slash",
         "\xC0\xAF"
         "efifs"},
    };
    for (const Case& c : cases) {
        // The creating flags matter here: a path that got through would leave a new file instead
        // of merely missing one.
        for (int flags : {RT_O_RDONLY, RT_O_RDWR | RT_O_CREAT}) {
            Errno() = 0;
            EXPECT_EQ(RT_C(open)(c.path.c_str(), flags, 0644), -1) << c.what;
            EXPECT_EQ(Errno(), RT_EILSEQ) << c.what;
            EXPECT_EQ(rt::FdTableGet(3), nullptr) << c.what;
        }
    }
    // The list is still empty, so each path was refused before the firmware was asked to open
    // anything.
    EXPECT_TRUE(fw.OpenCalls().empty());
    // The shortest forms of the same characters still open.
    const int fd = RT_C(open)(Path("/EFI/\xC3\xA9t\xE2\x82\xAC").c_str(), RT_O_RDWR | RT_O_CREAT, 0644);
    EXPECT_EQ(fd, 3);
    EXPECT_EQ(RT_C(close)(fd), 0);
    // C3 A9 decodes to 0xE9 and E2 82 AC to 0x20AC, and the file carries these as single UTF-16
    // units.
    EXPECT_TRUE(fw.Exists(volume, u"EFI/\u00E9t\u20AC"));
}

TEST_F(PosixIo, WithoutAPathRecordNoPathConverts) {
    // The planned failure only bites if the conversion has to allocate; a free record in the path
    // pool would be used instead, and the test would prove nothing.
    ASSERT_EQ(rt::RecordPoolFreeCount(rt::gPathPool), 0u);
    fw.FailPoolAllocations(0);
    EXPECT_EQ(OpenData(), -1);
    EXPECT_EQ(Errno(), RT_EINVAL);
    EXPECT_EQ(rt::FdTableGet(3), nullptr);
}

TEST_F(PosixIo, LeadingSlashesResolveLikeOne) {
    const std::string path = Path("/EFI/data.bin");
    // substr(1) drops the path's own slash, so exactly three slashes lead.
    const int fd = RT_C(open)(("///" + path.substr(1)).c_str(), RT_O_RDONLY);
    ASSERT_EQ(fd, 3);
    char buffer[4] = {};
    EXPECT_EQ(RT_C(read)(fd, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(PosixIo, AccessModeAndCreationModeBecomeTheFirmwaresOpenModeAndAttributes) {
    constexpr std::uint64_t kRead = EFI_FILE_MODE_READ;
    constexpr std::uint64_t kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
    constexpr std::uint64_t kCreate = EFI_FILE_MODE_CREATE;
    // Pairs the flags and mode given to open with the open mode and attributes that the firmware
    // must receive.
    struct Case {
        int flags;
        unsigned int mode;
        std::uint64_t openMode;
        std::uint64_t attributes;
        bool opens;
    };
    // UEFI has no write-only open, so RT_O_WRONLY asks for read and write; both access bits
    // together (RT_O_ACCMODE) count as reading. The mode bits from bit 20 up are the firmware's
    // attributes: 0x100000 >> 20 is 1, EFI_FILE_READ_ONLY, and 0x2000000 >> 20 is 0x20,
    // EFI_FILE_ARCHIVE. The permission bits 0644 and 0777 add no attribute.
    const Case cases[] = {
        {RT_O_RDONLY, 0, kRead, 0, true},
        {RT_O_WRONLY, 0, kReadWrite, 0, true},
        {RT_O_RDWR, 0, kReadWrite, 0, true},
        {RT_O_ACCMODE, 0, kRead, 0, true},
        {RT_O_RDWR | RT_O_APPEND, 0, kReadWrite, 0, true},
        {RT_O_RDWR | RT_O_CREAT, 0644, kCreate | kReadWrite, 0, true},
        {RT_O_WRONLY | RT_O_CREAT, 0x100000, kCreate | kReadWrite, EFI_FILE_READ_ONLY, true},
        {RT_O_RDWR | RT_O_CREAT, 0x200000 | 0777, kCreate | kReadWrite, EFI_FILE_HIDDEN, true},
        {RT_O_RDWR | RT_O_CREAT, 0x400000, kCreate | kReadWrite, EFI_FILE_SYSTEM, true},
        {RT_O_RDWR | RT_O_CREAT, 0x2000000, kCreate | kReadWrite, EFI_FILE_ARCHIVE, true},
        // The firmware creates only with write access, also for a
        // descriptor that will only read.
        {RT_O_RDONLY | RT_O_CREAT, 0644, kCreate | kReadWrite, 0, true},
        {RT_O_ACCMODE | RT_O_CREAT, 0644, kCreate | kReadWrite, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "f" + std::to_string(n++);
        // Without RT_O_CREAT the file must already be there. The creating rows start without one,
        // so their open really has to create it.
        if ((c.flags & RT_O_CREAT) == 0) {
            fw.AddFile(volume, u"EFI/" + std::u16string(name.begin(), name.end()), "");
        }
        Errno() = 0;
        const int fd = RT_C(open)(Path("/EFI/" + name).c_str(), c.flags, c.mode);
        ASSERT_FALSE(fw.OpenCalls().empty());
        // The last recorded call is the one for the file itself; a directory opened on the way
        // would come before it.
        EXPECT_EQ(fw.OpenCalls().back().mode, c.openMode) << name;
        EXPECT_EQ(fw.OpenCalls().back().attributes, c.attributes) << name;
        if (c.opens) {
            EXPECT_EQ(fd, 3) << name;
            EXPECT_EQ(RT_C(close)(fd), 0);
        } else {
            EXPECT_EQ(fd, -1) << name;
            EXPECT_EQ(Errno(), RT_ENOENT) << name;
        }
    }
}

TEST_F(PosixIo, ACreatingOpenForReadingCreatesOrOpensAndStaysReadOnly) {
    struct Case {
        const char* what;
        std::string path;
        std::string contents;
    };
    const Case cases[] = {
        {"an existing file", "/EFI/data.bin", "0123456789"},
        {"a new file", "/EFI/new.txt", ""},
    };
    for (const Case& c : cases) {
        // Both access values run against the same path, so in the "new file" row the first round
        // creates the file and the second finds it.
        for (int access : {RT_O_RDONLY, RT_O_ACCMODE}) {
            Errno() = 0;
            const int fd = RT_C(open)(Path(c.path).c_str(), access | RT_O_CREAT, 0644);
            ASSERT_EQ(fd, 3) << c.what;
            char buffer[16] = {};
            EXPECT_EQ(RT_C(read)(fd, buffer, sizeof(buffer)), static_cast<rt_ssize_t>(c.contents.size()))
                << c.what;
            EXPECT_EQ(std::string(buffer, c.contents.size()), c.contents) << c.what;
            // The firmware handle was opened with write access, since creating needs it, so the
            // firmware would take this byte. The refusal has to come from what the runtime
            // remembers about the descriptor.
            EXPECT_EQ(RT_C(write)(fd, "x", 1), -1) << c.what;
            EXPECT_EQ(Errno(), RT_EIO) << c.what;
            EXPECT_EQ(RT_C(close)(fd), 0);
            const std::string name = c.path.substr(1);
            EXPECT_EQ(fw.FileContents(volume, std::u16string(name.begin(), name.end())), c.contents)
                << c.what;
        }
    }
    // The slot's flag goes with the descriptor: the next file in it writes.
    const int fd = RT_C(open)(Path("/EFI/new.txt").c_str(), RT_O_WRONLY);
    ASSERT_EQ(fd, 3);
    EXPECT_EQ(RT_C(write)(fd, "x", 1), 1);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(PosixIo, AnExclusiveCreateRefusesAnExistingPathAndCreatesAMissingOne) {
    struct Case {
        const char* what;
        std::string path;
        int flags;
        int answer;
        int error;
    };
    // A missing directory on the way is RT_ENOENT and not RT_EEXIST, because only the last part of
    // the path may be created. An error of 0 means errno stays as the loop set it.
    const Case cases[] = {
        {"existing file", "/EFI/data.bin", RT_O_RDWR | RT_O_CREAT | RT_O_EXCL, -1, RT_EEXIST},
        {"existing file, read only", "/EFI/data.bin", RT_O_RDONLY | RT_O_CREAT | RT_O_EXCL, -1, RT_EEXIST},
        {"existing directory", "/EFI", RT_O_RDWR | RT_O_CREAT | RT_O_EXCL, -1, RT_EEXIST},
        {"missing file", "/EFI/fresh.txt", RT_O_RDWR | RT_O_CREAT | RT_O_EXCL, 3, 0},
        {"missing directory on the way", "/EFI/none/fresh.txt", RT_O_RDWR | RT_O_CREAT | RT_O_EXCL, -1,
         RT_ENOENT},
        // Without O_CREAT there is nothing to be exclusive about.
        {"existing file, no create", "/EFI/data.bin", RT_O_RDWR | RT_O_EXCL, 3, 0},
    };
    for (const Case& c : cases) {
        Errno() = 0;
        const int fd = RT_C(open)(Path(c.path).c_str(), c.flags, 0644);
        EXPECT_EQ(fd, c.answer) << c.what;
        EXPECT_EQ(Errno(), c.error) << c.what;
        if (fd >= 0) {
            EXPECT_EQ(RT_C(close)(fd), 0);
        } else {
            EXPECT_EQ(rt::FdTableGet(3), nullptr) << c.what;
        }
        // Finding out whether the path exists may itself open handles, and these must be closed
        // whether the create goes ahead or is refused.
        EXPECT_EQ(fw.OpenFileHandles(), 0u) << c.what;
    }
    EXPECT_EQ(fw.FileContents(volume, u"EFI/data.bin"), "0123456789");
    EXPECT_TRUE(fw.Exists(volume, u"EFI/fresh.txt"));
    // Created once, it exists for the next exclusive create.
    EXPECT_EQ(RT_C(open)(Path("/EFI/fresh.txt").c_str(), RT_O_RDWR | RT_O_CREAT | RT_O_EXCL, 0644), -1);
    EXPECT_EQ(Errno(), RT_EEXIST);
    // A probe that fails for another reason than "not found" may have missed
    // the file: nothing is opened or created.
    for (FileOp op : {FileOp::Open, FileOp::OpenVolume}) {
        // An Open failure is tied to data.bin so that the directories before it still open;
        // OpenVolume has no name to match. The failure hits once, so an open that carried on after
        // the failed probe would find the file and answer a descriptor.
        fw.FailFileOperation(op, EFI_DEVICE_ERROR, op == FileOp::Open ? u"data.bin" : u"");
        Errno() = 0;
        EXPECT_EQ(RT_C(open)(Path("/EFI/data.bin").c_str(), RT_O_RDWR | RT_O_CREAT | RT_O_EXCL, 0644), -1);
        EXPECT_EQ(Errno(), RT_ENOENT);
        EXPECT_EQ(rt::FdTableGet(3), nullptr);
    }
    EXPECT_EQ(fw.OpenFileHandles(), 0u);
}

TEST_F(PosixIo, ACreationModeBitWithoutMeaningIsRefusedBeforeTheFirmwareIsAsked) {
    // Octal 01000 is the first bit above the permission bits 0777. The other two values lie in the
    // attribute range: 0x1000000 >> 20 is 0x10, the firmware's directory attribute, which is not
    // accepted here, and 0x80000000 is the highest bit of the mode.
    for (unsigned int mode : {01000u, 0x1000000u, 0x80000000u}) {
        Errno() = 0;
        EXPECT_EQ(RT_C(open)(Path("/EFI/new").c_str(), RT_O_RDWR | RT_O_CREAT, mode), -1);
        EXPECT_EQ(Errno(), RT_EINVAL);
        EXPECT_EQ(rt::FdTableGet(3), nullptr);
    }
    EXPECT_TRUE(fw.OpenCalls().empty());
    EXPECT_FALSE(fw.Exists(volume, u"EFI/new"));
}

TEST_F(PosixIo, AnyFirmwareFailureOfTheWalkIsNoSuchFile) {
    // The particular status is lost on the way: each of them reaches the caller as RT_ENOENT, and
    // slot 3 must not keep a placeholder.
    for (EFI_STATUS status : {EFI_DEVICE_ERROR, EFI_ACCESS_DENIED, EFI_VOLUME_CORRUPTED}) {
        fw.FailFileOperation(FileOp::Open, status, u"data.bin");
        Errno() = 0;
        EXPECT_EQ(OpenData(), -1);
        EXPECT_EQ(Errno(), RT_ENOENT);
        EXPECT_EQ(rt::FdTableGet(3), nullptr);
    }
}

TEST_F(PosixIo, AFirmwareThatHandsBackNoHandleIsNoSuchFile) {
    for (FileOp op : {FileOp::OpenVolume, FileOp::Open}) {
        fw.HandOutNullHandles(op);
        Errno() = 0;
        EXPECT_EQ(OpenData(), -1);
        EXPECT_EQ(Errno(), RT_ENOENT);
        EXPECT_EQ(rt::FdTableGet(3), nullptr);
        // When the volume opens and only the file's handle is null, the handles gained so far
        // still have to be closed.
        EXPECT_EQ(fw.OpenFileHandles(), 0u);
    }
}

TEST_F(PosixIo, WrittenBytesReachTheVolumeAndReadBack) {
    const int fd = RT_C(open)(Path("/EFI/out.txt").c_str(), RT_O_RDWR | RT_O_CREAT, 0644);
    ASSERT_EQ(fd, 3);
    EXPECT_EQ(RT_C(write)(fd, "hello", 5), 5);
    EXPECT_EQ(RT_C(lseek)(fd, 1, RT_SEEK_SET), 1);
    char buffer[8] = {};
    // The file has five bytes and the position is 1, so a request for eight answers the four that
    // are left, and the next read answers 0 for the end.
    EXPECT_EQ(RT_C(read)(fd, buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(RT_C(read)(fd, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(RT_C(close)(fd), 0);
    EXPECT_EQ(fw.FileContents(volume, u"EFI/out.txt"), "hello");

    // A closed number is refused with RT_EBADF, unlike an open descriptor whose write fails, which
    // gives RT_EIO.
    EXPECT_EQ(RT_C(write)(fd, "x", 1), -1);
    EXPECT_EQ(Errno(), RT_EBADF);
    EXPECT_EQ(RT_C(read)(fd, buffer, 1), -1);
    EXPECT_EQ(Errno(), RT_EBADF);
}

TEST_F(PosixIo, AnAppendingDescriptorWritesEveryTimeAtTheEnd) {
    const int fd = OpenData(RT_O_RDWR | RT_O_APPEND);
    ASSERT_EQ(fd, 3);
    EXPECT_EQ(RT_C(write)(fd, "ab", 2), 2);
    // 10 bytes in the file plus 2 appended; a write at the opening position 0 would have left 2.
    EXPECT_EQ(Position(fd), 12u);
    // A seek moves where reads happen, not where the next write goes.
    ASSERT_EQ(RT_C(lseek)(fd, 0, RT_SEEK_SET), 0);
    char buffer[2];
    EXPECT_EQ(RT_C(read)(fd, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "01");
    EXPECT_EQ(RT_C(write)(fd, "c", 1), 1);
    // The read left the position at 2, so a plain write would have replaced the "2" there. The "c"
    // lands behind "ab" because the descriptor moves to the end before each write.
    EXPECT_EQ(fw.FileContents(volume, u"EFI/data.bin"), "0123456789abc");

    // The end that cannot be reached is no place to write.
    fw.FailFileOperation(FileOp::SetPosition, EFI_DEVICE_ERROR);
    Errno() = 0;
    EXPECT_EQ(RT_C(write)(fd, "d", 1), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    EXPECT_EQ(fw.FileContents(volume, u"EFI/data.bin"), "0123456789abc");
    EXPECT_EQ(RT_C(close)(fd), 0);

    // Another descriptor in the same slot writes where its position is.
    const int plain = OpenData(RT_O_RDWR);
    ASSERT_EQ(plain, 3);
    EXPECT_EQ(RT_C(write)(plain, "X", 1), 1);
    // The write replaces the "0" at position 0. An append flag left over from the slot's previous
    // file would have put the X behind the "c".
    EXPECT_EQ(fw.FileContents(volume, u"EFI/data.bin"), "X123456789abc");
    EXPECT_EQ(RT_C(close)(plain), 0);
}

TEST_F(PosixIo, AFailedWriteIsAnIoError) {
    // RT_O_RDONLY without creation opens the firmware's file for reading only, so here the
    // firmware itself refuses the write.
    const int fd = OpenData(RT_O_RDONLY);
    Errno() = 0;
    EXPECT_EQ(RT_C(write)(fd, "x", 1), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(PosixIo, AZeroByteReadDoesNotAskTheFile) {
    const int fd = OpenData();
    const std::size_t reads = fw.FileOperationCalls(FileOp::Read);
    char buffer[1];
    EXPECT_EQ(RT_C(read)(fd, buffer, 0), 0);
    // The counter did not move, so a count of zero is answered before the file is reached.
    EXPECT_EQ(fw.FileOperationCalls(FileOp::Read), reads);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(PosixIo, AFailedReadAtTheEndIsTheEndAndBeforeItAnErrorThatKeepsThePosition) {
    const int fd = OpenData();
    char buffer[16];
    ASSERT_EQ(RT_C(lseek)(fd, 4, RT_SEEK_SET), 4);
    // When the firmware's Read fails, read compares the position with the end of the file. Here 4
    // is before 10, so the failure is real; at 10 the same failure below counts as the end,
    // answers 0 and leaves errno alone.
    fw.FailFileOperation(FileOp::Read, EFI_DEVICE_ERROR);
    EXPECT_EQ(RT_C(read)(fd, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    EXPECT_EQ(Position(fd), 4u);

    ASSERT_EQ(RT_C(lseek)(fd, 0, RT_SEEK_END), 10);
    fw.FailFileOperation(FileOp::Read, EFI_DEVICE_ERROR);
    Errno() = 0;
    EXPECT_EQ(RT_C(read)(fd, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(Errno(), 0);

    // Past the end the firmware itself fails the read.
    ASSERT_EQ(RT_C(lseek)(fd, 20, RT_SEEK_SET), 20);
    EXPECT_EQ(RT_C(read)(fd, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(Position(fd), 20u);

    // An end that cannot be learnt is an error.
    fw.FailFileOperation(FileOp::Read, EFI_DEVICE_ERROR);
    // The skip of 1 lets the first GetPosition through, which learns the current position, and
    // fails the second, which would learn the end.
    fw.FailFileOperation(FileOp::GetPosition, EFI_DEVICE_ERROR, u"", 1);
    EXPECT_EQ(RT_C(read)(fd, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(PosixIo, ReadingADirectoryListsItsEntriesAndThenAnswersTheEnd) {
    struct Case {
        std::string path;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {"/", {u".", u"efifs"}},
        {"/efifs", {u".", u"..", VolumeName(volume)}},
        // A directory of the volume: the firmware's own listing.
        {Path("/EFI"), {u"data.bin"}},
    };
    for (const Case& c : cases) {
        const int fd = RT_C(open)(c.path.c_str(), RT_O_RDONLY);
        ASSERT_EQ(fd, 3) << c.path;
        std::vector<std::u16string> names;
        // A read of a directory stores one EFI_FILE_INFO, whose 64-bit fields need this alignment.
        alignas(8) unsigned char record[1024];
        rt_ssize_t got = 0;
        Errno() = 0;
        // The limit of eight names keeps a listing that never ends from looping forever; got is
        // then still positive, and the check below fails.
        while ((got = RT_C(read)(fd, record, sizeof(record))) > 0 && names.size() < 8) {
            names.emplace_back(reinterpret_cast<const EFI_FILE_INFO*>(record)->FileName);
        }
        EXPECT_EQ(got, 0) << c.path;
        EXPECT_EQ(Errno(), 0) << c.path;
        EXPECT_EQ(names, c.names) << c.path;
        // The end stays the end.
        EXPECT_EQ(RT_C(read)(fd, record, sizeof(record)), 0) << c.path;
        EXPECT_EQ(RT_C(close)(fd), 0);
    }
    // A record that does not fit is still an error, not the end.
    const int fd = RT_C(open)("/", RT_O_RDONLY);
    unsigned char tiny[8];
    // Eight bytes cannot hold even the fixed part of an EFI_FILE_INFO.
    EXPECT_EQ(RT_C(read)(fd, tiny, sizeof(tiny)), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(PosixIo, AFailedEndOfFileProbeLeavesThePositionWhereItWas) {
    // After a failed Read, read learns the end by moving there and back: the
    // first or second GetPosition, or the SetPosition to the end, may fail.
    struct Case {
        const char* step;
        FileOp op;
        std::size_t skip;
    };
    const Case cases[] = {
        {"position", FileOp::GetPosition, 0},
        {"move to the end", FileOp::SetPosition, 0},
        {"end", FileOp::GetPosition, 1},
    };
    const int fd = OpenData();
    char buffer[16];
    for (const Case& c : cases) {
        // Each row starts from position 4 again, because the successful read at the end of the row
        // before moved it to 6.
        ASSERT_EQ(RT_C(lseek)(fd, 4, RT_SEEK_SET), 4);
        fw.FailFileOperation(FileOp::Read, EFI_DEVICE_ERROR);
        // Planned after the lseek, which sets a position itself and would otherwise use up the
        // SetPosition failure.
        fw.FailFileOperation(c.op, EFI_DEVICE_ERROR, u"", c.skip);
        Errno() = 0;
        EXPECT_EQ(RT_C(read)(fd, buffer, sizeof(buffer)), -1) << c.step;
        EXPECT_EQ(Errno(), RT_EIO) << c.step;
        EXPECT_EQ(Position(fd), 4u) << c.step;
        // Reading "45" shows that the file really stands at 4, not only that it reports so.
        EXPECT_EQ(RT_C(read)(fd, buffer, 2), 2) << c.step;
        EXPECT_EQ(std::string(buffer, 2), "45") << c.step;
    }
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(PosixIo, SeeksAnswerTheNewPositionAndFailedOnesLeaveItWhereItWas) {
    const int fd = OpenData();
    struct Case {
        rt_off_t offset;
        int whence;
        rt_off_t answer;
        std::uint64_t position;
    };
    // The rows form a chain: each starts at the position the row before left, so their order
    // matters. From 5, -10 would give -5 and is refused, while -5 gives 0. Four past the end of
    // ten bytes is allowed and gives 14, where the refused rows after it must stay. As an unsigned
    // position, -1 would be all ones, which UEFI's SetPosition takes as "go to the end", so it has
    // to be caught earlier. INT64_MAX added to 14 overflows, and 3 is no valid whence.
    const Case cases[] = {
        {5, RT_SEEK_SET, 5, 5},           {-10, RT_SEEK_CUR, -1, 5},        {-5, RT_SEEK_CUR, 0, 0},
        {7, RT_SEEK_CUR, 7, 7},           {0, RT_SEEK_END, 10, 10},         {-3, RT_SEEK_END, 7, 7},
        {-11, RT_SEEK_END, -1, 7},        {4, RT_SEEK_END, 14, 14},         {-1, RT_SEEK_SET, -1, 14},
        {INT64_MIN, RT_SEEK_CUR, -1, 14}, {INT64_MAX, RT_SEEK_CUR, -1, 14}, {1, 3, -1, 14},
    };
    for (const Case& c : cases) {
        Errno() = 0;
        EXPECT_EQ(RT_C(lseek)(fd, c.offset, c.whence), c.answer) << c.offset << " " << c.whence;
        EXPECT_EQ(Errno(), c.answer == -1 ? RT_EINVAL : 0) << c.offset << " " << c.whence;
        EXPECT_EQ(Position(fd), c.position) << c.offset << " " << c.whence;
    }
    fw.FailFileOperation(FileOp::SetPosition, EFI_DEVICE_ERROR);
    EXPECT_EQ(RT_C(lseek)(fd, 2, RT_SEEK_SET), -1);
    EXPECT_EQ(Errno(), RT_EINVAL);
    EXPECT_EQ(RT_C(lseek)(99, 0, RT_SEEK_SET), -1);
    EXPECT_EQ(Errno(), RT_EBADF);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(PosixIo, TheConsoleDescriptorsWriteAndCannotBeRead) {
    // The answer counts the caller's three bytes, although the console receives four characters: a
    // carriage return is put before the newline.
    EXPECT_EQ(RT_C(write)(1, "hi\n", 3), 3);
    EXPECT_EQ(RT_C(write)(2, "!", 1), 1);
    EXPECT_EQ(fw.ConsoleAscii(), "hi\r\n!");
    char buffer[4];
    EXPECT_EQ(RT_C(read)(1, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    // Standard input is the null input file, and reading it is an error here rather than an
    // immediate end.
    EXPECT_EQ(RT_C(read)(0, buffer, sizeof(buffer)), -1);
    EXPECT_EQ(RT_C(write)(0, "x", 1), -1);
    EXPECT_EQ(RT_C(lseek)(1, 0, RT_SEEK_CUR), -1);
    EXPECT_EQ(Errno(), RT_EINVAL);
}

TEST_F(PosixIo, BothConsoleDescriptorsShareTheCarryOfACutCharacter) {
    // The first byte of a two-byte character is accepted and held back, so the answer is 1
    // although nothing can be shown yet. The second byte, sent through the other descriptor,
    // completes U+00E9; a carry kept per descriptor would leave two broken halves.
    EXPECT_EQ(RT_C(write)(1, "\xC3", 1), 1);
    EXPECT_EQ(RT_C(write)(2, "\xA9", 1), 1);
    EXPECT_EQ(fw.ConsoleText(), u"\u00E9");
}

TEST_F(PosixIo, OnlyTheStandardDescriptorsAreTerminals) {
    struct Case {
        int fd;
        int answer;
        int error;
    };
    // The number alone decides. Descriptors 3, 100 and 4095 are not open, yet they answer
    // RT_ENOTTY; RT_EBADF is left for numbers outside the table.
    const Case cases[] = {
        {0, 1, 0},         {1, 1, 0},           {2, 1, 0},
        {3, 0, RT_ENOTTY}, {100, 0, RT_ENOTTY}, {4095, 0, RT_ENOTTY},
        {-1, 0, RT_EBADF}, {4096, 0, RT_EBADF},
    };
    for (const Case& c : cases) {
        Errno() = 0;
        EXPECT_EQ(RT_C(isatty)(c.fd), c.answer) << c.fd;
        EXPECT_EQ(Errno(), c.error) << c.fd;
    }
}

TEST_F(PosixIo, TruncationOnOpenEmptiesTheFileAndItsFailureGivesEverythingBack) {
    const int fd = OpenData(RT_O_RDWR | RT_O_TRUNC);
    ASSERT_EQ(fd, 3);
    EXPECT_EQ(fw.FileContents(volume, u"EFI/data.bin"), "");
    EXPECT_EQ(RT_C(close)(fd), 0);

    // The first half emptied the file, so it gets its ten bytes back; otherwise the last check
    // could not tell a failed truncation from a successful one.
    fw.AddFile(volume, u"EFI/data.bin", "0123456789");
    // Truncating sets a new size through SetInfo, after the file is already open. The failure
    // therefore has to close the handle and free the slot as well.
    fw.FailFileOperation(FileOp::SetInfo, EFI_DEVICE_ERROR, u"data.bin");
    Errno() = 0;
    EXPECT_EQ(OpenData(RT_O_RDWR | RT_O_TRUNC), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    EXPECT_EQ(rt::FdTableGet(3), nullptr);
    EXPECT_EQ(fw.OpenFileHandles(), 0u);
    EXPECT_EQ(fw.FileContents(volume, u"EFI/data.bin"), "0123456789");
}

TEST_F(PosixIo, TruncateFileShrinksOrGrowsWithZerosAndKeepsThePosition) {
    const int fd = OpenData();
    rt::FileObject* file = rt::FdTableGet(fd);
    ASSERT_EQ(RT_C(lseek)(fd, 3, RT_SEEK_SET), 3);

    EXPECT_EQ(rt::TruncateFile(file, 10), 0);
    EXPECT_EQ(fw.FileContents(volume, u"EFI/data.bin"), "0123456789");
    EXPECT_EQ(rt::TruncateFile(file, 4), 0);
    EXPECT_EQ(fw.FileContents(volume, u"EFI/data.bin"), "0123");

    const std::size_t writes = fw.FileOperationCalls(FileOp::Write);
    // Growing from 4 to 1128 bytes adds 1124 zeros in pieces of at most 512: 512 + 512 + 100,
    // hence three writes.
    EXPECT_EQ(rt::TruncateFile(file, 4 + 512 + 512 + 100), 0);
    EXPECT_EQ(fw.FileOperationCalls(FileOp::Write), writes + 3);
    EXPECT_EQ(fw.FileContents(volume, u"EFI/data.bin"), "0123" + std::string(1124, '\0'));
    EXPECT_EQ(Position(fd), 3u);

    // The first piece is written and the second fails, so the position has already moved when the
    // error occurs and must still be put back to 3.
    fw.FailFileOperation(FileOp::Write, EFI_VOLUME_FULL, u"", 1);
    Errno() = 0;
    EXPECT_EQ(rt::TruncateFile(file, 4000), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    EXPECT_EQ(Position(fd), 3u);

    // The current size comes from GetInfo; without it, TruncateFile cannot tell shrinking from
    // growing and fails.
    fw.FailFileOperation(FileOp::GetInfo, EFI_DEVICE_ERROR);
    EXPECT_EQ(rt::TruncateFile(file, 0), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    EXPECT_EQ(rt::TruncateFile(nullptr, 0), -1);
    EXPECT_EQ(Errno(), RT_EINVAL);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(PosixIo, FstatDescribesFilesAndDirectoriesFromTheirInformation) {
    fw.AddFile(volume, u"EFI/locked.sys", std::string(1025, 'x'),
               EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM);
    struct Case {
        std::string path;
        std::uint32_t mode;
        std::int64_t size;
        std::uint64_t blocks;
    };
    // Blocks are 512 bytes, rounded up: 1025 bytes need 3, since two hold only 1024, and 10 bytes
    // need 1. The read-only attribute takes the write bits away, turning 0666 into 0444.
    const Case cases[] = {
        {Path("/EFI/data.bin"), RT_S_IFREG | 0666 | RT_S_ARCHIVE, 10, 1},
        {Path("/EFI/locked.sys"), RT_S_IFREG | 0444 | RT_S_READ_ONLY | RT_S_HIDDEN | RT_S_SYSTEM, 1025, 3},
        {Path("/EFI"), RT_S_IFDIR | 0666 | RT_S_DIRECTORY, 0, 0},
        {"/efifs", RT_S_IFDIR | 0444 | RT_S_READ_ONLY | RT_S_DIRECTORY, 0, 0},
    };
    for (const Case& c : cases) {
        const int fd = RT_C(open)(c.path.c_str(), RT_O_RDONLY);
        ASSERT_EQ(fd, 3) << c.path;
        rt_stat st{};
        ASSERT_EQ(RT_C(fstat)(fd, &st), 0) << c.path;
        EXPECT_EQ(st.st_mode, c.mode) << c.path;
        // The attributes are the same bits that the mode carries from bit 20 up.
        EXPECT_EQ(st.st_attributes, c.mode >> 20) << c.path;
        EXPECT_EQ(st.st_size, c.size) << c.path;
        EXPECT_EQ(st.st_blocks, c.blocks) << c.path;
        EXPECT_EQ(st.st_nlink, 1u) << c.path;
        EXPECT_EQ(st.st_blksize, 512u) << c.path;
        EXPECT_EQ(RT_C(close)(fd), 0);
    }
}

TEST_F(PosixIo, FstatTimesAreUtcSecondsAndNanosecondsOfEachFirmwareTime) {
    // The zone is not applied.
    const EFI_TIME create{2000, 2, 29, 0, 0, 0, 0, 7, 60, 0, 0};
    // Minus 120 minutes would move the result by 7200 seconds if the zone were applied.
    const EFI_TIME access{2024, 3, 5, 7, 8, 9, 0, 123, -120, 0, 0};
    const EFI_TIME modification{1970, 1, 1, 0, 0, 1, 0, 999999999, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
    fw.SetFileTimes(volume, u"EFI/data.bin", create, access, modification);
    const int fd = OpenData(RT_O_RDONLY);
    rt_stat st{};
    ASSERT_EQ(RT_C(fstat)(fd, &st), 0);
    // 951782400 is midnight on 29 February 2000, so the leap day of a century year is counted. The
    // zone of 60 minutes would have shifted it by 3600.
    EXPECT_EQ(st.st_ctim.tv_sec, 951782400u);
    EXPECT_EQ(st.st_ctim.tv_nsec, 7u);
    EXPECT_EQ(st.st_atim.tv_sec, 1709622489u);
    EXPECT_EQ(st.st_atim.tv_nsec, 123u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1u);
    EXPECT_EQ(st.st_mtim.tv_nsec, 999999999u);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(PosixIo, FstatFailsWithoutAnObjectARecordOrItsInformation) {
    rt_stat st{};
    // The console is open but has no file information to give, so this is RT_EIO, while an empty
    // slot or a number outside the table is RT_EBADF.
    EXPECT_EQ(RT_C(fstat)(1, &st), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    Errno() = 0;
    EXPECT_EQ(RT_C(fstat)(99, &st), -1);
    EXPECT_EQ(Errno(), RT_EBADF);
    EXPECT_EQ(RT_C(fstat)(-1, &st), -1);
    EXPECT_EQ(Errno(), RT_EBADF);

    const int fd = OpenData(RT_O_RDONLY);
    EXPECT_EQ(RT_C(fstat)(fd, nullptr), -1);
    EXPECT_EQ(Errno(), RT_EBADF);
    fw.FailFileOperation(FileOp::GetInfo, EFI_DEVICE_ERROR);
    EXPECT_EQ(RT_C(fstat)(fd, &st), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    // The pool holds no record yet and none can be allocated.
    rt::StopFileInfoPool();
    // Restarting the pool drops the record that earlier fstat calls left for reuse, so the next
    // call must allocate and meets the failure.
    rt::StartFileInfoPool();
    fw.FailPoolAllocations(0);
    Errno() = 0;
    EXPECT_EQ(RT_C(fstat)(fd, &st), -1);
    EXPECT_EQ(Errno(), RT_EIO);
    // The record is reused: a second fstat allocates nothing.
    ASSERT_EQ(RT_C(fstat)(fd, &st), 0);
    const std::size_t allocations = fw.PoolAllocations();
    ASSERT_EQ(RT_C(fstat)(fd, &st), 0);
    EXPECT_EQ(fw.PoolAllocations(), allocations);
    EXPECT_EQ(RT_C(close)(fd), 0);
}

TEST_F(PosixIo, StoppingTheTableClosesWhatIsStillOpen) {
    ASSERT_EQ(OpenData(), 3);
    ASSERT_EQ(RT_C(open)("/efifs", RT_O_RDONLY), 4);
    // Only data.bin costs a firmware handle; the descriptor for /efifs holds none.
    EXPECT_EQ(fw.OpenFileHandles(), 1u);
    rt::FdTableCloseAll();
    EXPECT_EQ(fw.OpenFileHandles(), 0u);
    // The standard descriptors are cleared too, so the table is unusable until FdTableInit fills
    // them in again.
    EXPECT_EQ(rt::FdTableGet(1), nullptr);
    rt::FdTableInit();
}

}  // namespace

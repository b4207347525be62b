#include "uefi_runtime/debug_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/doubles/file_layer_fixture.h"
#include "uefi_runtime/exit_handlers.h"
#include "uefi_runtime/image_entry.h"

namespace vyn::test {
namespace {

using rt::DebugLog;
using rt::gDebugLog;

constexpr EFI_TIME kFifthOfMarch = {2024, 3, 5, 7, 8, 9, 0, 0, 0, 0, 0};
const std::string kStamp = "2024-03-05 07:08:09\t";

// The debug log over the simulated firmware, its clock at 5 March 2024
// 07:08:09; every test starts from the log's state at load.
class DebugLogTest : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        fw.SetTime(kFifthOfMarch);
        rt::ResetDebugLogForTests();
        rt::ClearExitHandlers();
    }

    void TearDown() override {
        rt::ResetDebugLogForTests();
        rt::ClearExitHandlers();
        FileLayerTest::TearDown();
    }

    static std::string PendingText() {
        const rt::DebugLogBuffer& buffer = *gDebugLog.activeBuffer;
        return std::string(buffer.begin, buffer.fill);
    }

    // "\efifs\0x<16 digits>\" and the rest, as LogSetFile takes it.
    static std::string Target(EFI_HANDLE volume, const std::string& rest) {
        return LogTargetPath(volume, rest);
    }

    // A volume with an empty log.txt set as the target.
    EFI_HANDLE VolumeWithTarget() {
        EFI_HANDLE volume = fw.AddVolume();
        fw.AddFile(volume, u"log.txt", "");
        EXPECT_EQ(RT_C(LogSetFile)(0, Target(volume, "log.txt").c_str(), nullptr), 0);
        return volume;
    }

    // Fills the buffer with lines of 100 bytes (time stamp included) and
    // answers how many went in.
    static int FillStaticBuffer() {
        const std::string text(100 - kStamp.size() - 1, 'f');
        int lines = 0;
        while (RT_C(LogHasLostMessages)() == 0) {
            RT_C(LogPrintf)("%s", text.c_str());
            ++lines;
        }
        return lines - 1;
    }
};

TEST_F(DebugLogTest, LinesCarryTheFirmwareTimeAndATab) {
    struct Row {
        const char* what;
        EFI_TIME time;
        bool clockWorks;
        std::string expected;
    };
    const Row rows[] = {
        {"the firmware clock", kFifthOfMarch, true, "2024-03-05 07:08:09\tx 7 ab\n"},
        {"year beyond four digits",
         {12345, 12, 31, 23, 59, 58, 0, 0, 0, 0, 0},
         true,
         "2345-12-31 23:59:58\tx 7 ab\n"},
        {"early year", {987, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, true, "0987-01-02 00:00:00\tx 7 ab\n"},
        {"clock cannot be read", kFifthOfMarch, false, "x 7 ab\n"},
    };
    for (const Row& row : rows) {
        rt::ResetDebugLogForTests();
        fw.SetTime(row.time);
        fw.FailGetTime(row.clockWorks ? EFI_SUCCESS : EFI_DEVICE_ERROR);
        RT_C(LogPrintf)("x %d %s", 7, "ab");
        EXPECT_EQ(PendingText(), row.expected) << row.what;
    }
}

TEST_F(DebugLogTest, WithoutATargetTextStaysUntilTheBufferIsFullThenMessagesAreCounted) {
    const int lines = FillStaticBuffer();
    EXPECT_EQ(lines, static_cast<int>(rt::kDebugLogStaticBufferSize / 100));
    EXPECT_EQ(PendingText().size(), static_cast<std::size_t>(lines) * 100);
    EXPECT_EQ(gDebugLog.lostMessages, 1u);
    RT_C(LogPrintf)("short");
    RT_C(LogPrintf)("short");
    EXPECT_EQ(gDebugLog.lostMessages, 3u);
    EXPECT_EQ(RT_C(LogHasLostMessages)(), -1);
    EXPECT_EQ(RT_C(LogFlush)(), -1);
    EXPECT_EQ(PendingText().size(), static_cast<std::size_t>(lines) * 100);
}

TEST_F(DebugLogTest, AFlushWritesThePendingLinesThenTheLostCount) {
    const int lines = FillStaticBuffer();
    RT_C(LogPrintf)("lost");
    RT_C(LogPrintf)("lost");
    ASSERT_EQ(gDebugLog.lostMessages, 3u);
    const std::string pending = PendingText();

    EFI_HANDLE volume = VolumeWithTarget();
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"), "");
    EXPECT_EQ(RT_C(LogFlush)(), 0);
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"), pending + "<3 messages lost>\n");
    EXPECT_EQ(RT_C(LogHasLostMessages)(), 0);
    EXPECT_EQ(PendingText(), "");
    EXPECT_FALSE(gDebugLog.activeBuffer->full);
    EXPECT_EQ(static_cast<int>(pending.size()), lines * 100);

    // Unbuffered from the start: each later message is appended at once.
    RT_C(LogPrintf)("next");
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"), pending + "<3 messages lost>\n" + kStamp + "next\n");
    EXPECT_EQ(fw.FileOperationCalls(SimFirmware::FileOp::SetPosition), 2u);
}

TEST_F(DebugLogTest, APartialWriteKeepsTheRestForTheNextFlushAndWritesNoLostLine) {
    EFI_HANDLE volume = fw.AddVolume();
    fw.AddFile(volume, u"log.txt", "old\n");
    RT_C(LogSetBufferSize)(4096);
    RT_C(LogPrintf)("one");
    RT_C(LogPrintf)("two");
    gDebugLog.lostMessages = 2;
    ASSERT_EQ(RT_C(LogSetFile)(0, Target(volume, "log.txt").c_str(), nullptr), 0);
    // The log was flushed before the target existed; nothing reached the file.
    ASSERT_EQ(fw.FileContents(volume, u"log.txt"), "old\n");

    fw.LimitFileWrites(10);
    EXPECT_EQ(RT_C(LogFlush)(), 0);
    const std::string lines = kStamp + "one\n" + kStamp + "two\n";
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"), "old\n" + lines.substr(0, 10));
    EXPECT_EQ(PendingText(), lines.substr(10));
    EXPECT_EQ(gDebugLog.lostMessages, 2u);

    EXPECT_EQ(RT_C(LogFlush)(), 0);
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"), "old\n" + lines + "<2 messages lost>\n");
    EXPECT_EQ(PendingText(), "");
}

TEST_F(DebugLogTest, AFlushThatCannotReachTheFileKeepsEverything) {
    struct Row {
        const char* what;
        SimFirmware::FileOp op;
        EFI_STATUS status;
    };
    const Row rows[] = {
        {"volume cannot be opened", SimFirmware::FileOp::OpenVolume, EFI_DEVICE_ERROR},
        {"file cannot be opened", SimFirmware::FileOp::Open, EFI_NOT_FOUND},
        {"write fails", SimFirmware::FileOp::Write, EFI_VOLUME_FULL},
        // Writing at the start would overwrite what the file already holds.
        {"end of the file cannot be found", SimFirmware::FileOp::SetPosition, EFI_DEVICE_ERROR},
    };
    for (const Row& row : rows) {
        rt::ResetDebugLogForTests();
        EFI_HANDLE volume = fw.AddVolume();
        fw.AddFile(volume, u"log.txt", "kept\n");
        ASSERT_EQ(RT_C(LogSetFile)(0, Target(volume, "log.txt").c_str(), nullptr), 0) << row.what;
        RT_C(LogSetBufferSize)(1024);
        RT_C(LogPrintf)("a");
        gDebugLog.lostMessages = 1;
        fw.FailFileOperation(row.op, row.status);
        EXPECT_EQ(RT_C(LogFlush)(), -1) << row.what;
        EXPECT_EQ(fw.FileContents(volume, u"log.txt"), "kept\n") << row.what;
        EXPECT_EQ(PendingText(), kStamp + "a\n") << row.what;
        EXPECT_EQ(gDebugLog.lostMessages, 1u) << row.what;
        EXPECT_EQ(fw.OpenFileHandles(), 0u) << row.what;
        // Once the firmware answers again, everything arrives.
        EXPECT_EQ(RT_C(LogFlush)(), 0) << row.what;
        EXPECT_EQ(fw.FileContents(volume, u"log.txt"), "kept\n" + kStamp + "a\n<1 messages lost>\n")
            << row.what;
    }
}

TEST_F(DebugLogTest, AMessageLoggedDuringAFlushWaitsForTheNextOne) {
    struct Row {
        const char* what;
        std::size_t bufferSize;
    };
    const Row rows[] = {
        {"static buffer", 1024},
        // Going back to the static buffer here would free what Write reads.
        {"heap buffer", 2 * rt::kDebugLogStaticBufferSize},
    };
    for (const Row& row : rows) {
        rt::ResetDebugLogForTests();
        EFI_HANDLE volume = VolumeWithTarget();
        RT_C(LogSetBufferSize)(row.bufferSize);
        RT_C(LogPrintf)("outer");
        bool nested = false;
        fw.OnFileWrite([&] {
            if (!nested) {
                nested = true;
                // The log is unbuffered here: its own flush is refused.
                RT_C(LogSetBufferSize)(0);
                RT_C(LogPrintf)("from a callback");
            }
        });
        EXPECT_EQ(RT_C(LogFlush)(), 0) << row.what;
        fw.OnFileWrite(nullptr);
        EXPECT_TRUE(nested) << row.what;
        EXPECT_EQ(fw.FileContents(volume, u"log.txt"), kStamp + "outer\n") << row.what;
        EXPECT_EQ(PendingText(), kStamp + "from a callback\n") << row.what;
        EXPECT_EQ(RT_C(LogFlush)(), 0) << row.what;
        EXPECT_EQ(fw.FileContents(volume, u"log.txt"), kStamp + "outer\n" + kStamp + "from a callback\n")
            << row.what;
        // Unbuffered since the callback: the next message is written at once.
        RT_C(LogPrintf)("next");
        EXPECT_EQ(fw.FileContents(volume, u"log.txt"),
                  kStamp + "outer\n" + kStamp + "from a callback\n" + kStamp + "next\n")
            << row.what;
    }
}

TEST_F(DebugLogTest, AMessageLostWhileTheLostCountIsWrittenIsCountedForTheNextFlush) {
    EFI_HANDLE volume = VolumeWithTarget();
    RT_C(LogSetBufferSize)(1024);
    RT_C(LogPrintf)("a");
    gDebugLog.lostMessages = 2;
    int writes = 0;
    fw.OnFileWrite([&] {
        // The second Write is the lost-message line; the counter is not 0, so
        // this message is lost too.
        if (++writes == 2) {
            RT_C(LogPrintf)("during the count");
        }
    });
    EXPECT_EQ(RT_C(LogFlush)(), 0);
    fw.OnFileWrite(nullptr);
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"), kStamp + "a\n<2 messages lost>\n");
    EXPECT_EQ(RT_C(LogHasLostMessages)(), -1);
    EXPECT_EQ(RT_C(LogFlush)(), 0);
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"), kStamp + "a\n<2 messages lost>\n<1 messages lost>\n");
}

TEST_F(DebugLogTest, MessagesThatCannotBeStored) {
    // Longer than the whole buffer: lost after its attempts, counted once.
    const std::string huge(rt::kDebugLogStaticBufferSize, 'h');
    RT_C(LogPrintf)("before");
    RT_C(LogPrintf)("%s", huge.c_str());
    EXPECT_EQ(gDebugLog.lostMessages, 1u);
    EXPECT_EQ(PendingText(), kStamp + "before\n");
    // A format the engine refuses stores nothing and counts nothing.
    gDebugLog.lostMessages = 0;
    gDebugLog.activeBuffer->full = false;
    RT_C(LogPrintf)("%f", 1.0);
    RT_C(LogPrintf)(nullptr);
    EXPECT_EQ(gDebugLog.lostMessages, 0u);
    EXPECT_EQ(PendingText(), kStamp + "before\n");
    // A message that fills the buffer exactly, line feed included, is kept.
    rt::ResetDebugLogForTests();
    const std::string exact(rt::kDebugLogStaticBufferSize - kStamp.size() - 1, 'e');
    RT_C(LogPrintf)("%s", exact.c_str());
    EXPECT_EQ(gDebugLog.lostMessages, 0u);
    EXPECT_EQ(PendingText().size(), rt::kDebugLogStaticBufferSize);
}

TEST_F(DebugLogTest, AfterAMessageLargerThanTheBufferIsCountedLaterOnesArriveAgain) {
    EFI_HANDLE volume = VolumeWithTarget();
    const std::string huge(rt::kDebugLogStaticBufferSize, 'h');
    RT_C(LogPrintf)("before");
    RT_C(LogPrintf)("%s", huge.c_str());
    ASSERT_EQ(gDebugLog.lostMessages, 1u);
    RT_C(LogPrintf)("after");
    RT_C(LogPrintf)("and more");
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"),
              kStamp + "before\n<1 messages lost>\n" + kStamp + "after\n" + kStamp + "and more\n");
    EXPECT_EQ(RT_C(LogHasLostMessages)(), 0);
    EXPECT_FALSE(gDebugLog.activeBuffer->full);
}

TEST_F(DebugLogTest, SetFileFindsOrCreatesTheTarget) {
    struct Row {
        const char* what;
        int flags;
        std::string rest;  // after "\efifs\0x<digits>"
        std::u16string created;
        std::string contents;  // of the target after one message
    };
    const std::string line = kStamp + "m\n";
    const Row rows[] = {
        {"time-stamped name", rt::kLogFileStampedName, "\\logs\\run.txt",
         u"logs\\run.2024_03_05.07_08_09.txt", line},
        {"stamp without extension", rt::kLogFileStampedName, "\\logs\\run", u"logs\\run.2024_03_05.07_08_09",
         line},
        {"dot in a folder only", rt::kLogFileStampedName, "\\lo.gs\\run", u"lo.gs\\run.2024_03_05.07_08_09",
         line},
        {"existing file is appended to", 0, "\\logs\\old.txt", u"logs\\old.txt", "old\n" + line},
        {"existing file is truncated", rt::kLogFileTruncate, "\\logs\\old.txt", u"logs\\old.txt", line},
        {"forward slashes", 0, "/logs/new.txt", u"logs\\new.txt", line},
    };
    for (const Row& row : rows) {
        rt::ResetDebugLogForTests();
        EFI_HANDLE volume = fw.AddVolume();
        fw.AddDirectory(volume, u"logs");
        fw.AddDirectory(volume, u"lo.gs");
        fw.AddFile(volume, u"logs\\old.txt", "old\n");
        std::string path = Target(volume, "");
        path.pop_back();
        path += row.rest;
        ASSERT_EQ(RT_C(LogSetFile)(row.flags, path.c_str(), nullptr), 0) << row.what;
        ASSERT_TRUE(fw.Exists(volume, row.created)) << row.what;
        RT_C(LogPrintf)("m");
        EXPECT_EQ(fw.FileContents(volume, row.created), row.contents) << row.what;
    }
}

TEST_F(DebugLogTest, LowerCaseDigitsNameTheSameVolume) {
    EFI_HANDLE volume = fw.AddVolume(u"V", reinterpret_cast<EFI_HANDLE>(0x7E1D2A98));
    fw.AddFile(volume, u"a.txt", "");
    ASSERT_EQ(RT_C(LogSetFile)(0, "\\efifs\\0x7e1d2a98\\a.txt", nullptr), 0);
    RT_C(LogPrintf)("m");
    EXPECT_EQ(fw.FileContents(volume, u"a.txt"), kStamp + "m\n");
}

TEST_F(DebugLogTest, AStampedNameThatCannotBeCreatedFallsBackToThePlainName) {
    EFI_HANDLE volume = fw.AddVolume();
    fw.AddDirectory(volume, u"logs");
    // Both opens of the stamped name fail; the plain name then works.
    fw.FailFileOperation(SimFirmware::FileOp::Open, EFI_ACCESS_DENIED, u"run.2024_03_05.07_08_09.txt", 0, 2);
    ASSERT_EQ(RT_C(LogSetFile)(rt::kLogFileStampedName, Target(volume, "logs/run.txt").c_str(), nullptr), 0);
    EXPECT_TRUE(fw.Exists(volume, u"logs\\run.txt"));
    EXPECT_FALSE(fw.Exists(volume, u"logs\\run.2024_03_05.07_08_09.txt"));
    // Without a clock the plain name is used at once.
    fw.FailGetTime(EFI_UNSUPPORTED);
    ASSERT_EQ(RT_C(LogSetFile)(rt::kLogFileStampedName, Target(volume, "logs/other.txt").c_str(), nullptr),
              0);
    EXPECT_TRUE(fw.Exists(volume, u"logs\\other.txt"));
}

TEST_F(DebugLogTest, SetFileFailsWithEnoentAndLeavesNoTarget) {
    EFI_HANDLE volume = fw.AddVolume();
    const std::string digits = Target(volume, "");
    struct Row {
        const char* what;
        std::string path;
        const char* marker;
    };
    const Row rows[] = {
        {"no volume prefix", "\\logs\\run.txt", nullptr},
        {"upper-case prefix", "\\EFIFS\\0x" + digits.substr(9), nullptr},
        {"no separator after the digits", digits.substr(0, digits.size() - 1) + "-run.txt", nullptr},
        {"unknown volume", "\\efifs\\0x0000000000001234\\run.txt", nullptr},
        {"no volume digits", "\\efifs\\0x\\run.txt", nullptr},
        // Seventeen digits whose lower sixteen name the volume: no such handle.
        {"digits beyond a handle's 64 bits", "\\efifs\\0x1" + digits.substr(9) + "run.txt", nullptr},
        {"folder missing", digits + "none\\run.txt", nullptr},
        {"the volume's root", digits, nullptr},
        {"no path", "", nullptr},
        {"marker on no volume", "run.txt", "absent.mrk"},
        // Were the too-long path not refused, the log would go into the marker.
        {"path too long after a marker", std::string(300, 'p'), "here.mrk"},
    };
    fw.AddFile(volume, u"here.mrk", "marker");
    for (const Row& row : rows) {
        ASSERT_EQ(RT_C(LogSetFile)(0, Target(volume, "good.txt").c_str(), nullptr), 0) << row.what;
        RT_ERRNO = 0;
        const char* path = row.path.empty() && row.marker == nullptr ? nullptr : row.path.c_str();
        EXPECT_EQ(RT_C(LogSetFile)(0, path, row.marker), -1) << row.what;
        EXPECT_EQ(RT_ERRNO, RT_ENOENT) << row.what;
        EXPECT_EQ(gDebugLog.targetDevice, nullptr) << row.what;
        RT_C(LogPrintf)("stays in memory");
        EXPECT_EQ(RT_C(LogFlush)(), -1) << row.what;
        EXPECT_EQ(fw.FileContents(volume, u"here.mrk"), "marker") << row.what;
        rt::ResetDebugLogForTests();
    }
}

TEST_F(DebugLogTest, AMarkerChoosesTheFirstWritableVolumeThatHoldsIt) {
    // The firmware lists the handles in the order of their values.
    EFI_HANDLE withoutMarker = fw.AddVolume(u"A", reinterpret_cast<EFI_HANDLE>(0x1000));
    EFI_HANDLE readOnly = fw.AddVolume(u"B", reinterpret_cast<EFI_HANDLE>(0x2000));
    EFI_HANDLE noInfo = fw.AddVolume(u"C", reinterpret_cast<EFI_HANDLE>(0x3000));
    EFI_HANDLE later = fw.AddVolume(u"D", reinterpret_cast<EFI_HANDLE>(0x4000));
    fw.AddDirectory(withoutMarker, u"id");
    for (EFI_HANDLE volume : {readOnly, noInfo, later}) {
        fw.AddDirectory(volume, u"id");
        fw.AddFile(volume, u"id\\log.mrk", "");
    }
    fw.SetVolumeReadOnly(readOnly, true);
    // The volume whose information cannot be read is still tried.
    fw.FailFileOperation(SimFirmware::FileOp::GetInfo, EFI_DEVICE_ERROR, u"", 2);
    const std::size_t poolBlocks = fw.LivePoolBlocks();
    ASSERT_EQ(RT_C(LogSetFile)(0, "id/run.log", "/id/log.mrk"), 0);
    EXPECT_EQ(gDebugLog.targetDevice, noInfo);
    EXPECT_EQ(std::u16string(gDebugLog.targetPath), u"id\\run.log");
    EXPECT_TRUE(fw.Exists(noInfo, u"id\\run.log"));
    EXPECT_FALSE(fw.Exists(later, u"id\\run.log"));
    EXPECT_FALSE(fw.Exists(withoutMarker, u"id\\run.log"));
    EXPECT_EQ(fw.LivePoolBlocks(), poolBlocks);
    EXPECT_EQ(fw.OpenFileHandles(), 0u);
    RT_C(LogPrintf)("found");
    EXPECT_EQ(fw.FileContents(noInfo, u"id\\run.log"), kStamp + "found\n");
}

TEST_F(DebugLogTest, SetPathFillsTheSlots) {
    DebugLog* log = &gDebugLog;
    EXPECT_EQ(DebugLog::SetPath(nullptr, 0, "x"), EFI_INVALID_PARAMETER);
    EXPECT_EQ(DebugLog::SetPath(log, rt::kDebugLogRelativePath, "rel"), EFI_NOT_READY);
    EXPECT_EQ(log->pathSlotCount, 0u);

    EXPECT_EQ(DebugLog::SetPath(log, rt::kDebugLogMarker, "a/b.mrk"), EFI_SUCCESS);
    EXPECT_EQ(log->pathSlotCount, 1u);
    EXPECT_EQ(std::u16string(log->pathSlots[0].path), u"a\\b.mrk");
    EXPECT_EQ(DebugLog::SetPath(log, rt::kDebugLogRelativePath | rt::kDebugLogTruncate, "c/d.txt"),
              EFI_SUCCESS);
    EXPECT_EQ(log->pathSlotCount, 2u);
    EXPECT_EQ(log->pathSlots[1].mode, rt::kDebugLogRelativePath | rt::kDebugLogTruncate);
    EXPECT_EQ(std::u16string(log->pathSlots[1].path), u"c\\d.txt");
    // A relative path that is also a marker goes to slot 0 and drops slot 1.
    EXPECT_EQ(DebugLog::SetPath(log, rt::kDebugLogMarker | rt::kDebugLogRelativePath, "m"), EFI_SUCCESS);
    EXPECT_EQ(log->pathSlotCount, 1u);

    struct Row {
        const char* what;
        std::string path;
        EFI_STATUS status;
        std::u16string stored;
    };
    const Row rows[] = {
        {"255 units", std::string(255, 'u'), EFI_SUCCESS, std::u16string(255, u'u')},
        {"256 units", std::string(256, 'u'), EFI_BUFFER_TOO_SMALL, u""},
        {"UTF-8 text", "\xC3\xA9t\xC3\xA9", EFI_SUCCESS, u"\u00E9t\u00E9"},
        {"invalid UTF-8", "a\xFF", EFI_BUFFER_TOO_SMALL, u""},
        {"beyond the basic plane", "\xF0\x9F\x98\x80", EFI_BUFFER_TOO_SMALL, u""},
        {"overlong slash",
         "a\xC0\xAF"
         "b",
         EFI_BUFFER_TOO_SMALL, u""},
        {"encoded surrogate", "a\xED\xA0\x80", EFI_BUFFER_TOO_SMALL, u""},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(DebugLog::SetPath(log, rt::kDebugLogMarker, "m"), EFI_SUCCESS);
        // A failure in slot 1 falls back to slot 0 alone.
        EXPECT_EQ(DebugLog::SetPath(log, rt::kDebugLogRelativePath, row.path.c_str()), row.status)
            << row.what;
        EXPECT_EQ(log->pathSlotCount, row.status == EFI_SUCCESS ? 2u : 1u) << row.what;
        if (row.status == EFI_SUCCESS) {
            EXPECT_EQ(std::u16string(log->pathSlots[1].path), row.stored) << row.what;
        }
        // ... and in slot 0 to none.
        EXPECT_EQ(DebugLog::SetPath(log, 0, row.path.c_str()), row.status) << row.what;
        EXPECT_EQ(log->pathSlotCount, row.status == EFI_SUCCESS ? 1u : 0u) << row.what;
    }

    EXPECT_EQ(DebugLog::SetPathUtf16(log, 0, std::u16string(254, u'w').c_str()), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(log->pathSlots[0].path), std::u16string(254, u'w'));
    EXPECT_EQ(DebugLog::SetPathUtf16(log, 0, std::u16string(255, u'w').c_str()), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(log->pathSlotCount, 0u);
    EXPECT_EQ(DebugLog::SetPathUtf16(log, 0, u"x/y"), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(log->pathSlots[0].path), u"x\\y");
    EXPECT_EQ(DebugLog::SetPath(log, 0, nullptr), EFI_SUCCESS);
    EXPECT_EQ(log->pathSlotCount, 0u);
}

TEST_F(DebugLogTest, BufferSizesChooseTheBuffer) {
    EFI_HANDLE volume = VolumeWithTarget();
    // Buffered: nothing is written until a flush.
    RT_C(LogSetBufferSize)(100);
    EXPECT_FALSE(gDebugLog.unbuffered);
    EXPECT_EQ(gDebugLog.activeBuffer, &gDebugLog.staticBuffer);
    RT_C(LogPrintf)("one");
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"), "");

    // Larger than the static buffer: a heap buffer, the pending text flushed first.
    RT_C(LogSetBufferSize)(0x10000);
    EXPECT_EQ(gDebugLog.activeBuffer, &gDebugLog.heapBuffer);
    EXPECT_EQ(gDebugLog.heapBuffer.end - gDebugLog.heapBuffer.begin, 0x10000);
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"), kStamp + "one\n");
    const std::string big(0x9000, 'b');
    RT_C(LogPrintf)("%s", big.c_str());
    EXPECT_EQ(PendingText(), kStamp + big + "\n");

    // Smaller again: the text is flushed, the static buffer returns and the heap buffer goes.
    RT_C(LogSetBufferSize)(200);
    EXPECT_EQ(gDebugLog.activeBuffer, &gDebugLog.staticBuffer);
    EXPECT_EQ(gDebugLog.heapBuffer.begin, nullptr);
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"), kStamp + "one\n" + kStamp + big + "\n");

    // Without memory for a larger buffer the static one stays.
    fw.FailPoolAllocations(0, 1);
    RT_C(LogSetBufferSize)(0x10000);
    EXPECT_EQ(gDebugLog.activeBuffer, &gDebugLog.staticBuffer);
    RT_C(LogSetBufferSize)(0);
    EXPECT_TRUE(gDebugLog.unbuffered);
}

TEST_F(DebugLogTest, PendingTextMovesWithTheBufferWhenItCannotBeFlushed) {
    RT_C(LogSetBufferSize)(0x10000);
    RT_C(LogPrintf)("kept");
    EXPECT_EQ(PendingText(), kStamp + "kept\n");
    // Too large for the static buffer: the heap buffer stays.
    const std::string big(0x9000, 'b');
    RT_C(LogPrintf)("%s", big.c_str());
    RT_C(LogSetBufferSize)(10);
    EXPECT_EQ(gDebugLog.activeBuffer, &gDebugLog.heapBuffer);
    // A larger heap buffer takes the text along.
    RT_C(LogSetBufferSize)(0x20000);
    EXPECT_EQ(gDebugLog.heapBuffer.end - gDebugLog.heapBuffer.begin, 0x20000);
    EXPECT_EQ(PendingText(), kStamp + "kept\n" + kStamp + big + "\n");
}

TEST_F(DebugLogTest, ExitFlushesEveryLogAndLaterMessagesAreWrittenAtOnce) {
    EFI_HANDLE volume = VolumeWithTarget();
    RT_C(LogSetBufferSize)(0x10000);
    // More than the static buffer holds: it must not be dropped with the heap buffer.
    const std::string big(0x9000, 'b');
    RT_C(LogPrintf)("%s", big.c_str());
    RT_C(LogPrintf)("last");
    gDebugLog.lostMessages = 1;
    ASSERT_EQ(rt::ExitHandlerCount(), 1u);
    rt::RunExitHandlers();
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"),
              kStamp + big + "\n" + kStamp + "last\n<1 messages lost>\n");
    EXPECT_FALSE(gDebugLog.registered);
    EXPECT_TRUE(gDebugLog.unbuffered);
    EXPECT_EQ(gDebugLog.activeBuffer, &gDebugLog.staticBuffer);
    EXPECT_EQ(gDebugLog.heapBuffer.begin, nullptr);

    // Even a buffered log writes every message once exit has begun.
    RT_C(LogSetBufferSize)(0x10000);
    EXPECT_EQ(gDebugLog.activeBuffer, &gDebugLog.staticBuffer);
    RT_C(LogPrintf)("after");
    EXPECT_EQ(fw.FileContents(volume, u"log.txt"),
              kStamp + big + "\n" + kStamp + "last\n<1 messages lost>\n" + kStamp + "after\n");
}

TEST_F(DebugLogTest, TextThatFitsIsCarriedIntoTheStaticBufferAtExit) {
    RT_C(LogSetBufferSize)(0x10000);
    RT_C(LogPrintf)("no target");
    rt::RunExitHandlers();
    EXPECT_EQ(gDebugLog.activeBuffer, &gDebugLog.staticBuffer);
    EXPECT_EQ(PendingText(), kStamp + "no target\n");
}

TEST_F(DebugLogTest, TheExitHandlerIsRegisteredOnceWithTheFirstMessage) {
    EXPECT_EQ(rt::ExitHandlerCount(), 0u);
    RT_C(LogPrintf)("a");
    RT_C(LogPrintf)("b");
    EXPECT_TRUE(gDebugLog.registered);
    EXPECT_EQ(rt::ExitHandlerCount(), 1u);
}

TEST_F(DebugLogTest, HexDumpWritesSixteenPairsALine) {
    unsigned char data[20];
    for (unsigned i = 0; i < sizeof(data); ++i) {
        data[i] = static_cast<unsigned char>(0xA0 + i);
    }
    char address[2][32];
    std::snprintf(address[0], sizeof(address[0]),
                  "[0x%08llX]: ", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(data)));
    std::snprintf(address[1], sizeof(address[1]), "[0x%08llX]: ",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(data) + 16));
    const std::string first = "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF";
    struct Row {
        const char* what;
        const char* prefix;
        const void* data;
        std::size_t size;
        std::string expected;
    };
    const Row rows[] = {
        {"no prefix, 20 bytes", nullptr, data, 20,
         kStamp + address[0] + first + "\n" + kStamp + address[1] + "B0 B1 B2 B3\n"},
        {"prefix", "P", data, 20,
         kStamp + "P[0x0000]: " + first + "\n" + kStamp + "P[0x0010]: B0 B1 B2 B3\n"},
        {"sixteen bytes: one line", "P", data, 16, kStamp + "P[0x0000]: " + first + "\n"},
        {"no bytes", "P", data, 0, kStamp + "P[0x0000]: \n"},
        {"null data", nullptr, nullptr, 5, kStamp + "[0x00000000]: \n"},
    };
    for (const Row& row : rows) {
        rt::ResetDebugLogForTests();
        RT_C(LogHexDump)(row.prefix, row.data, row.size);
        EXPECT_EQ(PendingText(), row.expected) << row.what;
    }
}

TEST_F(DebugLogTest, TheImageEntryWritesItsLineAboutLostArgumentsIntoTheLog) {
    rt::ResetImageStateForTests();
    fw.SetShellArguments({u"driver.efi", u"a"});
    fw.FailPoolAllocations(0, 1);
    rt::RunMainWithShellArgs(fw.ImageHandle(), fw.SystemTable());
    EXPECT_EQ(PendingText(), kStamp + "Args not passed due to out of memory\n");
    rt::ResetImageStateForTests();
}

}  // namespace
}  // namespace vyn::test

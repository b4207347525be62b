// The AV engine's object processing through its factory, with the object
// scanner's side played by the scanner double and the objects as the demo
// host's files in a temporary folder.
#include "demo/avengine/av_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "antimalware/ravel/portico_boot/source/engine_interfaces.h"
#include "antimalware/ravel/portico_boot/source/scan_options.h"
#include "demo/host/host_objects.h"
#include "tests/demo/temp_volume.h"
#include "tests/doubles/event_log.h"
#include "tests/doubles/object_scanner_double.h"
#include "vyn/rtl/property_bag.h"

namespace demo::avengine {
namespace {

// Both patterns are eight bytes long; the offsets in the tests and the eight asterisks left by a
// cure depend on that.
const std::string kCurable = "CUREME!!";
const std::string kDeletable = "DELETEME";

// Gives each test a started engine with one curable and one uncurable signature, and a scanner
// double whose answers steer it.
class AvEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = disk.root();
        // CUREME!! and DELETEME, the first stored XOR 0x20.
        WriteFile("/scanner/storage/signatures.txt",
                  "Demo.Cure cure 20 637572656d650101\nDemo.Delete delete 00 44454c4554454d45\n");
        volume = std::make_unique<host::Volume>(root);
        storage = new host::FolderFiles(*volume, counters, host::kStoragePath);
        vyn::objptr_t<vyn::IObjectFactory> factory;
        ASSERT_EQ(GetObjectFactory(&scanner, CLSID_AVENGINE_LORBASE, factory.Ref()), vyn::sOk);
        ASSERT_EQ(factory->CreateInstance(&scanner, IIOContextFactory::IID, reinterpret_cast<void**>(engine.Ref())),
                  vyn::sOk);
        // Small chunks let short texts cross a chunk border.
        settings.chunkSize = 64;
        ASSERT_EQ(Query<IEngineInit>(engine.Get())->Init(&settings), vyn::sOk);
        // The storage has to be set before Init, which reads the signature base from it.
        ASSERT_EQ(Query<IStorageObjectState>(engine.Get())->SetStorage(storage.Get()), vyn::sOk);
        vyn::objptr_t<IObjectState> state = Query<IObjectState>(engine.Get());
        ASSERT_EQ(state->Verify(0), vyn::sOk);
        ASSERT_EQ(state->Init(0), vyn::sOk);
    }
    void TearDown() override {
        // The engine is released before the checks, so that references and contexts still counted
        // afterwards are leaks.
        engine = nullptr;
        storage = nullptr;
        EXPECT_EQ(scanner.references(), 0u) << log.Dump();
        EXPECT_EQ(scanner.liveContexts(), 0);
    }

    void WriteFile(const std::string& path, const std::string& bytes) { disk.Write(path, bytes); }
    std::string ReadFile(const std::string& path) { return disk.Read(path); }

    // Processes one file of the folder as the module would: one context, one
    // ProcessIo; answers its result.
    vyn::result_t Process(const std::string& path) {
        vyn::objptr_t<host::FileIo> io(new host::FileIo(*volume, counters, path));
        // The fatal ASSERT macros return without a value and cannot be used in a function that
        // returns a result, hence the EXPECT checks here.
        EXPECT_TRUE(io->Open());
        vyn::PropertyBag properties;
        vyn::objptr_t<vyn::IObject> made;
        EXPECT_EQ(engine->CreateObject(&scanner, &properties, ::avengine::IIOContext::IID, made.Ref()), vyn::sOk);
        vyn::objptr_t<::avengine::IIOContext> context = Query<::avengine::IIOContext>(made.Get());
        ProcessIoSettings processSettings;
        // The name is the same whatever file is processed, so callbacks and nested names start
        // from /file and not from the path on disk.
        processSettings.m_objectName = u"/file";
        return context->ProcessIo(io.Get(), &processSettings);
    }

    TempVolume disk{"/scanner/storage"};
    std::string root;
    std::unique_ptr<host::Volume> volume;
    host::HostCounters counters;
    doubles::EventLog log;
    doubles::ObjectScannerDouble scanner{log};
    vyn::objptr_t<host::FolderFiles> storage;
    vyn::objptr_t<IIOContextFactory> engine;
    AvEngineSettings settings;
};

TEST_F(AvEngineTest, ACureOverwritesEveryPatternAcrossChunksAndKeepsTheRest) {
    // The second pattern straddles the first two 64-byte chunks.
    const std::string text = "head " + kCurable + std::string(50, '.') + kCurable + " tail";
    // The second pattern starts at 5 + 8 + 50 = 63, so one byte of it lies in the first chunk and
    // seven in the second.
    WriteFile("/a.txt", text);
    scanner.Answer("OnDetect", kEngineCureObject);
    EXPECT_EQ(Process("/a.txt"), vyn::sOk);
    EXPECT_EQ(ReadFile("/a.txt"), "head ********" + std::string(50, '.') + "******** tail");
    // After a cure the scan goes on, so both patterns are reported; the asterisks keep the file's
    // length and the text around them in place.
    EXPECT_EQ(log.Count("scanner.OnDetect(Demo.Cure)"), 2u);
    EXPECT_EQ(log.Count("scanner.OnObjectCured"), 2u);
    EXPECT_TRUE(scanner.lastDetectCurable());
    EXPECT_TRUE(log.InOrder("scanner.OnObjectCheck", "scanner.OnDetect(Demo.Cure)"));
}

TEST_F(AvEngineTest, AnyOtherAnswerLeavesTheObjectAsItIs) {
    // Even the plain success code counts as leaving the object alone; only the explicit cure
    // answer leads to a write.
    for (vyn::result_t answer : {vyn::sOk, kEngineSkipObject, kEngineDetectExcluded}) {
        // The passes share one log, and without this the count of one below would fail in the
        // second pass.
        log.Clear();
        WriteFile("/a.txt", "x" + kCurable + "y" + kCurable);
        scanner.Answer("OnDetect", answer);
        EXPECT_EQ(Process("/a.txt"), vyn::sOk);
        EXPECT_EQ(ReadFile("/a.txt"), "x" + kCurable + "y" + kCurable);
        // The engine stops at the first detection it is told to leave.
        EXPECT_EQ(log.Count("scanner.OnDetect(Demo.Cure)"), 1u);
        EXPECT_FALSE(log.Contains("scanner.OnObjectCured"));
    }
}

TEST_F(AvEngineTest, AnUncurableDetectionIsNeverOverwrittenAndSaysSo) {
    WriteFile("/a.txt", "x" + kDeletable);
    // The scanner asks for a cure, yet the signature's delete action decides: the file stays as it
    // was and the detection is announced as not curable.
    scanner.Answer("OnDetect", kEngineCureObject);
    EXPECT_EQ(Process("/a.txt"), vyn::sOk);
    EXPECT_EQ(ReadFile("/a.txt"), "x" + kDeletable);
    EXPECT_TRUE(log.Contains("scanner.OnDetect(Demo.Delete)"));
    EXPECT_FALSE(scanner.lastDetectCurable());
}

TEST_F(AvEngineTest, ACureThatCannotBeWrittenIsReportedAsFailed) {
    WriteFile("/a.txt", "x" + kCurable);
    ASSERT_EQ(std::system(("chmod 0444 " + root + "/a.txt").c_str()), 0);
    // A privileged user can write the file in spite of its mode, and the cure would then succeed,
    // so the test is skipped there.
    if (std::system(("test -w " + root + "/a.txt").c_str()) == 0) {
        GTEST_SKIP() << "the test runs with rights that write read-only files";
    }
    scanner.Answer("OnDetect", kEngineCureObject);
    // A failed write does not fail the processing; the scanner learns of it through the callback
    // alone.
    EXPECT_EQ(Process("/a.txt"), vyn::sOk);
    EXPECT_TRUE(log.Contains("scanner.OnCureFailed"));
    EXPECT_FALSE(log.Contains("scanner.OnObjectCured"));
}

TEST_F(AvEngineTest, TheInterruptCheckBetweenChunksStopsTheObject) {
    // The text is 208 bytes long and the pattern starts at 200, in the fourth chunk (192 to 207),
    // so a scan stopped before that chunk cannot report it.
    WriteFile("/a.txt", std::string(200, '.') + kCurable);
    scanner.InterruptAfter(2);
    EXPECT_EQ(Process("/a.txt"), vyn::eOperationCanceled);
    EXPECT_TRUE(log.Contains("scanner.CheckInterrupted(stop)"));
    EXPECT_FALSE(log.Contains("scanner.OnDetect(Demo.Cure)"));
}

TEST_F(AvEngineTest, AnObjectTheScannerSkipsIsNotRead) {
    WriteFile("/a.txt", kCurable);
    // The two answers end differently: a skipped object counts as success, while a cancellation is
    // handed back to the caller. The pattern sits at the very start, so reading even the first
    // chunk would have logged a detection.
    scanner.Answer("OnObjectCheck", kEngineSkipObject);
    EXPECT_EQ(Process("/a.txt"), vyn::sOk);
    scanner.Answer("OnObjectCheck", vyn::eOperationCanceled);
    EXPECT_EQ(Process("/a.txt"), vyn::eOperationCanceled);
    EXPECT_FALSE(log.Contains("scanner.OnDetect(Demo.Cure)"));
}

TEST_F(AvEngineTest, EachContainerMemberGoesToANestedContextUnderTheContainersName) {
    // After the marker line, a member is a line with its name and size, then that many bytes and a
    // line break. The 8 for two.bin is the length of the pattern.
    WriteFile("/pack.vpk", "VYNPACK1\none.txt 5\nhello\ntwo.bin 8\n" + kCurable + "\n");
    EXPECT_EQ(Process("/pack.vpk"), vyn::sOk);
    EXPECT_EQ(log.Count("scanner.OnNestedObjectAnnounced"), 2u);
    // Member names are appended to the container's object name, and the nested contexts receive
    // the bare contents without the header lines.
    EXPECT_TRUE(log.InOrder("scanner.Nested(/file/one.txt=hello)", "scanner.Nested(/file/two.bin=" + kCurable + ")"));
    // The container's own bytes are not scanned as one object.
    EXPECT_FALSE(log.Contains("scanner.OnDetect(Demo.Cure)"));
}

TEST_F(AvEngineTest, AStoppedMemberStopsTheContainer) {
    WriteFile("/pack.vpk", "VYNPACK1\none.txt 5\nhello\ntwo.txt 5\nworld\n");
    // This is the result of the nested context. The first member's cancellation becomes the
    // container's result, and the second of the two members is not announced.
    scanner.Answer("ProcessIo", vyn::eOperationCanceled);
    EXPECT_EQ(Process("/pack.vpk"), vyn::eOperationCanceled);
    EXPECT_EQ(log.Count("scanner.OnNestedObjectAnnounced"), 1u);
}

TEST_F(AvEngineTest, TheEngineStartsOnlyWithAGoodBaseAndMakesOnlyItsClass) {
    vyn::objptr_t<vyn::IObjectFactory> factory;
    EXPECT_EQ(GetObjectFactory(&scanner, anti_rootkit::CLSID_ANTI_ROOTKIT, factory.Ref()), vyn::eNotImplemented);
    // A refused class must leave the output pointer empty.
    EXPECT_FALSE(factory);
    ASSERT_EQ(GetObjectFactory(&scanner, CLSID_AVENGINE_LORBASE, factory.Ref()), vyn::sOk);
    struct Case {
        const char* what;
        const char* base;  // null: no base file
        vyn::result_t init;
    };
    const Case cases[] = {
        {"no base", nullptr, vyn::ePlatformFileNotFound},
        {"a broken line", "Demo.Cure cure 20 637572\n", vyn::eBasesCorrupted},
        {"no signature", "# empty\n", vyn::eBasesCorrupted},
    };
    for (const Case& c : cases) {
        // Clears away the base left by SetUp or by the previous pass, since the first case needs
        // the file to be absent. The result is ignored because in the second pass there is nothing
        // to remove.
        std::remove((root + "/scanner/storage/signatures.txt").c_str());
        if (c.base != nullptr) {
            WriteFile("/scanner/storage/signatures.txt", c.base);
        }
        // A new engine for each case, because the one from SetUp has already started with a good
        // base.
        vyn::objptr_t<IIOContextFactory> fresh;
        ASSERT_EQ(factory->CreateInstance(&scanner, IIOContextFactory::IID, reinterpret_cast<void**>(fresh.Ref())),
                  vyn::sOk);
        ASSERT_EQ(Query<IStorageObjectState>(fresh.Get())->SetStorage(storage.Get()), vyn::sOk);
        EXPECT_EQ(Query<IObjectState>(fresh.Get())->Init(0), c.init) << c.what;
        vyn::PropertyBag properties;
        vyn::objptr_t<vyn::IObject> context;
        // A failed start has to leave the engine unusable: it makes no context, whichever way the
        // base was bad.
        EXPECT_EQ(fresh->CreateObject(&scanner, &properties, ::avengine::IIOContext::IID, context.Ref()),
                  vyn::eNotInitialized)
            << c.what;
    }
}

}  // namespace
}  // namespace demo::avengine

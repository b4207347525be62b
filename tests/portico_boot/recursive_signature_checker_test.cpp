#include "antimalware/ravel/portico_boot/source/detail/recursive_signature_checker_impl.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/interrupt_checker_adapter.h"
#include "antimalware/ravel/portico_boot/source/module_exports.h"
#include "tests/doubles/engine_doubles.h"
#include "tests/doubles/host_doubles.h"
#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/io_object_double.h"
#include "tests/doubles/signature_exclusion_doubles.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/objptr.h"

namespace {

using exclude::ExclusionResult;
using Checker = vyn::objptr_t<IRecursiveSignatureChecker>;

constexpr const char* kSource = "detail/recursive_signature_checker_impl";
constexpr const char* kCheckExcludedByIoExpression =
    "m_scannedObjectExcluder->CheckExcludedByIo(m_ioObject, scannedObjectInfo, (0x0000000000000000ULL), "
    "tmpCheckResult)";

constexpr ExclusionResult kNotExcluded{exclude::kNotExcluded, 2, exclude::kTrustNone, 0};
constexpr ExclusionResult kExplicitlyTrusted{exclude::kExcluded, 0, exclude::kExplicitlyTrusted, 0};

struct Outcome {
    vyn::result_t code;
    std::uint32_t result;
};

// A file inside an archive: the archive is the top level, the file a nested
// level, each with its own IO object.
class RecursiveSignatureCheckerTest : public doubles::HostEngineTest {
protected:
    RecursiveSignatureCheckerTest() {
        excluder.NameIo(&archive, "archive");
        excluder.NameIo(&file, "file");
        detect.SetVerdict("Trojan.Boot.Sample", 3, 2, 0x51);
    }
    ~RecursiveSignatureCheckerTest() override {
        for (const doubles::DoubleObject* d :
             std::initializer_list<const doubles::DoubleObject*>{&excluder, &detect, &archive, &file}) {
            EXPECT_EQ(d->references(), 0u) << d->name();
            EXPECT_EQ(d->release_underflows(), 0u) << d->name();
        }
        EXPECT_EQ(excluder.unexpected_calls(), 0u);
    }

    Checker Top(std::uint32_t objectType = 0, exclude::IScannedObjectExcluder* withExcluder = nullptr) {
        return Checker(new detail::RecursiveSignatureChecker(
            locator(), withExcluder != nullptr ? withExcluder : &excluder, objectType,
            vyn::wstring_t(u"/efifs/fs0/archive.zip"), &archive, nullptr));
    }
    static Checker Nested(const Checker& parent, std::uint32_t objectType, const char16_t* name, IIO* io) {
        Checker nested;
        EXPECT_EQ(parent->CreateNestedSignatureChecker(objectType, vyn::wstring_t(name), io, nested.Ref()),
                  vyn::sOk);
        return nested;
    }
    // The archive with the file inside it.
    Checker FileInArchive(std::uint32_t fileType = 0, std::uint32_t archiveType = 0) {
        return Nested(Top(archiveType), fileType, u"archive.zip//file.exe", &file);
    }

    Outcome Check(const Checker& checker, IInterruptChecker* interruptChecker = nullptr) {
        std::uint32_t result = 0x77;
        const vyn::result_t code = checker->Check(interruptChecker, &detect, &result);
        return Outcome{code, result};
    }

    std::vector<doubles::ParsedCheck> Checks() { return tracer().checks(); }

    doubles::ScannedObjectExcluderDouble excluder{log};
    doubles::DetectDouble detect{log};
    doubles::IoObjectDouble archive{log, "archive"};
    doubles::IoObjectDouble file{log, "file"};
};

TEST_F(RecursiveSignatureCheckerTest, AnswersItsOneInterfaceAndKeepsTheSlotOrder) {
    Checker checker = Top();
    ASSERT_EQ(LiveObjectsMade(), 1);
    for (const vyn::iid_t iid : {0u, 0xf06c50adu}) {
        void* out = nullptr;
        EXPECT_EQ(checker->QueryInterface(iid, &out), vyn::sOk);
        EXPECT_EQ(out, static_cast<void*>(checker.Get()));
        checker->Release();
    }
    void* out = &out;
    EXPECT_EQ(checker->QueryInterface(exclude::IScannedObjectExcluder::IID, &out),
              vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, static_cast<void*>(&out));

    // Callers built apart from this module reach Check in slot 3 and
    // CreateNestedSignatureChecker in slot 4.
    excluder.AnswerFor(&archive, "archive", kExplicitlyTrusted);
    std::uint32_t result = 0;
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(checker.Get(), 3, static_cast<IInterruptChecker*>(nullptr),
                                               static_cast<IDetect*>(&detect), &result),
              vyn::sOk);
    EXPECT_EQ(result, 2u);
    IRecursiveSignatureChecker* nested = nullptr;
    const vyn::wstring_t name(u"inner");
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(checker.Get(), 4, std::uint32_t{0}, &name,
                                               static_cast<IIO*>(&file), &nested),
              vyn::sOk);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(LiveObjectsMade(), 2);
    nested->Release();
}

// What the excluder answers for the one level decides the level's result;
// a failing call is never read, whatever it wrote.
TEST_F(RecursiveSignatureCheckerTest, LevelResultFollowsTheExcludersAnswer) {
    struct Row {
        const char* name;
        ExclusionResult answer;
        vyn::result_t code;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"not excluded", kNotExcluded, vyn::sOk, 0},
        {"no trust kind, method 3", {0, 0, exclude::kTrustNone, 3}, vyn::sOk, 1},
        {"no trust kind, method 2 only", {0, 0, exclude::kTrustNone, 2}, vyn::sOk, 1},
        {"trusted signer, method 3", {0, 0, exclude::kTrustedSigner, 3}, vyn::sOk, 2},
        {"no trust kind, method 16", {0, 0, exclude::kTrustNone, 16}, vyn::sOk, 2},
        {"explicitly trusted", kExplicitlyTrusted, vyn::sOk, 2},
        {"platform signer", {0, 2, exclude::kTrustedSigner, exclude::kSignedByPlatformSigner}, vyn::sOk, 2},
        {"other status with method 2", {1, 0, exclude::kTrustNone, 2}, vyn::sOk, 0},
        {"success code 1 still counts", {0, 0, exclude::kTrustNone, 2}, vyn::sFalse, 1},
        {"failed call that wrote an exclusion", {0, 0, exclude::kTrustNone, 2}, vyn::eUnspecifiedError, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        excluder.AnswerFor(&archive, "archive", row.answer, row.code);
        const Outcome outcome = Check(Top());
        EXPECT_EQ(outcome.code, vyn::sOk);
        EXPECT_EQ(outcome.result, row.expected);
    }
}

// An excluder that answers success without writing its record has found no
// exclusion: the record it was handed says "not excluded" from the start.
TEST_F(RecursiveSignatureCheckerTest, AnAnswerWithoutARecordExcludesNothing) {
    const vyn::result_t codes[] = {vyn::sOk, vyn::sFalse};
    for (const vyn::result_t code : codes) {
        SCOPED_TRACE(code);
        excluder.AnswerWithoutRecordFor(&file, "file", code);
        excluder.AnswerWithoutRecordFor(&archive, "archive", code);
        const Outcome outcome = Check(FileInArchive());
        EXPECT_EQ(outcome.code, vyn::sOk);
        EXPECT_EQ(outcome.result, 0u);
    }
    EXPECT_EQ(excluder.calls().size(), 4u);
}

// The excluder hears the level's name and IO object, object type 0, the
// verdict name in wide text and the three verdict words, no hash source, and
// a result record that says "not excluded"; the engine receives an empty
// verdict record.
TEST_F(RecursiveSignatureCheckerTest, AsksTheExcluderWithTheLevelAndTheVerdict) {
    Checker inner = FileInArchive();
    EXPECT_EQ(Check(inner).result, 0u);

    ASSERT_EQ(excluder.calls().size(), 2u);
    const struct {
        IIO* io;
        std::u16string name;
    } expected[] = {{&file, u"archive.zip//file.exe"}, {&archive, u"/efifs/fs0/archive.zip"}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& call = excluder.calls()[i];
        EXPECT_EQ(call.io, expected[i].io);
        EXPECT_EQ(call.objectName, expected[i].name);
        EXPECT_EQ(call.objectType, 0u);
        EXPECT_EQ(call.verdict, u"Trojan.Boot.Sample");
        EXPECT_EQ(call.detectDanger, 3u);
        EXPECT_EQ(call.detectStatus, 2u);
        EXPECT_EQ(call.verdictWord3, 0x51u);
        EXPECT_FALSE(call.hashProviderGiven);
        EXPECT_EQ(call.arrived.status, exclude::kNotExcluded);
        EXPECT_EQ(call.arrived.secondWord, 2u);
        EXPECT_EQ(call.arrived.trustKind, exclude::kTrustNone);
        EXPECT_EQ(call.arrived.method, 0u);
    }
    EXPECT_EQ(detect.verdict_calls(), 2u);
    EXPECT_TRUE(detect.records_arrived_empty());
    std::vector<std::string> asked;
    for (const std::string& event : log.events()) {
        if (event == "detect.GetVerdict" || event.rfind("excluder.CheckExcludedByIo", 0) == 0) {
            asked.push_back(event);
        }
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"detect.GetVerdict", "excluder.CheckExcludedByIo(file)",
                                               "detect.GetVerdict", "excluder.CheckExcludedByIo(archive)"}));
}

// The walk goes outwards from the innermost level and stops at the first
// level that excludes; a level that cannot be asked leaves the decision to
// its container.
TEST_F(RecursiveSignatureCheckerTest, WalksOutwardsUntilALevelExcludes) {
    struct Row {
        const char* name;
        ExclusionResult fileAnswer;
        vyn::result_t fileCode;
        ExclusionResult archiveAnswer;
        std::uint32_t expected;
        bool archiveAsked;
    };
    const Row rows[] = {
        {"neither excluded", kNotExcluded, vyn::sOk, kNotExcluded, 0, true},
        {"container excluded", kNotExcluded, vyn::sOk, kExplicitlyTrusted, 2, true},
        {"file excluded first", {0, 0, exclude::kTrustNone, 2}, vyn::sOk, kExplicitlyTrusted, 1, false},
        {"file's check fails", kNotExcluded, vyn::eUnspecifiedError, kExplicitlyTrusted, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        excluder.AnswerFor(&file, "file", row.fileAnswer, row.fileCode);
        excluder.AnswerFor(&archive, "archive", row.archiveAnswer);
        log.Clear();
        const Outcome outcome = Check(FileInArchive());
        EXPECT_EQ(outcome.code, vyn::sOk);
        EXPECT_EQ(outcome.result, row.expected);
        EXPECT_EQ(log.Contains("excluder.CheckExcludedByIo(archive)"), row.archiveAsked);
    }
    const std::vector<doubles::ParsedCheck> checks = Checks();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].file, kSource);
    EXPECT_EQ(checks[0].expression, kCheckExcludedByIoExpression);
    EXPECT_EQ(checks[0].condition, "VYN_SUCCEEDED(_result)");
    EXPECT_EQ(checks[0].value, "0x8000004b");
}

// Cancellation, as the interrupt check reports it, ends the walk at the
// innermost level with result 3 before any verdict is asked for; any other
// answer of the check lets the level be asked.
TEST_F(RecursiveSignatureCheckerTest, CancelledInterruptCheckGivesThreeWithoutAskingForAVerdict) {
    struct Row {
        const char* name;
        vyn::result_t yieldAnswer;
        std::uint32_t expected;
        std::size_t verdictCalls;
    };
    const Row rows[] = {
        {"going on", vyn::sOk, 2, 1},
        {"cancelled", vyn::eOperationCanceled, 3, 0},
        {"other failure", vyn::eUnspecifiedError, 2, 1},
        {"skip answer of the host", 0x20000001, 2, 1},
    };
    excluder.AnswerFor(&file, "file", kExplicitlyTrusted);
    vyn::objptr_t<IInterruptChecker> interrupt(new InterruptCheckerAdapter(locator(), &host.yields));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.yields.SetFallbackAnswer(row.yieldAnswer);
        const std::size_t before = detect.verdict_calls();
        const Outcome outcome = Check(FileInArchive(), interrupt.Get());
        EXPECT_EQ(outcome.code, vyn::sOk);
        EXPECT_EQ(outcome.result, row.expected);
        EXPECT_EQ(detect.verdict_calls() - before, row.verdictCalls);
    }
    // A cancellation is reported even where the levels are of a type that is
    // never asked: the check comes before the level's type is looked at.
    host.yields.SetFallbackAnswer(vyn::eOperationCanceled);
    const std::size_t before = detect.verdict_calls();
    const Outcome skipped = Check(FileInArchive(1, 2), interrupt.Get());
    EXPECT_EQ(skipped.code, vyn::sOk);
    EXPECT_EQ(skipped.result, 3u);
    EXPECT_EQ(detect.verdict_calls(), before);
    host.yields.SetFallbackAnswer(vyn::sOk);

    // Without an interrupt checker the level is simply asked.
    EXPECT_EQ(Check(FileInArchive()).result, 2u);
}

// Only levels of object type 0 are asked.
TEST_F(RecursiveSignatureCheckerTest, LevelsOfOtherObjectTypesAreNotAsked) {
    excluder.AnswerFor(&file, "file", kExplicitlyTrusted);
    excluder.AnswerFor(&archive, "archive", kExplicitlyTrusted);
    for (const std::uint32_t type : {1u, 2u, 3u}) {
        SCOPED_TRACE(type);
        const std::size_t before = detect.verdict_calls();
        EXPECT_EQ(Check(FileInArchive(type, type)).result, 0u);
        EXPECT_EQ(detect.verdict_calls(), before);
        // A skipped file inside an archive of type 0: the archive decides.
        log.Clear();
        EXPECT_EQ(Check(FileInArchive(type, 0)).result, 2u);
        EXPECT_FALSE(log.Contains("excluder.CheckExcludedByIo(file)"));
        EXPECT_TRUE(log.Contains("excluder.CheckExcludedByIo(archive)"));
    }
    EXPECT_TRUE(excluder.calls().size() == 3u);
    EXPECT_TRUE(Checks().empty());
}

// A level that cannot be asked writes its record and is passed over; the
// check itself succeeds with result 0.
TEST_F(RecursiveSignatureCheckerTest, LevelsThatCannotBeAskedArePassedOver) {
    detect.Answer("GetVerdict", vyn::eNotFound);
    Outcome outcome = Check(FileInArchive());
    EXPECT_EQ(outcome.code, vyn::sOk);
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_TRUE(excluder.calls().empty());
    std::vector<doubles::ParsedCheck> checks = Checks();
    ASSERT_EQ(checks.size(), 2u);  // one per level
    for (const auto& check : checks) {
        EXPECT_EQ(check.file, kSource);
        EXPECT_EQ(check.expression, "verdictInfoProvider->GetVerdict(verdictInfo)");
        EXPECT_EQ(check.condition, "VYN_SUCCEEDED(_result)");
        EXPECT_EQ(check.value, "0x8000004c");
    }

    // No detection at all: every level refuses it.
    const std::size_t recordsBefore = Checks().size();
    Checker inner = FileInArchive();
    std::uint32_t result = 0x77;
    EXPECT_EQ(inner->Check(nullptr, nullptr, &result), vyn::sOk);
    EXPECT_EQ(result, 0u);
    checks = Checks();
    ASSERT_EQ(checks.size(), recordsBefore + 2);
    EXPECT_EQ(checks.back().expression, "verdictInfoProvider");
    EXPECT_EQ(checks.back().condition, "bool");
}

// A chain made without the exclusion service asks nothing and refuses to grow.
TEST_F(RecursiveSignatureCheckerTest, WithoutTheExcluderNothingIsAskedAndNoLevelIsMade) {
    Checker top(new detail::RecursiveSignatureChecker(locator(), nullptr, 0, vyn::wstring_t(u"/x"), &archive,
                                                      nullptr));
    const Outcome outcome = Check(top);
    EXPECT_EQ(outcome.code, vyn::sOk);
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_EQ(detect.verdict_calls(), 0u);

    IRecursiveSignatureChecker* nested = nullptr;
    EXPECT_EQ(top->CreateNestedSignatureChecker(0, vyn::wstring_t(u"y"), &file, &nested),
              vyn::eNotInitialized);
    EXPECT_EQ(nested, nullptr);
    EXPECT_EQ(LiveObjectsMade(), 1);

    const std::vector<doubles::ParsedCheck> checks = Checks();
    ASSERT_EQ(checks.size(), 2u);
    for (const auto& check : checks) {
        EXPECT_EQ(check.file, kSource);
        EXPECT_EQ(check.expression, "m_scannedObjectExcluder");
    }
}

TEST_F(RecursiveSignatureCheckerTest, NestedLevelNeedsAnIoObjectAndAnOutPointer) {
    Checker top = Top();
    IRecursiveSignatureChecker* nested = nullptr;
    EXPECT_EQ(top->CreateNestedSignatureChecker(0, vyn::wstring_t(u"y"), nullptr, &nested),
              vyn::eInvalidArgument);
    EXPECT_EQ(nested, nullptr);
    EXPECT_EQ(top->CreateNestedSignatureChecker(0, vyn::wstring_t(u"y"), &file, nullptr),
              vyn::eInvalidArgument);
    EXPECT_EQ(LiveObjectsMade(), 1);
    EXPECT_EQ(file.references(), 0u);
    const std::vector<doubles::ParsedCheck> checks = Checks();
    ASSERT_EQ(checks.size(), 2u);
    for (const auto& check : checks) {
        EXPECT_EQ(check.expression, "ioObject && instance");
        EXPECT_EQ(check.condition, "bool");
    }
}

// Nowhere to put the answer: refused before anything is asked.
TEST_F(RecursiveSignatureCheckerTest, CheckWithoutAResultPointerIsRefused) {
    Checker top = Top();
    EXPECT_EQ(top->Check(nullptr, &detect, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(detect.verdict_calls(), 0u);
    const std::vector<doubles::ParsedCheck> checks = Checks();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].expression, "result");
}

// The innermost level keeps every outer level, its IO object and the
// excluder alive; the last reference takes the whole chain down. Each level
// keeps its own copy of the name.
TEST_F(RecursiveSignatureCheckerTest, InnermostLevelKeepsTheChainAlive) {
    Checker inner;
    {
        vyn::wstring_t name(u"archive.zip//file.exe");
        Checker top = Top();
        inner = Nested(top, 0, name.c_str(), &file);
        name.assign(u"changed", 7);
    }
    EXPECT_EQ(LiveObjectsMade(), 2);
    EXPECT_EQ(archive.references(), 1u);
    EXPECT_EQ(file.references(), 1u);
    EXPECT_EQ(excluder.references(), 2u);
    excluder.AnswerFor(&archive, "archive", kExplicitlyTrusted);
    EXPECT_EQ(Check(inner).result, 2u);
    ASSERT_EQ(excluder.calls().size(), 2u);
    EXPECT_EQ(excluder.calls()[0].objectName, u"archive.zip//file.exe");
    EXPECT_EQ(excluder.calls()[1].objectName, u"/efifs/fs0/archive.zip");

    inner.Reset();
    EXPECT_EQ(LiveObjectsMade(), 0);
    // Outer levels go first: a level gives up its parent before its own IO
    // object and the excluder.
    EXPECT_TRUE(log.InOrder("archive.Released", "file.Released"));
    EXPECT_TRUE(log.InOrder("file.Released", "excluder.Released"));
}

// Exceptions never leave the operations: they become the answer.
TEST_F(RecursiveSignatureCheckerTest, ExceptionsBecomeTheAnswer) {
    // A verdict name the text conversion refuses.
    detect.SetVerdict("\xff\xfe", 3, 2, 0);
    std::uint32_t result = 0x77;
    Checker top = Top();
    EXPECT_EQ(top->Check(nullptr, &detect, &result), 0x80000072u);
    EXPECT_EQ(tracer().texts(vyn::kTraceError).size(), 1u);

    // A locator that no longer serves the allocator: no nested level is made.
    host.services.locator.Refuse(vyn::IAllocator::IID, vyn::eNotFound);
    IRecursiveSignatureChecker* nested = nullptr;
    EXPECT_EQ(top->CreateNestedSignatureChecker(0, vyn::wstring_t(u"y"), &file, &nested), vyn::eNotFound);
    EXPECT_EQ(nested, nullptr);
    EXPECT_EQ(LiveObjectsMade(), 1);
}

// --- through the real signature exclusions ---------------------------------------

class RecursiveSignatureCheckerWithExclusionsTest : public RecursiveSignatureCheckerTest {
protected:
    RecursiveSignatureCheckerWithExclusionsTest() {
        host.services.locator.Serve<IModuleInfoProvider>(&provider);
        archive.SetPath(u"/efifs/fs0/archive.zip");
        vyn::objptr_t<vyn::IObjectFactory> factory;
        EXPECT_EQ(vynGetObjectFactory(locator(), exclude::signature::eCLSID, factory.Ref()), vyn::sOk);
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(locator(), exclude::IScannedObjectExcluder::IID,
                                              vyn::AsOut(exclusions.Ref())),
                      vyn::sOk);
        }
    }
    ~RecursiveSignatureCheckerWithExclusionsTest() override { exclusions.Reset(); }

    doubles::ModuleInfoDouble moduleInfo{log};
    doubles::ModuleInfoProviderDouble provider{log, moduleInfo};
    vyn::objptr_t<exclude::IScannedObjectExcluder> exclusions;
};

// An object signed by a trusted signer is excluded in the second way; an
// unsigned one is not; the service sees the level and the verdict.
TEST_F(RecursiveSignatureCheckerWithExclusionsTest, SignedObjectsAreExcluded) {
    ASSERT_TRUE(exclusions);
    struct Row {
        const char* name;
        std::uint32_t flags;
        std::u16string organisation;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"platform signer", 12, u"Microsoft", 2},
        {"another trusted signer", 12, u"Some Vendor", 2},
        {"unsigned", 0, u"", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        moduleInfo.SetSignature(row.flags, row.organisation, u"");
        Checker top = Top(0, exclusions.Get());
        const Outcome outcome = Check(top);
        EXPECT_EQ(outcome.code, vyn::sOk);
        EXPECT_EQ(outcome.result, row.expected);
        EXPECT_EQ(provider.last_io(), static_cast<IIO*>(&archive));
    }
    const std::vector<std::string> texts = tracer().texts(vyn::kTraceInfo);
    bool sawVerdict = false;
    for (const std::string& text : texts) {
        sawVerdict =
            sawVerdict || text.find("File path: [/efifs/fs0/archive.zip] Verdict: [Trojan.Boot.Sample]") !=
                              std::string::npos;
    }
    EXPECT_TRUE(sawVerdict);
}

// A detection in an unsigned file inside a signed archive is excluded through
// the archive's level; with neither signed it stands.
TEST_F(RecursiveSignatureCheckerWithExclusionsTest, SignedContainerExcludesItsUnsignedContent) {
    ASSERT_TRUE(exclusions);
    doubles::ModuleInfoDouble fileInfo{log, "file-info"};
    provider.OpenForIo(&file, fileInfo);
    file.SetPath(u"/efifs/fs0/archive.zip//file.exe");
    fileInfo.SetSignature(0, u"", u"");

    const struct {
        const char* name;
        std::uint32_t archiveFlags;
        std::uint32_t expected;
    } rows[] = {{"signed archive", 12, 2}, {"unsigned archive", 0, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        moduleInfo.SetSignature(row.archiveFlags, u"Some Vendor", u"");
        log.Clear();
        Checker inner = Nested(Top(0, exclusions.Get()), 0, u"archive.zip//file.exe", &file);
        const Outcome outcome = Check(inner);
        EXPECT_EQ(outcome.code, vyn::sOk);
        EXPECT_EQ(outcome.result, row.expected);
        // The file was asked about first, then its container.
        EXPECT_TRUE(log.InOrder("file-info.Released", "module-info.Released"));
    }
}

}  // namespace

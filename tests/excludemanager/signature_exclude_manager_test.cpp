/*
 * Runs the signature exclusion service against recording doubles of the host and checks its
 * answers, its trace texts and the calls it makes. A check derives flags from the detection info,
 * gets the signature by name or by IO object, applies the signer rules and, if none excludes, goes
 * on to the file name and the hash. Many tests share one service between table rows, so they set
 * the doubles anew and move a mark in the trace before each row. Other tests cover the deny list,
 * update handling, slot positions, null arguments and exhausted memory.
 */
#include "antimalware/ravel/excludemanager/src/signature_exclude_manager.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/module_exports.h"
#include "tests/doubles/host_doubles.h"
#include "tests/doubles/host_services.h"
#include "tests/doubles/io_object_double.h"
#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/test_owned_object.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/objptr.h"

namespace {

using exclude::ExclusionResult;
using exclude::IScannedObjectExcluder;

constexpr vyn::clsid_t kClassId = 0x87a6a946;
// The property that the service reads from an IO object's bag; its failed-check record names it
// InfectedObject.
constexpr std::uint32_t kInfected = 0x020001b7;

// The expected words in the order in which rows write them. {0, 2, 1, 0x100} is an exclusion by
// the platform signer, and {2, 2, 0, 0} is a detection that stands.
struct Result4 {
    std::uint32_t status, second, trust, method;
};
bool operator==(const ExclusionResult& a, const Result4& b) {
    return a.status == b.status && a.secondWord == b.second && a.trustKind == b.trust && a.method == b.method;
}

// The service made through the module's export, as the host and the facade
// reach it, with the host's doubles behind its locator.
class SignatureExclusionsTest : public doubles::LiveObjectTest {
protected:
    // The host services are in the locator before the instance is made. They are also looked up
    // during later calls: tests that forget one afterwards see the answer change.
    SignatureExclusionsTest() {
        services.locator.Serve<IModuleInfoProvider>(&provider);
        services.locator.Serve<IModuleInfoCacheControl>(&cache);
        services.locator.Serve<IObjectHashProvider>(&hashes);
        vyn::objptr_t<vyn::IObjectFactory> factory;
        // Fatal assertions return from the function and cannot be used in a constructor, so a
        // failure is only recorded here and the test below keeps a null factory from being called.
        EXPECT_EQ(vynGetObjectFactory(&services.locator, kClassId, factory.Ref()), vyn::sOk);
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(&services.locator, IScannedObjectExcluder::IID,
                                              vyn::AsOut(excluder.Ref())),
                      vyn::sOk);
        }
        // The default is a suspicious object on disk: type 0, status 2 and danger 1 trace as
        // InMemory 0, Suspicious 1 and AnyVerdict 0. Tests change single fields from here.
        info.objectType = 0;
        info.detectStatus = 2;
        info.detectDanger = 1;
    }
    ~SignatureExclusionsTest() override {
        // Members are destroyed only after this body, so the service must be released by hand
        // before the references are counted.
        excluder.Reset();
        services.ExpectBalanced();
        // The list type is spelled out because the addresses have different pointer types, from
        // which a plain braced list could not deduce one.
        for (const doubles::DoubleObject* d : std::initializer_list<const doubles::DoubleObject*>{
                 &moduleInfo, &provider, &cache, &hashes, &io}) {
            // A count above zero means that the service kept a double; an underflow means that it
            // released one too often, which the count alone could hide.
            EXPECT_EQ(d->references(), 0u) << d->name();
            EXPECT_EQ(d->release_underflows(), 0u) << d->name();
        }
    }

    // Asks the service under test for another of its interfaces. A refusal fails the test but does
    // not stop it.
    template <class Interface>
    vyn::objptr_t<Interface> As() {
        vyn::objptr_t<Interface> result;
        EXPECT_EQ(excluder->QueryInterface(Interface::IID, vyn::AsOut(result.Ref())), vyn::sOk);
        return result;
    }

    ExclusionResult Check(const char16_t* name) {
        // No expected row contains a 7, so a field that the service leaves unwritten shows up in
        // the comparison.
        ExclusionResult result{7, 7, 7, 7};
        EXPECT_EQ(excluder->CheckExcluded(vyn::wstring_t(name), &info, nullptr, &result), vyn::sOk);
        return result;
    }
    // Same as Check, but the name, the signature and the hash all have to come from the shared io
    // double.
    ExclusionResult CheckByIo() {
        ExclusionResult result{7, 7, 7, 7};
        EXPECT_EQ(excluder->CheckExcludedByIo(&io, &info, nullptr, &result), vyn::sOk);
        return result;
    }

    // Later reads see only the records written from here on.
    void Mark() { m_mark = services.tracer.records().size(); }
    // Keeps the records of one level in the order written, starting at the mark; without a call to
    // Mark it reads from the beginning.
    std::vector<std::string> Texts(std::uint32_t level) const {
        std::vector<std::string> texts;
        const auto& records = services.tracer.records();
        for (std::size_t i = m_mark; i < records.size(); ++i) {
            if (records[i].level == level) {
                texts.push_back(records[i].text);
            }
        }
        return texts;
    }
    std::vector<std::string> InfoTexts() const { return Texts(vyn::kTraceInfo); }
    // Error texts that do not parse as a failed check are left out, so an empty result does not
    // mean that no error was traced.
    std::vector<doubles::ParsedCheck> Checks() const {
        std::vector<doubles::ParsedCheck> checks;
        for (const std::string& text : Texts(vyn::kTraceError)) {
            if (auto parsed = doubles::RecordingTracer::ParseCheck(text)) {
                checks.push_back(*parsed);
            }
        }
        return checks;
    }
    // Compares whole texts, so a record with anything added or missing counts as not traced.
    bool Traced(const std::string& text) const {
        const auto texts = InfoTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // For failure messages only. Error texts come before info texts, so the order between the two
    // levels is lost.
    std::string Dump() const {
        std::string all;
        for (std::uint32_t level : {vyn::kTraceError, vyn::kTraceInfo}) {
            for (const auto& t : Texts(level)) {
                all += t + "\n";
            }
        }
        return all;
    }

    doubles::HostServices services;
    // The log stands before the doubles that are built with it, and moduleInfo before the provider
    // that hands it out, because members are constructed in this order and destroyed in reverse.
    doubles::EventLog log;
    doubles::ModuleInfoDouble moduleInfo{log};
    doubles::ModuleInfoProviderDouble provider{log, moduleInfo};
    doubles::ModuleInfoCacheControlDouble cache{log};
    doubles::ObjectHashProviderDouble hashes{log};
    doubles::IoObjectDouble io{log};
    ScannedObjectInfo info;
    vyn::objptr_t<IScannedObjectExcluder> excluder;

private:
    std::size_t m_mark = 0;
};

TEST_F(SignatureExclusionsTest, ReachableThroughTheExportWithItsFourInterfaces) {
    ASSERT_TRUE(excluder);
    // Id 0 is answered as well as the four interface ids.
    for (vyn::iid_t iid : {0u, 0xd1114183u, 0x54645f3eu, 0xdbe0c7f9u, 0xff89859bu}) {
        void* out = nullptr;
        EXPECT_EQ(excluder->QueryInterface(iid, &out), vyn::sOk) << std::hex << iid;
        ASSERT_NE(out, nullptr);
        // Each successful query adds a reference, which would otherwise upset the balance checked
        // at teardown.
        static_cast<vyn::IObject*>(out)->Release();
    }
    void* out = &out;
    EXPECT_EQ(excluder->QueryInterface(0x3a4e9ae4, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
    // The count is still one, so the queries handed out the same object and made no new ones.
    EXPECT_EQ(LiveObjectsMade(), 1);
}

// The recursive signature checker calls CheckExcludedByIo as the second
// operation after the object operations.
TEST_F(SignatureExclusionsTest, CheckExcludedByIoSitsInSlotFour) {
    moduleInfo.SetSignature(12, u"Microsoft", u"");
    ExclusionResult result{};
    // The casts give each argument the type that the operation takes. A raw slot call does not
    // know the signature, so it could not convert a double's address to the interface's by itself.
    ASSERT_EQ(doubles::CallSlot<vyn::result_t>(
                  excluder.Get(), 4, static_cast<IIO*>(&io), static_cast<const ScannedObjectInfo*>(&info),
                  static_cast<exclude::signature::IObjectHashSource*>(nullptr), &result),
              vyn::sOk);
    // The parentheses keep the commas inside the braces from splitting the macro's argument.
    EXPECT_TRUE(result == (Result4{0, 2, 1, 0x100}));
}

// --- signer rules ------------------------------------------------------------------

struct SignerRow {
    const char* name;
    // A signer rule needs both 4 and 8: 12 is 8 + 4 and 0x1c is 16 + 8 + 4, so both qualify, while
    // 4 or 8 alone does not.
    std::uint32_t flags;
    std::u16string organisation;
    std::uint32_t objectType;
    std::uint32_t detectStatus;
    // What the module information double returns for the signature. A failure rules out every
    // signer rule, even when the flags are 12.
    vyn::result_t signatureAnswer;
    Result4 expected;
    const char* signerTrace;  // the rule's record, or null when no rule applies
};

TEST_F(SignatureExclusionsTest, SignerRules) {
    // The signer names are matched by their beginning and with case: longer names pass, while a
    // lower-case or shortened one falls through to the general trusted rule, with trust 2 and
    // method 0. The 'other signer' row is excluded at status 1, so the in-memory row stands
    // because of its type and not because of its status.
    const SignerRow rows[] = {
        {"platform signer with flags 12",
         12,
         u"Microsoft Corporation",
         0,
         2,
         vyn::sOk,
         {0, 2, 1, 0x100},
         "CheckExcluded: Microsoft signed"},
        {"exactly the platform signer text",
         12,
         u"Microsoft",
         0,
         2,
         vyn::sOk,
         {0, 2, 1, 0x100},
         "CheckExcluded: Microsoft signed"},
        {"platform signer in memory",
         12,
         u"Microsoft Corporation",
         0x5001,
         1,
         vyn::sOk,
         {2, 2, 0, 0},
         nullptr},
        {"platform signer text in lower case",
         12,
         u"microsoft",
         0,
         2,
         vyn::sOk,
         {0, 2, 2, 0},
         "CheckExcluded: ExplicitlyTrusted"},
        {"shorter than the platform signer text",
         12,
         u"Microsof",
         0,
         2,
         vyn::sOk,
         {0, 2, 2, 0},
         "CheckExcluded: ExplicitlyTrusted"},
        {"the maker", 12, u"Morvane Lab Ltd", 0, 2, vyn::sOk, {0, 2, 1, 0x200}, "CheckExcluded: MV signed"},
        {"the maker in lower case",
         12,
         u"morvane lab",
         0,
         2,
         vyn::sOk,
         {0, 2, 2, 0},
         "CheckExcluded: ExplicitlyTrusted"},
        {"other signer", 12, u"Acme", 0, 1, vyn::sOk, {0, 2, 2, 0}, "CheckExcluded: ExplicitlyTrusted"},
        {"more bits besides 2 and 3",
         0x1c,
         u"Acme",
         0,
         2,
         vyn::sOk,
         {0, 2, 2, 0},
         "CheckExcluded: ExplicitlyTrusted"},
        {"flags 4 alone", 4, u"Microsoft Corporation", 0, 2, vyn::sOk, {2, 2, 0, 0}, nullptr},
        {"flags 8 alone", 8, u"Microsoft Corporation", 0, 2, vyn::sOk, {2, 2, 0, 0}, nullptr},
        {"no signature record", 12, u"Microsoft Corporation", 0, 2, vyn::eNotFound, {2, 2, 0, 0}, nullptr},
    };
    for (const SignerRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Without the mark, a rule traced for an earlier row would count for this one.
        Mark();
        moduleInfo.SetSignature(row.flags, row.organisation, u"Signer CN");
        // Set in every row, since the answer given for one row would otherwise stay for the next.
        moduleInfo.Answer("GetSignatureInfo", row.signatureAnswer);
        info.objectType = row.objectType;
        info.detectStatus = row.detectStatus;
        EXPECT_TRUE(Check(u"C:\\dir\\a.efi") == row.expected);
        const std::vector<std::string> rules = {"CheckExcluded: Microsoft signed", "CheckExcluded: MV signed",
                                                "CheckExcluded: ExplicitlyTrusted"};
        for (const std::string& rule : rules) {
            // Both sides are truth values, so the expected rule must be traced and the other two
            // must not. The null test comes first because a string cannot be compared with a null
            // pointer.
            EXPECT_EQ(Traced(rule), row.signerTrace != nullptr && rule == row.signerTrace) << rule << "\n"
                                                                                           << Dump();
        }
    }
}

// The whole record sequence of a detection no rule excludes.
TEST_F(SignatureExclusionsTest, RecordsOfADetectionThatStands) {
    // Flags 4 count as signed in the trace (TS: Yes) but do not satisfy a signer rule, so the
    // check runs on to its last record.
    moduleInfo.SetSignature(4, u"Acme", u"Acme CN");
    info.verdict = vyn::wstring_t(u"QRM.Trojan.generic");
    EXPECT_TRUE(Check(u"C:\\dir\\a.txt") == (Result4{2, 2, 0, 0}));
    // Seven records, the first written as two joined literals. Nothing was marked, so the
    // comparison starts at the beginning of the trace and also shows that creating the service
    // wrote no info record.
    const std::vector<std::string> expected = {
        "CheckExcluded:  File path: [C:\\dir\\a.txt] Verdict: [QRM.Trojan.generic] Detect status: 0x2 Detect "
        "danger: 0x1 Object type: 0x0",
        "CheckExcluded:  InMemory: 0x0 Suspicious: 0x1 AnyVerdict: 0x0 QrmVerdict: 0x1",
        "CheckExcluded: get signature info result: 0x1 SO: [Acme] CN: [Acme CN] TF: 0x4, TS: Yes",
        "CheckExcluded:  Filename: C:\\dir\\a.txt Path: dir\\a.txt",
        "CheckExcluded: (no memory)",
        "CheckExcluded: hash present: 0x1",
        "CheckExcluded: no memory",
    };
    EXPECT_EQ(InfoTexts(), expected);
    EXPECT_TRUE(log.Contains("module-info-provider.OpenByName(C:\\dir\\a.txt)")) << log.Dump();
    EXPECT_TRUE(log.Contains("object-hash.GetNameHash(C:\\dir\\a.txt)")) << log.Dump();
    EXPECT_TRUE(Texts(vyn::kTraceError).empty());
}

TEST_F(SignatureExclusionsTest, NotSuspiciousEndsAfterTheSignature) {
    // Status 1 is not suspicious. The object is also in memory, so no signer rule could end the
    // check earlier.
    info.detectStatus = 1;
    info.objectType = 0x5001;
    EXPECT_TRUE(Check(u"C:\\a") == (Result4{2, 2, 0, 0}));
    const std::vector<std::string> texts = InfoTexts();
    ASSERT_FALSE(texts.empty());
    // Being the last record, it shows that neither the file name nor the hash was reached.
    EXPECT_EQ(texts.back(), "CheckExcluded: no suspicious");
    EXPECT_TRUE(Traced("CheckExcluded:  InMemory: 0x1 Suspicious: 0x0 AnyVerdict: 0x1 QrmVerdict: 0x0"));
    // The signature query itself succeeds (0x1); only the signer is empty, and with flags 0 the
    // object counts as unsigned (TS: No).
    EXPECT_TRUE(Traced("CheckExcluded: get signature info result: 0x1 SO: [] CN: [] TF: 0x0, TS: No"));
}

// Without a name and without an IO object nothing is asked and nothing traced
// about the signature.
TEST_F(SignatureExclusionsTest, EmptyNameAsksForNoSignature) {
    // The info still describes a suspicious object, so it is the empty name alone that suppresses
    // the signature query.
    EXPECT_TRUE(Check(u"") == (Result4{2, 2, 0, 0}));
    EXPECT_FALSE(log.Contains("module-info-provider.OpenByName()"));
    for (const std::string& text : InfoTexts()) {
        EXPECT_EQ(text.find("get signature info result"), std::string::npos) << text;
    }
}

struct FlagRow {
    std::uint32_t status;
    std::uint32_t danger;
    const char16_t* verdict;
    const char* record;
};

TEST_F(SignatureExclusionsTest, DerivedFlags) {
    // Suspicious holds for statuses 2, 3 and 4 but not for 0 and 5. AnyVerdict is 0 in the
    // suspicious rows with danger 1, and 1 in the row with danger 2 and in both rows that are not
    // suspicious. QrmVerdict needs the beginning 'QRM.' with its dot and in upper case: 'QRM.'
    // alone passes, 'QRM' and 'qrm.Worm' do not.
    const FlagRow rows[] = {
        {2, 1, u"QRM.", " InMemory: 0x0 Suspicious: 0x1 AnyVerdict: 0x0 QrmVerdict: 0x1"},
        {3, 2, u"qrm.Worm", " InMemory: 0x0 Suspicious: 0x1 AnyVerdict: 0x1 QrmVerdict: 0x0"},
        {4, 1, u"QRM", " InMemory: 0x0 Suspicious: 0x1 AnyVerdict: 0x0 QrmVerdict: 0x0"},
        {5, 1, u"QRM.Invader", " InMemory: 0x0 Suspicious: 0x0 AnyVerdict: 0x1 QrmVerdict: 0x1"},
        {0, 1, u"", " InMemory: 0x0 Suspicious: 0x0 AnyVerdict: 0x1 QrmVerdict: 0x0"},
    };
    for (const FlagRow& row : rows) {
        SCOPED_TRACE(row.record);
        info.detectStatus = row.status;
        info.detectDanger = row.danger;
        info.verdict = vyn::wstring_t(row.verdict);
        Check(u"x");
        // The row's text starts with a blank of its own, which together with this prefix gives the
        // two blanks of the real record.
        EXPECT_TRUE(Traced(std::string("CheckExcluded: ") + row.record)) << Dump();
    }
}

struct PathRow {
    const char16_t* name;
    const char* record;
};

TEST_F(SignatureExclusionsTest, FileNameAndPathOfTheName) {
    // The file name is what follows the last '/'; backslashes do not count, so 'C:\dir\a.txt'
    // stays whole and 'dir/' gives an empty name. The path loses a leading 'C:\' but keeps 'C:/'.
    // Names of three characters or fewer give an empty path: 'abc' becomes empty, 'abcd' stays.
    const PathRow rows[] = {
        {u"C:\\dir\\a.txt", " Filename: C:\\dir\\a.txt Path: dir\\a.txt"},
        {u"/efifs/v/a.efi", " Filename: a.efi Path: /efifs/v/a.efi"},
        {u"C:/x/y", " Filename: y Path: C:/x/y"},
        {u"C:\\", " Filename: C:\\ Path: "},
        {u"abcd", " Filename: abcd Path: abcd"},
        {u"abc", " Filename: abc Path: "},
        {u"dir/", " Filename:  Path: dir/"},
    };
    for (const PathRow& row : rows) {
        SCOPED_TRACE(row.record);
        // The result is not needed here; the helper has already checked the return code.
        Check(row.name);
        EXPECT_TRUE(Traced(std::string("CheckExcluded: ") + row.record)) << Dump();
    }
}

TEST_F(SignatureExclusionsTest, InMemoryObjectsGetTheirOwnRecords) {
    // The same signer on disk would be excluded as trusted, so the result below depends on the
    // object type alone.
    moduleInfo.SetSignature(12, u"Acme", u"");
    info.objectType = 0x5001;
    EXPECT_TRUE(Check(u"C:\\dir\\a.txt") == (Result4{2, 2, 0, 0}))
        << "no signer rule for an object in memory";
    EXPECT_TRUE(Traced("CheckExcluded: (in memory)"));
    EXPECT_FALSE(Traced("CheckExcluded: no memory"));
}

// --- hashes ------------------------------------------------------------------------

class HashSource : public doubles::TestOwnedObject<exclude::signature::IObjectHashSource> {
public:
    vyn::result_t VYN_CALL GetHash(std::uint8_t* hash) override {
        ++calls;
        // One byte is written even when the answer is a failure, so the service has to go by the
        // code and not by the buffer.
        hash[0] = 1;
        return answer;
    }
    // Lets a test prove that the service asked this source, and how often.
    int calls = 0;
    vyn::result_t answer = vyn::sOk;
};

TEST_F(SignatureExclusionsTest, HashComesFromTheCallerOrTheHost) {
    HashSource source;
    ExclusionResult result{};
    ASSERT_EQ(excluder->CheckExcluded(vyn::wstring_t(u"C:\\a.txt"), &info, &source, &result), vyn::sOk);
    EXPECT_EQ(source.calls, 1);
    EXPECT_EQ(log.Count("object-hash.GetNameHash(C:\\a.txt)"), 0u) << "the caller's source is asked instead";
    EXPECT_TRUE(Traced("CheckExcluded: hash present: 0x1"));

    source.answer = vyn::eNotFound;
    ASSERT_EQ(excluder->CheckExcluded(vyn::wstring_t(u"C:\\a.txt"), &info, &source, &result), vyn::sOk);
    // No mark is needed, because the first call traced 0x1 and this text can come only from the
    // second.
    EXPECT_TRUE(Traced("CheckExcluded: hash present: 0x0"));

    CheckByIo();
    EXPECT_TRUE(log.Contains("object-hash.GetIoHash")) << "an IO object's hash is asked by the IO object";

    // Taken away after the service was created, so the service must cope with a hash provider that
    // is gone by the time of a check.
    services.locator.Forget(IObjectHashProvider::IID);
    // Needed here: the failing source above has already left a record with 0x0.
    Mark();
    Check(u"C:\\a.txt");
    EXPECT_TRUE(Traced("CheckExcluded: hash present: 0x0")) << Dump();
}

// The service calls the caller's hash source by slot index: GetHash 3.
TEST(SignatureHashSource, GetHashSitsInSlotThree) {
    // Uses no fixture, because only the layout of the interface is tested and no service is
    // involved.
    HashSource source;
    std::uint8_t hash[16] = {};
    // The slot is counted in the interface's own table, so the object is first converted to that
    // interface.
    EXPECT_EQ(doubles::CallSlot<vyn::result_t>(static_cast<exclude::signature::IObjectHashSource*>(&source),
                                               3, hash),
              vyn::sOk);
    EXPECT_EQ(source.calls, 1);
    EXPECT_EQ(hash[0], 1u);
}

// --- by IO object ----------------------------------------------------------------

TEST_F(SignatureExclusionsTest, ByIoTakesTheNameFromTheFileDescriptor) {
    io.SetPath(u"/efifs/v/EFI/boot.efi");
    moduleInfo.SetSignature(12, u"Microsoft Platform", u"cn");
    EXPECT_TRUE(CheckByIo() == (Result4{0, 2, 1, 0x100}));
    EXPECT_TRUE(log.Contains("io.GetPath"));
    // The signature is requested with the IO object, not with the name read from it.
    EXPECT_TRUE(log.Contains("module-info-provider.OpenByIo"));
    // The provider must receive the caller's own object and not a wrapper around it.
    EXPECT_EQ(provider.last_io(), static_cast<IIO*>(&io));
    EXPECT_TRUE(
        Traced("CheckExcluded:  File path: [/efifs/v/EFI/boot.efi] Verdict: [] Detect status: 0x2 Detect "
               "danger: 0x1 Object type: 0x0"))
        << Dump();
}

TEST_F(SignatureExclusionsTest, ByIoWithoutPathGoesOnWithAnEmptyName) {
    // With the file descriptor hidden the object has no way to tell its path, and the check must
    // treat that as an empty name and not as a failure.
    io.Hide(IFileDescriptor::IID);
    moduleInfo.SetSignature(12, u"Acme", u"cn");
    // Unlike a check by an empty name, this one still gets a signature, so the general trusted
    // rule applies.
    EXPECT_TRUE(CheckByIo() == (Result4{0, 2, 2, 0})) << "the IO object still answers for its signature";
    EXPECT_TRUE(
        Traced("CheckExcluded:  File path: [] Verdict: [] Detect status: 0x2 Detect danger: 0x1 Object "
               "type: 0x0"));
}

struct InfectedRow {
    const char* name;
    bool hideBag;
    bool hideCache;
    // A null function leaves the bag as it was created, without the infected property.
    std::function<void(vyn::PropertyBag&)> properties;
    int checkLine;            // 0: no failed-check record
    const char* checkValue;   // its value
    const char* cacheRecord;  // level-700 record about the cache, or null
    bool dropped;
};

TEST_F(SignatureExclusionsTest, InfectedObjectsHaveTheirCachedInformationDropped) {
    // Value 165 goes with the failed query for the bag, and 168 with the failed read of the
    // property. The property must be an unsigned 32-bit value: a signed 1 is refused as another
    // type. Zero means not infected and leaves no record, while 1 and 5 both count as infected.
    // Without a cache control, the infected object is traced but nothing is dropped.
    const InfectedRow rows[] = {
        {"no property bag", true, false, nullptr, 165, "0x80000001", nullptr, false},
        {"no infected property", false, false, nullptr, 168, "0x8000004c", nullptr, false},
        {"infected property of another type", false, false,
         [](vyn::PropertyBag& bag) { vyn::set(&bag, kInfected, std::int32_t{1}); }, 168, "0x8000005d",
         nullptr, false},
        {"not infected", false, false,
         [](vyn::PropertyBag& bag) { vyn::set(&bag, kInfected, std::uint32_t{0}); }, 0, nullptr, nullptr,
         false},
        {"infected", false, false, [](vyn::PropertyBag& bag) { vyn::set(&bag, kInfected, std::uint32_t{1}); },
         0, nullptr, "GetSignatureByIo: Clear cache result: 0x00000000", true},
        {"infected without a cache control", false, true,
         [](vyn::PropertyBag& bag) { vyn::set(&bag, kInfected, std::uint32_t{5}); }, 0, nullptr,
         "GetSignatureByIo: Can't get IModuleInfoCacheControl iface, error: 0x8000004c", false},
    };
    for (const InfectedRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh object per row keeps hidden interfaces and properties from carrying over to the
        // next row.
        doubles::IoObjectDouble object(log, "object");
        if (row.hideBag) {
            object.Hide(vyn::IPropertyBag::IID);
        }
        if (row.hideCache) {
            services.locator.Forget(IModuleInfoCacheControl::IID);
        } else {
            // The locator is shared by all rows, so the service has to be put back after a row
            // that removed it.
            services.locator.Serve<IModuleInfoCacheControl>(&cache);
        }
        if (row.properties) {
            row.properties(object.properties());
        }
        Mark();
        // A drop logged for an earlier row would otherwise be taken for one of this row.
        log.Clear();

        ExclusionResult result{};
        // None of these failures reaches the caller: the check answers sOk in every row.
        ASSERT_EQ(excluder->CheckExcludedByIo(&object, &info, nullptr, &result), vyn::sOk);
        const auto checks = Checks();
        if (row.checkLine == 0) {
            EXPECT_TRUE(checks.empty()) << Dump();
        } else {
            // Fatal, because the first element is read right after it.
            ASSERT_EQ(checks.size(), 1u) << Dump();
            EXPECT_EQ(checks[0].file, "excl_sign");
            EXPECT_EQ(checks[0].line, row.checkLine);
            EXPECT_EQ(checks[0].expression,
                      row.checkLine == 165 ? "vyn::query_interface_cast(io, pb)"
                                           : "vyn::get(pb, startup_scanner::StartupProperty::InfectedObject, "
                                             "startupProp)");
            EXPECT_EQ(checks[0].condition, "VYN_SUCCEEDED(_result)");
            EXPECT_EQ(checks[0].value, row.checkValue);
        }
        bool cacheTraced = false;
        for (const std::string& text : InfoTexts()) {
            // Any cache record must be the expected one; the flag then catches the opposite case,
            // an expected record that never came.
            if (text.rfind("GetSignatureByIo:", 0) == 0) {
                EXPECT_TRUE(row.cacheRecord != nullptr && text == row.cacheRecord) << text;
                cacheTraced = true;
            }
        }
        EXPECT_EQ(cacheTraced, row.cacheRecord != nullptr);
        EXPECT_EQ(log.Contains("module-info-cache.DropCachedInfo"), row.dropped) << log.Dump();
        if (row.dropped) {
            // What is dropped must be the very module information that the provider opened for
            // this object.
            EXPECT_EQ(cache.dropped(), static_cast<IModuleInfo*>(&moduleInfo));
            // The order is the point: if the signature were read first, the check would still use
            // the cached information that it is about to drop.
            EXPECT_TRUE(log.InOrder("module-info-cache.DropCachedInfo", "module-info.GetSignatureInfo"));
        }
        // The object ends with this pass of the loop, so a reference kept by the service would
        // point to a dead object.
        EXPECT_EQ(object.references(), 0u);
    }
}

// --- status, deny list, updates ---------------------------------------------------

TEST_F(SignatureExclusionsTest, StatusFormsCopyStatusAndSecondWord) {
    auto status = As<exclude::ISignatureExclusionStatus>();
    // Neither 9 is an expected value, so both words must have been written by the call.
    std::uint32_t first = 9;
    std::uint32_t second = 9;
    moduleInfo.SetSignature(12, u"Microsoft", u"");
    ASSERT_EQ(status->GetExclusionStatus(vyn::wstring_t(u"C:\\a"), &info, nullptr, &first, &second),
              vyn::sOk);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 2u);
    // An empty signer with flags 0 turns the same two words into 'not excluded'.
    moduleInfo.SetSignature(0, u"", u"");
    ASSERT_EQ(status->GetExclusionStatusByIo(&io, &info, nullptr, &first, &second), vyn::sOk);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(second, 2u);
}

struct DenyRow {
    const char16_t* first;
    const char16_t* second;
    const char16_t* third;
    std::vector<std::string> records;
};

TEST_F(SignatureExclusionsTest, DenyListNamesAreTracedAndNeverDenied) {
    // The second name is used only when the first is empty. The third adds a record of its own,
    // marked SN, and only when it is not empty. With all names empty, one ON record is still
    // written, with nothing after the prefix.
    const DenyRow rows[] = {
        {u"one", u"two", u"", {"CheckInBlackList: Check name(ON): SigBlackListone"}},
        {u"", u"two", u"", {"CheckInBlackList: Check name(ON): SigBlackListtwo"}},
        {u"one",
         u"",
         u"three",
         {"CheckInBlackList: Check name(ON): SigBlackListone",
          "CheckInBlackList: Check name(SN): SigBlackListthree"}},
        {u"", u"", u"", {"CheckInBlackList: Check name(ON): SigBlackList"}},
    };
    auto deny = As<exclude::ISignatureDenyList>();
    for (const DenyRow& row : rows) {
        // The texts are compared as a whole list, so records of the row before must not be
        // included.
        Mark();
        exclude::DenyListNames names{vyn::wstring_t(row.first), vyn::wstring_t(row.second),
                                     vyn::wstring_t(row.third)};
        // Starts at 0, so the 2 expected in every row has to be written by the call.
        std::uint32_t result = 0;
        ASSERT_EQ(deny->CheckInBlackList(&names, &result), vyn::sOk);
        EXPECT_EQ(result, 2u);
        EXPECT_EQ(InfoTexts(), row.records);
    }
}

// Turns nested pairs of names into the service's update structure. Order and duplicates are kept,
// which the row with two BB categories relies on.
exclude::UpdateInfo MakeUpdate(
    const std::vector<std::pair<std::u16string, std::vector<std::u16string>>>& categories) {
    exclude::UpdateInfo update;
    for (const auto& c : categories) {
        exclude::UpdateCategory category;
        category.name = vyn::wstring_t(c.first.c_str());
        for (const auto& f : c.second) {
            exclude::UpdateFile file;
            file.name = vyn::wstring_t(f.c_str());
            category.files.push_back(file);
        }
        update.push_back(category);
    }
    return update;
}

struct UpdateRow {
    const char* name;
    std::vector<std::pair<std::u16string, std::vector<std::u16string>>> update;
    const char* last;
};

TEST_F(SignatureExclusionsTest, VerifyUpdateLooksForItsDataFile) {
    // Both names are compared with case. The search stops at the first category called BB: when
    // that one is empty, the file in a second BB is not found.
    const UpdateRow rows[] = {
        {"nothing", {}, "VerifyUpdate: No category BB in update info"},
        {"lower-case category", {{u"bb", {u"qrmmv.dat"}}}, "VerifyUpdate: No category BB in update info"},
        {"category without the file",
         {{u"BB", {u"other.dat"}}},
         "VerifyUpdate: No file qrmmv.dat in update info"},
        {"upper-case file", {{u"BB", {u"QRMMV.DAT"}}}, "VerifyUpdate: No file qrmmv.dat in update info"},
        {"only the first BB counts",
         {{u"BB", {}}, {u"BB", {u"qrmmv.dat"}}},
         "VerifyUpdate: No file qrmmv.dat in update info"},
        {"present", {{u"AA", {}}, {u"BB", {u"x", u"qrmmv.dat"}}}, "VerifyUpdate: Result: 0x0"},
    };
    auto updates = As<exclude::IExclusionUpdateHandler>();
    for (const UpdateRow& row : rows) {
        SCOPED_TRACE(row.name);
        Mark();
        // The answer is sOk whether or not the file is there, so only the trace tells the rows
        // apart.
        EXPECT_EQ(updates->VerifyUpdate(MakeUpdate(row.update)), vyn::sOk);
        EXPECT_EQ(InfoTexts(), (std::vector<std::string>{"VerifyUpdate: Enter", row.last}));
    }
    Mark();
    EXPECT_EQ(updates->HandleUpdate(exclude::UpdateInfo()), vyn::sOk);
    EXPECT_EQ(updates->RollbackUpdate(exclude::UpdateInfo()), vyn::sOk);
    // Each of these two operations writes nothing but its entry record.
    EXPECT_EQ(InfoTexts(), (std::vector<std::string>{"HandleUpdate: Enter", "RollbackUpdate: Enter"}));
}

// The host, the scan session and the signature checker call every operation
// by slot index; each row calls one slot and names the first record of the
// operation that must answer it.
TEST_F(SignatureExclusionsTest, EveryOperationAnswersFromItsSlot) {
    using doubles::CallSlot;
    auto deny = As<exclude::ISignatureDenyList>();
    auto status = As<exclude::ISignatureExclusionStatus>();
    auto updates = As<exclude::IExclusionUpdateHandler>();
    // The path differs from the name used below, so the first record tells which form of the check
    // answered.
    io.SetPath(u"/efifs/v/by-io.efi");
    const vyn::wstring_t name(u"C:\\by-name");
    const exclude::DenyListNames names{vyn::wstring_t(u"one"), vyn::wstring_t(), vyn::wstring_t()};
    const exclude::UpdateInfo update;
    // A typed null is used because a bare nullptr would reach the slot call with a type of its own
    // and not as a pointer to the interface.
    exclude::signature::IObjectHashSource* const noHash = nullptr;
    IIO* const ioObject = &io;
    ExclusionResult result{};
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    const char kByName[] = "CheckExcluded:  File path: [C:\\by-name]";
    const char kByIo[] = "CheckExcluded:  File path: [/efifs/v/by-io.efi]";

    struct Row {
        const char* slot;
        std::function<vyn::result_t()> call;
        const char* firstRecord;  // the start of the operation's first level-700 record
    };
    // Each operation must answer with its own opening text, so two exchanged slots would show even
    // if both returned sOk. The references to the name, the names and the update are passed by
    // address, as a compiled caller would pass them.
    const Row rows[] = {
        {"IScannedObjectExcluder 3",
         [&] { return CallSlot<vyn::result_t>(excluder.Get(), 3, &name, &info, noHash, &result); }, kByName},
        {"IScannedObjectExcluder 4",
         [&] { return CallSlot<vyn::result_t>(excluder.Get(), 4, ioObject, &info, noHash, &result); }, kByIo},
        {"ISignatureExclusionStatus 3",
         [&] { return CallSlot<vyn::result_t>(status.Get(), 3, &name, &info, noHash, &first, &second); },
         kByName},
        {"ISignatureExclusionStatus 4",
         [&] { return CallSlot<vyn::result_t>(status.Get(), 4, ioObject, &info, noHash, &first, &second); },
         kByIo},
        {"ISignatureDenyList 3", [&] { return CallSlot<vyn::result_t>(deny.Get(), 3, &names, &first); },
         "CheckInBlackList: Check name(ON): SigBlackListone"},
        {"IExclusionUpdateHandler 3", [&] { return CallSlot<vyn::result_t>(updates.Get(), 3, &update); },
         "VerifyUpdate: Enter"},
        {"IExclusionUpdateHandler 4", [&] { return CallSlot<vyn::result_t>(updates.Get(), 4, &update); },
         "HandleUpdate: Enter"},
        {"IExclusionUpdateHandler 5", [&] { return CallSlot<vyn::result_t>(updates.Get(), 5, &update); },
         "RollbackUpdate: Enter"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot);
        // Without the mark, the front record would stay that of the first row.
        Mark();
        EXPECT_EQ(row.call(), vyn::sOk);
        const std::vector<std::string> texts = InfoTexts();
        ASSERT_FALSE(texts.empty());
        // Finding the text at position 0 makes this a test of the beginning only; the rest of the
        // record depends on the info.
        EXPECT_EQ(texts.front().rfind(row.firstRecord, 0), 0u) << texts.front();
    }
}

// --- boundaries -------------------------------------------------------------------

TEST_F(SignatureExclusionsTest, NullPointersAreRefused) {
    auto status = As<exclude::ISignatureExclusionStatus>();
    auto deny = As<exclude::ISignatureDenyList>();
    const vyn::wstring_t name(u"C:\\a");
    ExclusionResult result{};
    std::uint32_t word = 0;
    exclude::DenyListNames names;
    // Each call leaves out one required pointer and keeps the others valid. The hash source is
    // null throughout and is not an error, since it is optional.
    EXPECT_EQ(excluder->CheckExcluded(name, nullptr, nullptr, &result), vyn::eInvalidArgument);
    EXPECT_EQ(excluder->CheckExcluded(name, &info, nullptr, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(excluder->CheckExcludedByIo(nullptr, &info, nullptr, &result), vyn::eInvalidArgument);
    EXPECT_EQ(excluder->CheckExcludedByIo(&io, nullptr, nullptr, &result), vyn::eInvalidArgument);
    EXPECT_EQ(excluder->CheckExcludedByIo(&io, &info, nullptr, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(status->GetExclusionStatus(name, &info, nullptr, nullptr, &word), vyn::eInvalidArgument);
    EXPECT_EQ(status->GetExclusionStatus(name, &info, nullptr, &word, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(status->GetExclusionStatusByIo(&io, &info, nullptr, nullptr, &word), vyn::eInvalidArgument);
    EXPECT_EQ(status->GetExclusionStatusByIo(nullptr, &info, nullptr, &word, &word), vyn::eInvalidArgument);
    EXPECT_EQ(deny->CheckInBlackList(nullptr, &word), vyn::eInvalidArgument);
    EXPECT_EQ(deny->CheckInBlackList(&names, nullptr), vyn::eInvalidArgument);
}

// A status check that fails has excluded nothing: whatever the caller's words
// held, they read "not excluded" afterwards.
TEST_F(SignatureExclusionsTest, AFailedStatusCheckLeavesNotExcluded) {
    auto status = As<exclude::ISignatureExclusionStatus>();
    // The length matters to the last row, where building texts from the name must need memory.
    const vyn::wstring_t name(u"C:\\a name long enough to need a block of its own");
    struct Row {
        const char* name;
        std::function<vyn::result_t(std::uint32_t*, std::uint32_t*)> call;
        vyn::result_t code;
    };
    const Row rows[] = {
        {"by name without info",
         [&](std::uint32_t* first, std::uint32_t* second) {
             return status->GetExclusionStatus(name, nullptr, nullptr, first, second);
         },
         vyn::eInvalidArgument},
        {"by IO object without one",
         [&](std::uint32_t* first, std::uint32_t* second) {
             return status->GetExclusionStatusByIo(nullptr, &info, nullptr, first, second);
         },
         vyn::eInvalidArgument},
        {"by IO object without info",
         [&](std::uint32_t* first, std::uint32_t* second) {
             return status->GetExclusionStatusByIo(&io, nullptr, nullptr, first, second);
         },
         vyn::eInvalidArgument},
        {"by name out of memory",
         [&](std::uint32_t* first, std::uint32_t* second) {
             services.allocator.FailAllAllocations();
             const vyn::result_t code = status->GetExclusionStatus(name, &info, nullptr, first, second);
             // Ends the failures before returning, so that the comparisons and the teardown can
             // allocate again.
             services.allocator.StopFailing();
             return code;
         },
         vyn::eOutOfMemory},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both words start as the opposite of what is expected, so a failing call that wrote
        // nothing would read as an exclusion and be caught.
        std::uint32_t first = exclude::kExcluded;
        std::uint32_t second = 0;
        EXPECT_EQ(row.call(&first, &second), row.code);
        EXPECT_EQ(first, exclude::kNotExcluded);
        EXPECT_EQ(second, 2u);
    }
}

// Memory that runs out while names and texts are built is answered as a code
// with a level-300 record; nothing leaves the operation.
TEST_F(SignatureExclusionsTest, AllocationFailuresBecomeOutOfMemory) {
    auto deny = As<exclude::ISignatureDenyList>();
    // Built before the failures begin, so it is the operation that runs out of memory and not the
    // preparation.
    exclude::DenyListNames names{vyn::wstring_t(u"a name long enough to need a block of its own"),
                                 vyn::wstring_t(), vyn::wstring_t()};
    std::uint32_t word = 0;
    services.allocator.FailAllAllocations();
    EXPECT_EQ(deny->CheckInBlackList(&names, &word), vyn::eOutOfMemory);
    ExclusionResult result{};
    EXPECT_EQ(excluder->CheckExcluded(vyn::wstring_t(u"C:\\a name long enough to need a block of its own"),
                                      &info, nullptr, &result),
              vyn::eOutOfMemory);
    services.allocator.StopFailing();
    // Two failed calls, one error record each.
    EXPECT_EQ(Texts(vyn::kTraceError).size(), 2u) << Dump();
}

}  // namespace

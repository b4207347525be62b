/*
 * Creates the trusted-applications object through the module's export and drives it over its
 * interfaces, checking answers, trace texts, reference counts and the event subscription. Rules go
 * in as records or settings and come out as answers about a path, or about a process id that host
 * doubles resolve to a path. The fixture serves the event source and process lookup at the locator
 * before creating the object, because creation subscribes. Its teardown releases the interface
 * pointers first and then checks that nothing is still held. The construction tests at the end
 * build their own host, since they need creations that fail or end without a subscription.
 */
#include "antimalware/ravel/excludemanager/src/trusted_apps_manager.h"
#include "antimalware/ravel/portico_boot/source/module_exports.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/doubles/event_log.h"
#include "tests/doubles/host_doubles.h"
#include "tests/doubles/host_services.h"
#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/vtable_slots.h"
#include "tests/excludemanager/generated_paths.h"
#include "tests/excludemanager/walked_trusted_rules.h"
#include "vyn/rtl/module_object_counter.h"
#include "vyn/rtl/objptr.h"

namespace {

using exclude::ip_t;
using exclude::ITrustedAppsByProcess;
using exclude::ITrustedAppsManager;
using exclude::ITrustedAppsRules;
using exclude::ITrustedAppsSettings;
using exclude::TrustedAppRecord;
using exclude::TrustedAppSetting;
using Records = vyn::vector_t<TrustedAppRecord>;
using Settings = vyn::vector_t<TrustedAppSetting>;

// The braces zero the whole address first, so bytes outside the version and the word hold no stray
// values when two addresses are compared.
ip_t V4(std::uint32_t word) {
    ip_t address{};
    address.version = 4;
    address.ipv4.dw = word;
    return address;
}

// The two halves keep their order in the array: V6(1, 2) puts 2 in qw[1], which the GetRules test
// reads back.
ip_t V6(std::uint64_t high, std::uint64_t low) {
    ip_t address{};
    address.version = 6;
    address.ipv6.qw[0] = high;
    address.ipv6.qw[1] = low;
    return address;
}

// Empty lists set no limit: a traffic record made with the defaults covers any address and any
// port. The addresses and ports are copied element by element because the record holds the
// module's own vector type, not std::vector.
TrustedAppRecord Record(const char16_t* path, std::uint32_t triggers, std::vector<ip_t> addresses = {},
                        std::vector<std::uint16_t> ports = {}, std::uint8_t tag = 0) {
    TrustedAppRecord record;
    record.path = path;
    record.triggers = triggers;
    record.tag = tag;
    for (const ip_t& address : addresses) {
        record.addresses.push_back(address);
    }
    for (const std::uint16_t port : ports) {
        record.ports.push_back(port);
    }
    return record;
}

// A setting carries no addresses, ports or tag, so whatever ApplySettings makes of it has to fill
// those with empty lists and zero.
TrustedAppSetting Setting(std::uint8_t enabled, const char16_t* path, std::uint32_t triggers) {
    TrustedAppSetting setting;
    setting.enabled = enabled;
    setting.path = path;
    setting.triggers = triggers;
    return setting;
}

// Cuts each character to one byte, which loses nothing for the ASCII paths used here. The result
// goes into failure messages and into the expected trace texts, so a path outside ASCII would
// break such a comparison.
std::string Narrow(const vyn::wstring_t& text) {
    std::string narrow;
    for (const vyn::wchar c : text) {
        narrow += static_cast<char>(c);
    }
    return narrow;
}

// Holds the host doubles and one live object with three of its interfaces. A test body starts with
// the object subscribed and without rules set by the fixture, and may release or detach the
// pointers itself, as the teardown's resets also work on empty ones.
class TrustedAppsTest : public doubles::LiveObjectTest {
protected:
    // Both doubles must be served here, before SetUp runs: the object asks for the event source
    // while it is being created, and the creation fails without one.
    TrustedAppsTest() : events(log), processes(log) {
        services.locator.Serve<vyn::IEventSource>(&events);
        services.locator.Serve<IProcessLookup>(&processes);
    }

    void SetUp() override {
        // Reached the way the host reaches it: the module's export and the class id.
        ASSERT_EQ(vynGetObjectFactory(&services.locator, exclude::trusted::eCLSID, factory.Ref()), vyn::sOk);
        // Interface id 0 gives a pointer that is used directly as ITrustedAppsManager. The first
        // test below confirms that it equals the one answered for ITrustedAppsManager::IID.
        ASSERT_EQ(factory->CreateInstance(&services.locator, 0, vyn::AsOut(manager.Ref())), vyn::sOk);
        ASSERT_EQ(manager->QueryInterface(ITrustedAppsRules::IID, vyn::AsOut(rules.Ref())), vyn::sOk);
        ASSERT_EQ(manager->QueryInterface(ITrustedAppsByProcess::IID, vyn::AsOut(byProcess.Ref())), vyn::sOk);
    }

    // The four resets must come before the checks, since the subscription and the references end
    // with the last release. GoogleTest runs this even when an assertion in SetUp failed, so the
    // pointers may be empty here. The call log is dumped just for failed tests.
    void TearDown() override {
        manager.Reset();
        rules.Reset();
        byProcess.Reset();
        factory.Reset();
        EXPECT_EQ(events.held_sinks(), 0u) << "the last release unsubscribes";
        EXPECT_EQ(events.references(), 0u);
        EXPECT_EQ(processes.references_left(), 0u);
        EXPECT_EQ(processes.unexpected_calls(), 0u);
        services.ExpectBalanced();
        if (HasFailure()) {
            ADD_FAILURE() << "calls:\n" << log.Dump();
        }
    }

    // Each call replaces the whole rule list, so Set({}) leaves no rules. A failed assertion in
    // this helper ends the helper and not the calling test.
    void Set(std::vector<TrustedAppRecord> list) {
        Records records;
        for (const TrustedAppRecord& record : list) {
            records.push_back(record);
        }
        ASSERT_EQ(rules->SetRules(records), vyn::sOk);
    }

    std::uint8_t Option(const char16_t* path, std::uint32_t type) {
        // The start value is neither 0 nor 1, so a call that returns sOk without writing its
        // answer makes the caller's comparison fail.
        std::uint8_t answer = 0xcc;
        // EXPECT is needed here because the fatal ASSERT form returns without a value and does not
        // compile in a function that returns one.
        EXPECT_EQ(rules->GetOption(vyn::wstring_t(path), type, &answer), vyn::sOk);
        return answer;
    }

    std::uint8_t Excluded(const char16_t* path, const ip_t& address, std::uint16_t port) {
        std::uint8_t answer = 0xcc;
        EXPECT_EQ(rules->IsExcluded(vyn::wstring_t(path), address, port, &answer), vyn::sOk);
        return answer;
    }

    // Must stay the first member: events and processes are constructed with a reference to it, and
    // members are initialised in declaration order. The interface pointers stand last so that they
    // are destroyed before the doubles they may still call.
    doubles::EventLog log;
    doubles::HostServices services;
    doubles::EventSourceDouble events;
    doubles::ProcessLookupDouble processes;
    vyn::objptr_t<vyn::IObjectFactory> factory;
    vyn::objptr_t<ITrustedAppsManager> manager;
    vyn::objptr_t<ITrustedAppsRules> rules;
    vyn::objptr_t<ITrustedAppsByProcess> byProcess;
};

TEST_F(TrustedAppsTest, SubscribesWhenCreatedAndAnswersItsFourInterfaces) {
    EXPECT_EQ(events.subscribe_calls(), 1u);
    EXPECT_EQ(events.held_sinks(), 1u);
    vyn::objptr_t<ITrustedAppsSettings> settings;
    // The two queries go from one interface to another and back to the manager, so each interface
    // must reach the others and the way round must end at the same pointer.
    ASSERT_EQ(byProcess->QueryInterface(ITrustedAppsSettings::IID, vyn::AsOut(settings.Ref())), vyn::sOk);
    vyn::objptr_t<ITrustedAppsManager> same;
    ASSERT_EQ(settings->QueryInterface(ITrustedAppsManager::IID, vyn::AsOut(same.Ref())), vyn::sOk);
    EXPECT_EQ(same.Get(), manager.Get());
    // Starts as a non-null value, so the null check below proves that the refused query cleared
    // the pointer rather than left it alone.
    void* out = &out;
    EXPECT_EQ(manager->QueryInterface(0x12345678, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
    // Six references: the host's five and the sink's link. Release shows only
    // the host's.
    EXPECT_EQ(same->AddRef(), 7u);
    EXPECT_EQ(same->Release(), 5u);
    EXPECT_EQ(events.unsubscribe_calls(), 0u);
}

// A peer reaches the operations by their slots.
TEST_F(TrustedAppsTest, OperationsSitInTheirSlots) {
    vyn::objptr_t<ITrustedAppsSettings> settings;
    ASSERT_EQ(manager->QueryInterface(ITrustedAppsSettings::IID, vyn::AsOut(settings.Ref())), vyn::sOk);
    Settings list;
    list.push_back(Setting(1, u"/efi/app.efi", 0x11));
    // The same list is accepted through slot 3 of both the manager and the settings interface,
    // while slot 4 of the settings interface answers eNotImplemented.
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(manager.Get(), 3, &list)), vyn::sOk);
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(settings.Get(), 3, &list)), vyn::sOk);
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(settings.Get(), 4)), vyn::eNotImplemented);

    Records records;
    // 0x13 is 0x01 + 0x02 + 0x10: bit 0x01 answers option type 1, 0x10 answers type 2, and 0x02
    // makes it a traffic rule. One record thus gives a 1 in each of the four queries below.
    records.push_back(Record(u"/efi/app.efi", 0x13));
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(rules.Get(), 3, &records)), vyn::sOk);
    Records out;
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(rules.Get(), 4, &out)), vyn::sOk);
    EXPECT_EQ(out.size(), 1u);
    const vyn::wstring_t path(u"/efi/app.efi");
    std::uint8_t answer = 0;
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(rules.Get(), 5, &path, std::uint32_t{2}, &answer)), vyn::sOk);
    EXPECT_EQ(answer, 1u);
    const ip_t address = V4(0x0a000001);
    answer = 0;
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(rules.Get(), 6, &path, &address, std::uint16_t{80}, &answer)),
              vyn::sOk);
    EXPECT_EQ(answer, 1u);

    // The process queries take an id instead of a path. Id 7 resolves to the rule's path, so both
    // answers must equal those for the path itself.
    processes.AddProcess(7, u"/efi/app.efi");
    answer = 0;
    EXPECT_EQ(
        (doubles::CallSlot<vyn::result_t>(byProcess.Get(), 3, std::uint32_t{7}, std::uint32_t{1}, &answer)),
        vyn::sOk);
    EXPECT_EQ(answer, 1u);
    answer = 0;
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(byProcess.Get(), 4, std::uint32_t{7}, &address,
                                                std::uint16_t{9}, &answer)),
              vyn::sOk);
    EXPECT_EQ(answer, 1u);
}

// The host's process chain is reached by its slots: lookup 5, process 5,
// image 4, file 4.
TEST_F(TrustedAppsTest, ProcessLookupChainSitsInItsSlots) {
    processes.AddProcess(9, u"/a.efi");
    IProcess* process = nullptr;
    // The cast matters because a slot call uses the function table of the exact pointer it is
    // given. The double also converts to DoubleObject, and the pointer for that base need not lead
    // to the lookup's table.
    ASSERT_EQ((doubles::CallSlot<vyn::result_t>(static_cast<IProcessLookup*>(&processes), 5, std::uint32_t{9},
                                                &process)),
              vyn::sOk);
    IProcessImage* image = nullptr;
    ASSERT_EQ((doubles::CallSlot<vyn::result_t>(process, 5, &image)), vyn::sOk);
    IProcessImageFile* file = nullptr;
    ASSERT_EQ((doubles::CallSlot<vyn::result_t>(image, 4, &file)), vyn::sOk);
    vyn::wstring_t path;
    ASSERT_EQ((doubles::CallSlot<vyn::result_t>(file, 4, &path)), vyn::sOk);
    EXPECT_TRUE(path == u"/a.efi");
    // Each step handed out a reference that the caller owns. A missing release here would show in
    // the teardown as a reference left on the process chain.
    file->Release();
    image->Release();
    process->Release();
    EXPECT_TRUE(log.InOrder("processes.FindProcess(9)", "process.GetImage"));
    EXPECT_TRUE(log.InOrder("process-image.GetFile", "image-file.GetPath"));
}

// NormalisePath rewrites its argument in place. Empty and "." parts go, and ".." removes the name
// before it: "a/../b" becomes "b". A ".." with no name before it stays, as in "../a" and "/../a".
// The root slash survives, so "/a/.." gives "/", but "./" gives an empty text. Backslashes are not
// treated as separators at this stage.
TEST(TrustedAppPaths, NormalisePath) {
    struct Row {
        const char16_t* path;
        const char16_t* normalised;
    };
    const Row rows[] = {
        {u"", u""},           {u"/", u"/"},       {u"/a/./b//c/", u"/a/b/c"},
        {u"a/../b", u"b"},    {u"../a", u"../a"}, {u"../../a/..", u"../.."},
        {u"/../a", u"/../a"}, {u"/a/..", u"/"},   {u"\\EFI\\x.efi", u"\\EFI\\x.efi"},
        {u"//a", u"/a"},      {u"./", u""},
    };
    for (const Row& row : rows) {
        vyn::wstring_t path(row.path);
        exclude::NormalisePath(path);
        EXPECT_TRUE(path == row.normalised) << Narrow(vyn::wstring_t(row.path)) << " -> " << Narrow(path);
    }
}

TEST_F(TrustedAppsTest, RecordsOfOnePathMergeIntoOneRule) {
    // The merged rule holds both sets of bits, 0x01 | 0x12 = 0x13. Type 1 is answered by the first
    // record's bit and type 2 by the second's; the second record's bit 0x02 brings the traffic
    // entry.
    Set({Record(u"/efi/app.efi", 0x01), Record(u"/efi/app.efi", 0x12)});
    // One traffic entry with empty lists: every address and port.
    EXPECT_EQ(Excluded(u"/efi/app.efi", V4(1), 1), 1u);
    EXPECT_EQ(Excluded(u"/efi/app.efi", V6(1, 2), 65535), 1u);
    EXPECT_EQ(Option(u"/efi/app.efi", 1), 1u);
    EXPECT_EQ(Option(u"/efi/app.efi", 2), 1u);
    EXPECT_EQ(Option(u"/efi/APP.efi", 2), 1u) << "the mask compares as a path mask";

    // The second path normalises to "/a/b" before the records are merged, so bit 0x10 (type 2) and
    // bit 0x20 (type 3) end up in one rule.
    Set({Record(u"/a/b", 0x10), Record(u"/a/./b/", 0x20)});
    EXPECT_EQ(Option(u"/a/b", 2), 1u);
    EXPECT_EQ(Option(u"/a/b", 3), 1u);
    const std::vector<std::string> texts = services.tracer.texts(vyn::kTraceInfo);
    // Merging does not join the traces: there is one line per record, with the normalised path and
    // that record's own triggers in hexadecimal.
    const std::vector<std::string> last(texts.end() - 2, texts.end());
    EXPECT_EQ(last, (std::vector<std::string>{"[trusted_app::set_trusted_list] Add: [/a/b], triggers: 10",
                                              "[trusted_app::set_trusted_list] Add: [/a/b], triggers: 20"}));
}

// A path that normalises to nothing would be an empty mask, which matches
// every path: such a record is traced and left out, the others still count,
// and GetRules still hands back every record.
TEST_F(TrustedAppsTest, RecordsWhosePathNormalisesToNothingAreSkipped) {
    const char16_t* const blanks[] = {u"", u".", u"./", u"a/..", u".//./"};
    for (const char16_t* blank : blanks) {
        // The trace list grows over the rounds, so its size is noted here and just the lines added
        // by this round are compared below.
        const std::size_t tracesBefore = services.tracer.texts(vyn::kTraceInfo).size();
        // The blank record's 0xf3 would answer 1 to option types 1 to 5 and to traffic if it
        // became a rule. The kept record's 0x13 lacks 0x80, the bit of type 5, so a 1 for that
        // type would reveal bits merged from the blank record.
        Set({Record(blank, 0xf3), Record(u"/efi/kept.efi", 0x13)});
        const std::string name = Narrow(vyn::wstring_t(blank));
        for (const char16_t* other : {u"/efi/other.efi", u"other.efi", u"a", u"\\x\\y"}) {
            EXPECT_EQ(Option(other, 1), 0u) << name;
            EXPECT_EQ(Option(other, 5), 0u) << name;
            EXPECT_EQ(Excluded(other, V4(1), 80), 0u) << name;
        }
        EXPECT_EQ(Option(u"/efi/kept.efi", 1), 1u) << name;
        EXPECT_EQ(Option(u"/efi/kept.efi", 5), 0u) << name << ": nothing merged into the kept rule";
        EXPECT_EQ(Excluded(u"/efi/kept.efi", V4(1), 80), 1u) << name;
        const std::vector<std::string> texts = services.tracer.texts(vyn::kTraceInfo);
        EXPECT_EQ(std::vector<std::string>(texts.begin() + tracesBefore, texts.end()),
                  (std::vector<std::string>{
                      "[trusted_app::set_trusted_list] Skip: [" + name + "], the path names no application",
                      "[trusted_app::set_trusted_list] Add: [/efi/kept.efi], triggers: 13"}));
        Records out;
        ASSERT_EQ(rules->GetRules(out), vyn::sOk);
        ASSERT_EQ(out.size(), 2u) << name;
        // The blank record keeps its place and its spelling. GetRules reports the list as it was
        // set, not the rules derived from it.
        EXPECT_TRUE(out[0].path == blank) << name;
    }
}

// Records merge by the lookup's own comparison (letter case and the two
// separators), so one spelling never hides the other's options and traffic:
// both spellings find one rule with both records in it.
TEST_F(TrustedAppsTest, SpellingsThatTheLookupTakesAsOneMergeIntoOneRule) {
    struct Row {
        const char16_t* first;
        const char16_t* second;
        // One path for each spelling that the merged rule covers.
        const char16_t* queries[2];
    };
    const Row rows[] = {
        {u"/EFI/app.efi", u"/efi/app.efi", {u"/EFI/app.efi", u"/efi/app.efi"}},
        {u"/efi/App.EFI", u"/efi/./app.efi/", {u"/efi/App.EFI", u"/efi/app.efi"}},
        {u"/efi\\app.efi", u"/efi/app.efi", {u"/efi\\app.efi", u"/efi/app.efi"}},
        {u"/Tools/*", u"/tools/*", {u"/Tools/x.efi", u"/tools/y"}},
        {u"/tools/a?.EFI", u"/TOOLS/A?.efi", {u"/tools/ab.efi", u"/TOOLS/AC.EFI"}},
    };
    for (const Row& row : rows) {
        // The parts are chosen to show where an answer came from. 0x0a is a traffic record limited
        // to port 80 without option bits; 0x1a adds 0x10, the bit of type 2, and port 81. A 1 for
        // type 2 needs the second record, port 80 the first, and port 82 must match neither.
        Set({Record(row.first, 0x0a, {}, {80}), Record(row.second, 0x1a, {}, {81})});
        const std::string name =
            Narrow(vyn::wstring_t(row.first)) + " and " + Narrow(vyn::wstring_t(row.second));
        for (const char16_t* query : row.queries) {
            EXPECT_EQ(Option(query, 2), 1u) << name;
            EXPECT_EQ(Excluded(query, V4(1), 80), 1u) << name;
            EXPECT_EQ(Excluded(query, V4(1), 81), 1u) << name;
            EXPECT_EQ(Excluded(query, V4(1), 82), 0u) << name;
        }
    }
    // Texts that differ in more than case and separators stay apart.
    Set({Record(u"/efi/app.efi", 0x10), Record(u"/efi/app.ef", 0x20)});
    // Type 3 belongs to the "app.ef" record and type 2 to the "app.efi" record, so a wrong merge
    // would turn either answer into 1.
    EXPECT_EQ(Option(u"/efi/app.efi", 3), 0u);
    EXPECT_EQ(Option(u"/efi/app.ef", 2), 0u);
}

// Generated record lists (spellings that merge, masks, blank paths, traffic
// entries) and paths: every option and traffic answer is the one that the
// rules built by a walk over the records, searched in queue order, give.
TEST_F(TrustedAppsTest, AnswersAsRulesBuiltAndSearchedByAWalkOnGeneratedRecords) {
    generated::PathGenerator generate(31);
    // Indexed by option type. Types 0 and 6 have no bit, so the zero entries make the expected
    // answer 0 whatever the rule's triggers are.
    const std::uint32_t kOptionBits[] = {0, 0x01, 0x10, 0x20, 0x40, 0x80, 0};
    std::size_t trusted = 0;
    std::size_t asked = 0;
    for (int set = 0; set < 60; ++set) {
        std::vector<TrustedAppRecord> list;
        for (int i = 1 + generate.Below(70); i > 0; --i) {
            // Shapes 0 to 3 give a mask, 4 to 8 a plain path and 9 a path that normalises to
            // nothing, so the three kinds are mixed within one list.
            const int shape = generate.Below(10);
            const std::u16string path = shape < 4 ? generate.Mask()
                                        : shape < 9 ? generate.Path()
                                                    : std::u16string(generate.Below(2) == 0 ? u"a/.." : u".");
            std::vector<ip_t> addresses;
            for (int a = generate.Below(3); a > 0; --a) {
                // Addresses come from the three values 1 to 3, both here and in the questions, so
                // that hits are frequent. Duplicates within a list are allowed.
                addresses.push_back(V4(static_cast<std::uint32_t>(1 + generate.Below(3))));
            }
            std::vector<std::uint16_t> ports;
            for (int p = generate.Below(3); p > 0; --p) {
                ports.push_back(generate.Below(2) == 0 ? 80 : 443);
            }
            list.push_back(Record(path.c_str(), static_cast<std::uint32_t>(generate.Below(256)), addresses, ports));
        }
        Set(list);
        // The expected rules are built separately from the same records. They must outlive the
        // questions below, which use a rule found in them.
        const std::deque<exclude::TrustedAppRule> walked = reference::WalkedRules(list.data(), list.size());
        for (int q = 0; q < 150; ++q) {
            const std::u16string text = generate.Path();
            const vyn::wstring_t path(text.data(), text.size());
            // Null when no rule covers the path. The option then expects 0, and the null is passed
            // on to MatchTraffic as it is.
            const exclude::TrustedAppRule* const rule = reference::WalkedFind(walked, path);
            const std::uint32_t type = static_cast<std::uint32_t>(generate.Below(7));
            const std::uint8_t option = rule != nullptr && (rule->triggers & kOptionBits[type]) != 0 ? 1 : 0;
            ASSERT_EQ(Option(text.c_str(), type), option) << Narrow(path) << " type " << type;
            const ip_t address = V4(static_cast<std::uint32_t>(1 + generate.Below(3)));
            // Port 8080 is not among the listed ports, 80 and 443, so it matches just where an
            // entry sets no limit on ports.
            const std::uint16_t port = generate.Below(3) == 0 ? 8080 : 80;
            // The expected value comes from exclude::MatchTraffic itself, so what is compared here
            // is the rule that was found and its traffic entries. The matching of addresses and
            // ports has its own fixed rows in TrafficMatchesListedAddressesAndPorts.
            const std::uint8_t excluded = exclude::MatchTraffic(address, port, rule) ? 1 : 0;
            ASSERT_EQ(Excluded(text.c_str(), address, port), excluded) << Narrow(path) << " port " << port;
            trusted += option + excluded;
            asked += 2;
        }
    }
    // The corpus is worth something only when both answers are common.
    EXPECT_GT(trusted, asked / 20);
    // With 60 lists, 150 paths each and two questions per path, 18000 answers are asked. More than
    // 900 and fewer than 17100 of them must be 1.
    EXPECT_LT(trusted, asked * 19 / 20);
}

TEST_F(TrustedAppsTest, PlainPathsComeBeforeMasks) {
    // The mask comes first in the list and also covers a.efi, yet the plain path must decide. The
    // bits tell the rules apart: type 2 answers for the mask and type 3 for the plain path. The
    // deciding rule answers alone, and nothing is added from the other.
    Set({Record(u"/tools/*", 0x10), Record(u"/tools/a.efi", 0x20)});
    EXPECT_EQ(Option(u"/tools/a.efi", 2), 0u) << "the plain rule decides";
    EXPECT_EQ(Option(u"/tools/a.efi", 3), 1u);
    EXPECT_EQ(Option(u"/tools/b.efi", 2), 1u);

    // Among masks the earliest decides, among plain paths the latest.
    Set({Record(u"/t/*", 0x10), Record(u"/t/a*", 0x20)});
    EXPECT_EQ(Option(u"/t/ab", 2), 1u);
    EXPECT_EQ(Option(u"/t/ab", 3), 0u);
    // A name without a directory covers it in every directory.
    Set({Record(u"a.efi", 0x10), Record(u"/t/a.efi", 0x20)});
    // Both plain rules cover "/t/a.efi", and the later one decides. For "/u/a.efi" just the bare
    // name applies, so there type 2 gives 1.
    EXPECT_EQ(Option(u"/t/a.efi", 3), 1u);
    EXPECT_EQ(Option(u"/t/a.efi", 2), 0u);
    EXPECT_EQ(Option(u"/u/a.efi", 2), 1u);
    // No recursion: a plain rule does not cover deeper paths.
    EXPECT_EQ(Option(u"/t/a.efi/b", 3), 0u);
}

TEST_F(TrustedAppsTest, OptionTypesAreTheirBits) {
    // 0xf1 is the sum of the five option bits 0x01, 0x10, 0x20, 0x40 and 0x80. 0x0e holds the
    // three traffic bits, which must not answer any option type.
    Set({Record(u"/all.efi", 0xf1), Record(u"/none.efi", 0x0e)});
    struct Row {
        std::uint32_t type;
        std::uint8_t all;
    };
    // Types outside 1 to 5, up to the largest value, are no error: the call still returns sOk and
    // answers 0.
    const Row rows[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 0}, {0xffffffff, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(Option(u"/all.efi", row.type), row.all) << row.type;
        EXPECT_EQ(Option(u"/none.efi", row.type), 0u) << row.type;
        EXPECT_EQ(Option(u"/unknown.efi", row.type), 0u) << row.type;
    }
}

TEST_F(TrustedAppsTest, TrafficMatchesListedAddressesAndPorts) {
    // Bit 0x02 makes a traffic rule, 0x04 takes the address list into account and 0x08 the port
    // list. So 0x0a limits ports, 0x06 limits addresses, 0x0e limits both, and 0x0c lacks 0x02 and
    // has no effect on traffic. The two records for "/two.efi" merge into one rule with two
    // separate entries.
    Set({Record(u"/web.efi", 0x0a, {V4(0x01020304)}, {80}),
         Record(u"/v4.efi", 0x06, {V4(0x01020304), V6(7, 8)}, {80}), Record(u"/odd.efi", 0x06, {[] {
                                                                                ip_t a{};
                                                                                a.version = 9;
                                                                                a.ipv4.dw = 1;
                                                                                return a;
                                                                            }()}),
         Record(u"/notraffic.efi", 0x0c, {V4(1)}, {80}), Record(u"/two.efi", 0x0e, {V4(1)}, {1}),
         Record(u"/two.efi", 0x0e, {V4(2)}, {2})});
    struct Row {
        const char16_t* path;
        ip_t address;
        std::uint16_t port;
        std::uint8_t excluded;
    };
    // Differs from the listed version 9 address in its word, 2 instead of 1, and is still expected
    // to match.
    ip_t odd{};
    odd.version = 9;
    odd.ipv4.dw = 2;
    // Carries the same word as the listed version 4 address but says version 6. It must not match,
    // so the version has to be compared before the address bytes.
    ip_t v6LikeV4{};
    v6LikeV4.version = 6;
    v6LikeV4.ipv4.dw = 0x01020304;
    const Row rows[] = {
        // Ports listed, addresses not taken (bit 2 clear): any address on port 80.
        {u"/web.efi", V4(0x99), 80, 1},
        {u"/web.efi", V4(0x99), 81, 0},
        // Addresses listed, ports not taken: any port on a listed address.
        {u"/v4.efi", V4(0x01020304), 1, 1},
        {u"/v4.efi", V4(0x01020305), 1, 0},
        {u"/v4.efi", V6(7, 8), 2, 1},
        {u"/v4.efi", V6(7, 9), 2, 0},
        {u"/v4.efi", v6LikeV4, 2, 0},
        {u"/v4.efi", V4(7), 2, 0},
        // Another version: only the version byte is compared.
        {u"/odd.efi", odd, 5, 1},
        {u"/odd.efi", V4(1), 5, 0},
        // Without bit 1 the rule is no traffic rule.
        {u"/notraffic.efi", V4(1), 80, 0},
        // One entry must match both.
        {u"/two.efi", V4(1), 1, 1},
        {u"/two.efi", V4(2), 2, 1},
        {u"/two.efi", V4(1), 2, 0},
        {u"/unknown.efi", V4(1), 1, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Excluded(row.path, row.address, row.port), row.excluded)
            << Narrow(vyn::wstring_t(row.path)) << " port " << row.port;
    }
}

TEST_F(TrustedAppsTest, ApplySettingsKeepsTheOptionBitsOfEnabledSettings) {
    Settings settings;
    // The caller passes 0xff, and ApplySettings keeps 0xff & 0xf1 = 0xf1. The traffic bits 0x02,
    // 0x04 and 0x08 are dropped, so a setting cannot produce a traffic rule. The disabled setting
    // next to it is neither traced nor stored.
    settings.push_back(Setting(1, u"/efi/./a.efi", 0xff));
    settings.push_back(Setting(0, u"/efi/off.efi", 0x01));
    const std::size_t tracesBefore = services.tracer.texts(vyn::kTraceInfo).size();
    ASSERT_EQ(manager->ApplySettings(settings), vyn::sOk);
    EXPECT_EQ(Excluded(u"/efi/a.efi", V4(1), 1), 0u) << "not a traffic rule";
    EXPECT_EQ(Option(u"/efi/a.efi", 5), 1u);
    EXPECT_EQ(Option(u"/efi/off.efi", 1), 0u);
    const std::vector<std::string> texts = services.tracer.texts(vyn::kTraceInfo);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + tracesBefore, texts.end()),
              (std::vector<std::string>{"[trusted_app::set_trusted_list] Add: [/efi/a.efi], triggers: f1"}));

    // GetRules gives the converted records, with the caller's allocator.
    doubles::CountingAllocator callerMemory;
    // The list has its own allocator and starts with an old record. GetRules must replace the
    // content without changing the allocator. The allocator is declared before the list because
    // the list still frees its memory through it when destroyed.
    Records out(&callerMemory);
    out.push_back(Record(u"/old", 1));
    ASSERT_EQ(rules->GetRules(out), vyn::sOk);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].path == u"/efi/./a.efi");
    EXPECT_EQ(out[0].triggers, 0xf1u);
    EXPECT_EQ(out[0].tag, 0u);
    EXPECT_TRUE(out[0].addresses.empty() && out[0].ports.empty());
    EXPECT_EQ(out.allocator(), &callerMemory);
}

TEST_F(TrustedAppsTest, GetRulesHandsBackTheRecordsUnchanged) {
    // Triggers 0x100 lie outside the eight bits used for options and traffic, and the first path
    // is not normalised. Both must come back as they were given, as must the tag.
    Set({Record(u"/b/../a", 0x0e, {V6(1, 2)}, {443, 8443}, 0x5a), Record(u"/x/*", 0x100)});
    Records out;
    ASSERT_EQ(rules->GetRules(out), vyn::sOk);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].path == u"/b/../a");
    EXPECT_EQ(out[0].triggers, 0x0eu);
    EXPECT_EQ(out[0].tag, 0x5au);
    ASSERT_EQ(out[0].addresses.size(), 1u);
    EXPECT_EQ(out[0].addresses[0].ipv6.qw[1], 2u);
    ASSERT_EQ(out[0].ports.size(), 2u);
    EXPECT_EQ(out[0].ports[1], 8443u);
    EXPECT_EQ(out[1].triggers, 0x100u);
}

TEST_F(TrustedAppsTest, OptionOfTypeOneByProcessIsCachedUntilRulesOrTheEventClearIt) {
    // 0x11 holds the bits of types 1 and 2, so the cached and the uncached type below both have a
    // rule that answers 1.
    Set({Record(u"/efi/app.efi", 0x11)});
    processes.AddProcess(0x2a, u"/efi/app.efi");
    std::uint8_t answer = 0;
    ASSERT_EQ(byProcess->GetOptionByPid(0x2a, 1, &answer), vyn::sOk);
    EXPECT_EQ(answer, 1u);
    ASSERT_EQ(byProcess->GetOptionByPid(0x2a, 1, &answer), vyn::sOk);
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(processes.find_calls(), 1u) << "the second answer came from the cache";
    const std::vector<std::string> texts = services.tracer.texts(vyn::kTraceInfo);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
              (std::vector<std::string>{"[trusted_app::local] PID: 2a Path [/efi/app.efi] Type: 1",
                                        "[trusted_app::local] PID: 2a result: 1 found in cache"}));

    // Other types are never cached.
    byProcess->GetOptionByPid(0x2a, 2, &answer);
    byProcess->GetOptionByPid(0x2a, 2, &answer);
    EXPECT_EQ(processes.find_calls(), 3u);

    // The host's third event empties the cache; the other events do not.
    for (const int number : {1, 2, 4}) {
        EXPECT_EQ(events.Fire(number), vyn::sOk);
    }
    // Type 1 is answered from the cache again, so the count stays at 3. After event 3 the same
    // question needs a new lookup and the count becomes 4.
    byProcess->GetOptionByPid(0x2a, 1, &answer);
    EXPECT_EQ(processes.find_calls(), 3u);
    EXPECT_EQ(events.Fire(3), vyn::sOk);
    byProcess->GetOptionByPid(0x2a, 1, &answer);
    EXPECT_EQ(processes.find_calls(), 4u);

    // So does every SetRules: the new rules answer.
    Set({});
    // The cached answer was 1. If SetRules left it in place, the process would still be reported
    // as trusted although no rule is left.
    ASSERT_EQ(byProcess->GetOptionByPid(0x2a, 1, &answer), vyn::sOk);
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(processes.find_calls(), 5u);
}

TEST_F(TrustedAppsTest, TrafficByProcessUsesTheImagePath) {
    // Trigger 0x0a limits ports but not addresses, so process 3 is excluded for any address on
    // port 53. A process whose path has no rule is answered with 0 and sOk, not with an error.
    Set({Record(u"/net.efi", 0x0a, {}, {53})});
    processes.AddProcess(3, u"/net.efi");
    processes.AddProcess(4, u"/other.efi");
    std::uint8_t answer = 0;
    ASSERT_EQ(byProcess->IsExcludedByPid(3, V4(8), 53, &answer), vyn::sOk);
    EXPECT_EQ(answer, 1u);
    ASSERT_EQ(byProcess->IsExcludedByPid(3, V4(8), 54, &answer), vyn::sOk);
    EXPECT_EQ(answer, 0u);
    ASSERT_EQ(byProcess->IsExcludedByPid(4, V4(8), 53, &answer), vyn::sOk);
    EXPECT_EQ(answer, 0u);
}

// Every step of the chain must answer exactly 0: the first other answer
// (positive ones too) comes back with the out byte 0, nothing traced or cached.
TEST_F(TrustedAppsTest, FailedProcessLookupIsAnsweredWithItsCode) {
    // 0x13 would answer 1 to both questions below, so a 0 in the answer comes from the failed
    // lookup and not from the rules.
    Set({Record(u"/app.efi", 0x13)});
    processes.AddProcess(5, u"/app.efi");
    struct Row {
        doubles::DoubleObject* object;
        const char* operation;
        vyn::result_t code;
    };
    // One row for each step of the chain, with FindProcess twice. sFalse is not a failure code,
    // yet it must stop the chain as well, so the results have to be compared with 0 rather than
    // tested for failure.
    const Row rows[] = {
        {&processes, "FindProcess(5)", vyn::eNotFound},       {&processes, "FindProcess(5)", vyn::sFalse},
        {&processes.process, "GetImage", vyn::eAccessDenied}, {&processes.image, "GetFile", vyn::sFalse},
        {&processes.file, "GetPath", vyn::eUnexpected},
    };
    for (const Row& row : rows) {
        row.object->Answer(row.operation, row.code);
        const std::size_t traces = services.tracer.texts(vyn::kTraceInfo).size();
        std::uint8_t answer = 0xcc;
        EXPECT_EQ(byProcess->GetOptionByPid(5, 1, &answer), row.code) << row.operation;
        EXPECT_EQ(answer, 0u) << row.operation;
        answer = 0xcc;
        EXPECT_EQ(byProcess->IsExcludedByPid(5, V4(1), 1, &answer), row.code) << row.operation;
        EXPECT_EQ(answer, 0u) << row.operation;
        EXPECT_EQ(services.tracer.texts(vyn::kTraceInfo).size(), traces) << row.operation;
        // Puts the step back in order, so that the next row fails at its own step and not at this
        // one.
        row.object->Answer(row.operation, vyn::sOk);
    }
    // Nothing was cached: the lookup is asked again, and now succeeds.
    const std::size_t calls = processes.find_calls();
    std::uint8_t answer = 0;
    ASSERT_EQ(byProcess->GetOptionByPid(5, 1, &answer), vyn::sOk);
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(processes.find_calls(), calls + 1);

    // Without a lookup at the locator its code comes back.
    services.locator.Refuse(IProcessLookup::IID, vyn::eNotFound);
    EXPECT_EQ(byProcess->GetOptionByPid(6, 1, &answer), vyn::eNotFound);
}

// A missing answer pointer is refused rather than written through.
TEST_F(TrustedAppsTest, MissingAnswerPointersAreRefused) {
    const vyn::wstring_t path(u"/a");
    EXPECT_EQ(rules->GetOption(path, 1, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(rules->IsExcluded(path, V4(1), 1, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(byProcess->GetOptionByPid(1, 1, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(byProcess->IsExcludedByPid(1, V4(1), 1, nullptr), vyn::eInvalidArgument);
    // No lookup was made, so the pointer check has to come before the process is looked up.
    EXPECT_EQ(processes.find_calls(), 0u);
}

// Exceptions stay inside: an allocation failure answers 0x80000041 with one
// error record, and the rules, records and cache stay as they were.
TEST_F(TrustedAppsTest, AllocationFailureKeepsTheRulesInForce) {
    Set({Record(u"/kept.efi", 0x01)});
    processes.AddProcess(1, u"/kept.efi");
    std::uint8_t answer = 0;
    // Fills the cache for process 1, so that the last check can tell whether the failed calls
    // emptied it.
    byProcess->GetOptionByPid(1, 1, &answer);
    // Makes the first, second and third allocation inside ApplySettings fail in turn. The call
    // must finish everything that can allocate before it replaces the rules, the records or the
    // cache; otherwise one of these rounds would leave a partial change.
    for (std::size_t nth = 1; nth <= 3; ++nth) {
        Settings settings;
        settings.push_back(Setting(1, u"/a path long enough to leave the inline buffer.efi", 0x10));
        // Armed after the setting is built, so that building it does not use up the counted
        // allocations.
        services.allocator.FailNthAllocation(nth);
        EXPECT_EQ(manager->ApplySettings(settings), vyn::eOutOfMemory) << nth;
        services.allocator.StopFailing();
    }
    EXPECT_EQ(services.tracer.texts(vyn::kTraceError).size(), 3u);
    EXPECT_EQ(Option(u"/kept.efi", 1), 1u);
    Records out;
    ASSERT_EQ(rules->GetRules(out), vyn::sOk);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].path == u"/kept.efi");
    byProcess->GetOptionByPid(1, 1, &answer);
    EXPECT_EQ(processes.find_calls(), 1u) << "the cache was kept";
}

// The last outside reference unsubscribes; the source lets go of the sink and
// the object is destroyed.
TEST_F(TrustedAppsTest, LastReleaseUnsubscribesAndDestroys) {
    const std::uint32_t live = vyn::ModuleObjectCounter::Value();
    rules.Reset();
    byProcess.Reset();
    // Detach hands over the reference without releasing it, so the return value of the last
    // Release can be checked. The member is left empty, and the teardown's Reset has nothing more
    // to release.
    ITrustedAppsManager* const last = manager.Detach();
    EXPECT_EQ(last->Release(), 0u);
    EXPECT_EQ(events.unsubscribe_calls(), 1u);
    EXPECT_EQ(vyn::ModuleObjectCounter::Value(), live - 1);
}

// Without the host's event source the object is not made: the code is
// answered and traced, and nothing is left.
TEST(TrustedAppsConstruction, MissingEventSourceFailsTheCreation) {
    doubles::EventLog log;
    doubles::HostServices services;
    doubles::EventSourceDouble events(log);
    const std::uint32_t counterBefore = vyn::ModuleObjectCounter::Value();
    // The first round has no event source at the locator and expects its eNotFound. The second
    // serves one that refuses to subscribe, and that code must come back instead.
    for (const bool served : {false, true}) {
        if (served) {
            services.locator.Serve<vyn::IEventSource>(&events);
            events.Answer("Subscribe", vyn::eAccessDenied);
        }
        const vyn::result_t expected = served ? vyn::eAccessDenied : vyn::eNotFound;
        vyn::objptr_t<vyn::IObjectFactory> factory;
        // Getting the factory succeeds in both rounds: the event source is first needed by
        // CreateInstance. The factory belongs to one round and is released at its end, which lets
        // the object counter return to its start value below.
        ASSERT_EQ(vynGetObjectFactory(&services.locator, exclude::trusted::eCLSID, factory.Ref()), vyn::sOk);
        void* out = nullptr;
        EXPECT_EQ(factory->CreateInstance(&services.locator, ITrustedAppsRules::IID, &out), expected);
        EXPECT_EQ(out, nullptr);
        // Eight hexadecimal digits and the terminating zero.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", expected);
        EXPECT_EQ(services.tracer.texts(vyn::kTraceError).back(),
                  std::string("Failed to construct object; result = ") + hex);
    }
    EXPECT_EQ(events.held_sinks(), 0u);
    EXPECT_EQ(events.references(), 0u);
    EXPECT_EQ(vyn::ModuleObjectCounter::Value(), counterBefore);
    services.ExpectBalanced();
}

}  // namespace

// Creations that end without a live subscription leave nothing behind: an id
// outside the row (created, subscribed, released again at once) and a source
// that answers Subscribe with 1 (made, the subscription undone, released later).
TEST(TrustedAppsConstruction, CreationWithoutALastingSubscriptionLeavesNothingBehind) {
    struct Row {
        const char* name;
        vyn::result_t subscribeAnswer;
        vyn::iid_t iid;
        vyn::result_t expected;
    };
    const Row rows[] = {
        {"id outside the row", vyn::sOk, 0x12345678, vyn::eInterfaceNotSupported},
        {"source answering 1", vyn::sFalse, ITrustedAppsRules::IID, vyn::sOk},
    };
    for (const Row& row : rows) {
        doubles::EventLog log;
        doubles::HostServices services;
        doubles::EventSourceDouble events(log);
        services.locator.Serve<vyn::IEventSource>(&events);
        events.Answer("Subscribe", row.subscribeAnswer);
        const std::uint32_t counterBefore = vyn::ModuleObjectCounter::Value();
        {
            // The factory lives in an inner block so that it is gone before the counter and the
            // balance are checked after it.
            vyn::objptr_t<vyn::IObjectFactory> factory;
            ASSERT_EQ(vynGetObjectFactory(&services.locator, exclude::trusted::eCLSID, factory.Ref()),
                      vyn::sOk);
            void* out = &out;
            EXPECT_EQ(factory->CreateInstance(&services.locator, row.iid, &out), row.expected) << row.name;
            // One call in both rows, for different reasons. With the unknown id the object is
            // released right after creation, which ends its subscription. With the answer 1 the
            // subscription is undone during creation, while the object itself lives on.
            EXPECT_EQ(events.unsubscribe_calls(), 1u) << row.name;
            EXPECT_EQ(events.held_sinks(), 0u) << row.name;
            if (row.expected == vyn::sOk) {
                ASSERT_NE(out, nullptr) << row.name;
                // The factory and the new object each count as one.
                EXPECT_EQ(vyn::ModuleObjectCounter::Value(), counterBefore + 2) << row.name;
                // The cast is valid because this row asked for ITrustedAppsRules::IID. The
                // creation handed over a single reference, so this release is the last one and
                // returns 0.
                EXPECT_EQ(static_cast<ITrustedAppsRules*>(out)->Release(), 0u) << row.name;
            } else {
                EXPECT_EQ(out, nullptr) << row.name;
            }
            // Neither ending counts as a failed construction, so no error is traced, unlike in the
            // test before.
            EXPECT_TRUE(services.tracer.texts(vyn::kTraceError).empty()) << row.name;
        }
        EXPECT_EQ(vyn::ModuleObjectCounter::Value(), counterBefore) << row.name;
        EXPECT_EQ(events.references(), 0u) << row.name;
        services.ExpectBalanced();
    }
}

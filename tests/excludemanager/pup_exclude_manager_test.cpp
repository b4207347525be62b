/*
 * Creates the exclusion service once per test through the module's export and drives it with rule
 * lists, image paths and failing allocations. Rules go in through one interface and answers come
 * out of another, so the tests rely on all three interface pointers reaching one object with one
 * rule list. SetRules replaces the whole list, and later checks answer from it. What the service
 * writes to the tracer is compared as well, and the fixture drops its references before it checks
 * the balance.
 */
#include "antimalware/ravel/excludemanager/src/pup_exclude_manager.h"
#include "antimalware/ravel/portico_boot/source/module_exports.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/doubles/host_services.h"
#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/module_object_counter.h"
#include "vyn/rtl/objptr.h"

namespace {

using exclude::IPupExcluder;
using exclude::IPupRules;
using exclude::IPupRulesEx;
using exclude::PupRuleEntry;
using Entries = vyn::vector_t<PupRuleEntry>;

PupRuleEntry Entry(std::uint8_t enabled, std::uint32_t kind, const char16_t* path,
                   vyn::IAllocator* allocator = nullptr) {
    PupRuleEntry entry;
    entry.enabled = enabled;
    entry.kind = kind;
    entry.path = vyn::wstring_t(path, allocator);
    return entry;
}

class PupExclusionService : public doubles::LiveObjectTest {
protected:
    void SetUp() override {
        // Reached the way the host reaches it: the module's export and the class id.
        vyn::objptr_t<vyn::IObjectFactory> factory;
        // The fatal assertion matters here, since the next statement calls through the factory.
        ASSERT_EQ(vynGetObjectFactory(&services.locator, exclude::pup::eCLSID, factory.Ref()), vyn::sOk);
        ASSERT_EQ(factory->CreateInstance(&services.locator, 0, vyn::AsOut(excluder.Ref())), vyn::sOk);
        ASSERT_EQ(excluder->QueryInterface(IPupRules::IID, vyn::AsOut(rules.Ref())), vyn::sOk);
        ASSERT_EQ(excluder->QueryInterface(IPupRulesEx::IID, vyn::AsOut(rulesEx.Ref())), vyn::sOk);
    }

    // The three pointers go first, so that the balance is checked when the fixture no longer holds
    // a reference of its own.
    void TearDown() override {
        excluder.Reset();
        rules.Reset();
        rulesEx.Reset();
        services.ExpectBalanced();
    }

    // The answer for path; kUnwritten when the call left it untouched.
    static constexpr std::uint32_t kUnwritten = 0xcdcdcdcd;
    // The result starts at kUnwritten, so a caller can tell an answer that was written from one
    // the call never touched. The return code is checked here, with sOk expected unless the test
    // says otherwise.
    std::uint32_t Check(const char16_t* path, vyn::result_t expected = vyn::sOk) {
        std::uint32_t result = kUnwritten;
        EXPECT_EQ(excluder->CheckByProcessImagePath(path, &result), expected);
        return result;
    }

    doubles::HostServices services;
    vyn::objptr_t<IPupExcluder> excluder;
    vyn::objptr_t<IPupRules> rules;
    vyn::objptr_t<IPupRulesEx> rulesEx;
};

TEST_F(PupExclusionService, AnswersItsThreeInterfacesAndRefusesOthers) {
    // The pointer starts non-null, so the null found afterwards must have been written by the
    // refusal.
    void* out = &out;
    EXPECT_EQ(excluder->QueryInterface(0x12345678, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
    vyn::objptr_t<IPupExcluder> again;
    ASSERT_EQ(rulesEx->QueryInterface(IPupExcluder::IID, vyn::AsOut(again.Ref())), vyn::sOk);
    // Going from the extended interface back to the first gives the same pointer, so both belong
    // to one object.
    EXPECT_EQ(again.Get(), excluder.Get());
}

// A peer reaches the operations by their slots: the check and both SetRules
// in slot 3, the unsupported operation of the extended table in slot 4.
TEST_F(PupExclusionService, OperationsSitInTheirSlots) {
    Entries entries;
    entries.push_back(Entry(1, 0, u"C:\\a.exe"));
    // The list is passed by address because a reference parameter travels as a pointer in a raw
    // slot call.
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(rules.Get(), 3, &entries)), vyn::sOk);
    std::uint32_t result = kUnwritten;
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(excluder.Get(), 3, u"C:\\a.exe", &result)), vyn::sOk);
    EXPECT_EQ(result, exclude::kPupExcludedByOrdinaryRule);

    // The unsupported operation changes nothing.
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(rulesEx.Get(), 4)), vyn::eNotImplemented);
    EXPECT_EQ(Check(u"C:\\a.exe"), exclude::kPupExcludedByOrdinaryRule);

    Entries none;
    // The rule set through the other interface is cleared here, which shows that both SetRules
    // work on the same list.
    EXPECT_EQ((doubles::CallSlot<vyn::result_t>(rulesEx.Get(), 3, &none)), vyn::sOk);
    EXPECT_EQ(Check(u"C:\\a.exe"), exclude::kPupNotExcluded);
}

TEST_F(PupExclusionService, AnswersByTheKindOfTheMatchingRule) {
    struct Row {
        const char* name;
        std::vector<PupRuleEntry> entries;
        const char16_t* path;
        std::uint32_t answer;
    };
    // Kind 1 gives the second-kind answer, while kinds 0 and 2 both give the ordinary one. In the
    // last row 'C:\apps\*' of kind 1 stands before '*' of kind 0; both cover 'C:\apps\a.exe', and
    // the earlier one decides.
    const Row rows[] = {
        {"second kind, case folded; disabled entry skipped",
         {Entry(1, 1, u"C:\\apps\\tool.exe"), Entry(0, 0, u"C:\\x.exe")},
         u"c:\\APPS\\tool.exe",
         exclude::kPupExcludedBySecondKindRule},
        {"disabled entry gives no rule", {Entry(0, 0, u"C:\\x.exe")}, u"C:\\x.exe", exclude::kPupNotExcluded},
        {"kind 2 is an ordinary rule",
         {Entry(1, 2, u"C:\\y.exe")},
         u"C:\\y.exe",
         exclude::kPupExcludedByOrdinaryRule},
        {"kind 0 is an ordinary rule",
         {Entry(1, 0, u"C:\\y.exe")},
         u"C:\\y.exe",
         exclude::kPupExcludedByOrdinaryRule},
        {"every rule covers deeper directories",
         {Entry(1, 0, u"C:\\apps\\")},
         u"C:\\apps\\sub\\tool.exe",
         exclude::kPupExcludedByOrdinaryRule},
        {"no rule matches", {Entry(1, 1, u"C:\\apps\\*")}, u"D:\\apps\\a.exe", exclude::kPupNotExcluded},
        {"first matching rule decides",
         {Entry(1, 1, u"C:\\apps\\*"), Entry(1, 0, u"*")},
         u"C:\\apps\\a.exe",
         exclude::kPupExcludedBySecondKindRule},
    };
    for (const Row& row : rows) {
        Entries entries;
        for (const PupRuleEntry& entry : row.entries) {
            entries.push_back(entry);
        }
        // All rows share one service, so each row depends on SetRules replacing the rules of the
        // row before it.
        ASSERT_EQ(rules->SetRules(entries), vyn::sOk) << row.name;
        EXPECT_EQ(Check(row.path), row.answer) << row.name;
    }
}

TEST_F(PupExclusionService, WithoutRulesNothingIsExcludedAndAnEmptyListClearsThem) {
    EXPECT_EQ(Check(u"C:\\a.exe"), exclude::kPupNotExcluded);
    Entries entries;
    // This mask matches any path, so the changed answer at the end can come only from the rules
    // being cleared.
    entries.push_back(Entry(1, 0, u"*"));
    ASSERT_EQ(rules->SetRules(entries), vyn::sOk);
    EXPECT_EQ(Check(u"C:\\a.exe"), exclude::kPupExcludedByOrdinaryRule);
    ASSERT_EQ(rules->SetRules(Entries()), vyn::sOk);
    EXPECT_EQ(Check(u"C:\\a.exe"), exclude::kPupNotExcluded);
}

TEST_F(PupExclusionService, TracesTheRulesAndEveryAnswer) {
    Entries entries;
    entries.push_back(Entry(1, 1, u"C:\\apps\\tool.exe"));
    entries.push_back(Entry(0, 0, u"C:\\off.exe"));
    entries.push_back(Entry(1, 3, u"C:\\b.exe"));
    ASSERT_EQ(rules->SetRules(entries), vyn::sOk);
    const std::vector<std::string> set = services.tracer.texts(vyn::kTraceInfo);
    // Guards the three indexed reads that follow; the list may be longer, but not shorter.
    ASSERT_GE(set.size(), 3u);
    EXPECT_EQ(set[0], "PUPs: reset exclusion rules");
    // The entry of kind 1 is traced with 65, which is 64 + 1, and the entry of kind 3 with 1
    // alone, so only kind 1 adds the 64.
    EXPECT_EQ(set[1], "PUPs: added rule for 'C:\\apps\\tool.exe', triggers = 65");
    EXPECT_EQ(set[2], "PUPs: added rule for 'C:\\b.exe', triggers = 1");
    // The disabled entry must leave no trace at all, not merely no rule.
    for (const std::string& text : set) {
        EXPECT_EQ(text.find("off.exe"), std::string::npos) << text;
    }

    // Upper-case 'APPS' still has to meet the rule written in lower case.
    Check(u"C:\\APPS\\tool.exe");
    Check(u"C:\\b.exe");
    Check(u"C:\\none.exe");
    std::vector<std::string> answers;
    // The tracer returns its whole history, so the records of SetRules come back here too; the
    // prefix test keeps only the service's own texts.
    for (const std::string& text : services.tracer.texts(vyn::kTraceInfo)) {
        if (text.rfind("PUPs: ", 0) == 0) {
            answers.push_back(text);
        }
    }
    // Drops the reset record and the two records of added rules, which leaves two records for each
    // of the three checks.
    answers.erase(answers.begin(), answers.begin() + 3);
    // The match types follow the rule kinds: 2 for the entry of kind 1, 1 for the entry of kind 3,
    // and 0 when no rule matched.
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "PUPs: CheckByProcessImagePath",
                           "PUPs: rule match result = 1, match type = 2",
                           "PUPs: CheckByProcessImagePath",
                           "PUPs: rule match result = 1, match type = 1",
                           "PUPs: CheckByProcessImagePath",
                           "PUPs: rule match result = 0, match type = 0",
                       }));
}

// An invalid query is the check's one failure: nothing is written.
TEST_F(PupExclusionService, EmptyOrMissingPathFailsWithoutWritingTheAnswer) {
    Entries entries;
    // A rule that matches everything is in place, so the failure comes from the path and not from
    // a lack of rules.
    entries.push_back(Entry(1, 0, u"*"));
    ASSERT_EQ(rules->SetRules(entries), vyn::sOk);
    EXPECT_EQ(Check(u"", vyn::eUnspecifiedError), kUnwritten);
    std::uint32_t result = kUnwritten;
    EXPECT_EQ(excluder->CheckByProcessImagePath(nullptr, &result), vyn::eUnspecifiedError);
    EXPECT_EQ(result, kUnwritten);
    // A missing answer pointer is refused rather than written through.
    EXPECT_EQ(excluder->CheckByProcessImagePath(u"C:\\a.exe", nullptr), vyn::eInvalidArgument);
}

// Exceptions stay inside: the check answers its failure code, SetRules the
// converted one, each with one error record; the previous rules stay.
TEST_F(PupExclusionService, AllocationFailuresAreTracedAndLeaveTheRulesInPlace) {
    Entries entries;
    entries.push_back(Entry(1, 1, u"C:\\kept\\*"));
    ASSERT_EQ(rules->SetRules(entries), vyn::sOk);

    Entries next;
    next.push_back(Entry(1, 0, u"C:\\a mask too long to stay inline in the string\\*"));
    // Armed only after both lists are filled, so the allocation that fails is one made for
    // SetRules. The long mask makes sure that its string needs a block.
    services.allocator.FailNthAllocation(1);
    EXPECT_EQ(rules->SetRules(next), vyn::eOutOfMemory);
    EXPECT_EQ(services.tracer.texts(vyn::kTraceError), (std::vector<std::string>{"std::bad_alloc"}));
    // The kept rule still answers with its own kind, so the failed SetRules neither cleared nor
    // half replaced the list.
    EXPECT_EQ(Check(u"C:\\kept\\a.exe"), exclude::kPupExcludedBySecondKindRule);

    services.allocator.FailNthAllocation(1);
    // Here running out of memory is answered with the unspecified error, unlike in SetRules, and
    // the caller's word stays untouched.
    EXPECT_EQ(Check(u"C:\\kept\\an image path too long to stay inline.exe", vyn::eUnspecifiedError),
              kUnwritten);
    // The count covers the whole test: one error record from SetRules and one from this check.
    EXPECT_EQ(services.tracer.texts(vyn::kTraceError).size(), 2u);
}

}  // namespace

/*
 * Tests the file exclusion service from outside, through the module's export, its interfaces and
 * their slots. The fixture obtains an object factory, creates one service and queries two more
 * interfaces from it, so rules set through the list are seen by both matchers. The host's services
 * are doubles that record traces and count references and blocks. Interface pointers must be
 * released before the balance is checked. The last test refuses the tracer and follows the failure
 * out through the factory.
 */
#include "antimalware/ravel/excludemanager/src/file_exclude_manager.h"
#include "antimalware/ravel/portico_boot/source/module_exports.h"

#include <gtest/gtest.h>

#include "tests/doubles/host_services.h"
#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/module_object_counter.h"
#include "vyn/rtl/objptr.h"

namespace {

using exclude::detect_item_t;
using exclude::ExcludeMatchParams;
using exclude::IExcludeList;
using exclude::IExcludeMatcher;
using exclude::files::IFileMatcher;
using Rules = vyn::vector_t<detect_item_t>;

// Sets just the two fields the service tests vary; the rest keep the record's defaults, including
// recurse, which is true.
detect_item_t Rule(std::uint32_t triggers, const char16_t* mask, vyn::IAllocator* allocator = nullptr) {
    detect_item_t rule;
    rule.triggers = triggers;
    rule.object.mask = vyn::wstring_t(mask, allocator);
    return rule;
}

// All three pointers belong to one service object, and each holds its own reference to it.
class FileExclusionService : public doubles::LiveObjectTest {
protected:
    void SetUp() override {
        // Reached the way the host reaches it: the module's export and the class id.
        vyn::objptr_t<vyn::IObjectFactory> factory;
        // The steps are assertions because each later one goes through the pointer the former one
        // filled. The factory is released when SetUp returns, so the service has to live without
        // it.
        ASSERT_EQ(vynGetObjectFactory(&services.locator, exclude::files::eCLSID, factory.Ref()), vyn::sOk);
        ASSERT_EQ(factory->CreateInstance(&services.locator, 0, vyn::AsOut(list.Ref())), vyn::sOk);
        ASSERT_EQ(list->QueryInterface(IExcludeMatcher::IID, vyn::AsOut(matcher.Ref())), vyn::sOk);
        ASSERT_EQ(list->QueryInterface(IFileMatcher::IID, vyn::AsOut(fileMatcher.Ref())), vyn::sOk);
    }

    // The pointers are reset by hand because members are destroyed only after TearDown, which
    // would be too late for the balance check. The order among the three does not matter, as any
    // remaining reference keeps the object alive.
    void TearDown() override {
        list.Reset();
        matcher.Reset();
        fileMatcher.Reset();
        services.ExpectBalanced();
    }

    // The default task is not empty, since a query with an empty task is refused as invalid.
    static ExcludeMatchParams Query(const char16_t* path, const char16_t* task = u"ods") {
        ExcludeMatchParams query;
        query.path = vyn::wstring_t(path);
        query.task = task;
        return query;
    }

    doubles::HostServices services;
    vyn::objptr_t<IExcludeList> list;
    vyn::objptr_t<IExcludeMatcher> matcher;
    vyn::objptr_t<IFileMatcher> fileMatcher;
};

TEST_F(FileExclusionService, AnswersItsThreeInterfacesAndRefusesOthers) {
    // Starts non-null, so the check for null below proves that a refused query writes the pointer.
    void* out = &out;
    EXPECT_EQ(list->QueryInterface(0x12345678, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
    vyn::objptr_t<IExcludeList> again;
    ASSERT_EQ(fileMatcher->QueryInterface(IExcludeList::IID, vyn::AsOut(again.Ref())), vyn::sOk);
    // Asking for the list through another interface leads back to the same pointer, not to a
    // second object.
    EXPECT_EQ(again.Get(), list.Get());
}

TEST_F(FileExclusionService, BothMatchOperationsSeeOnlyTheFirstRuleKind) {
    Rules rules;
    rules.push_back(Rule(0x41, u"*.efi"));
    rules.push_back(Rule(0x01, u"C:\\dir\\*"));
    ASSERT_EQ(list->SetExcludeList(rules), vyn::sOk);
    struct Row {
        const char16_t* path;
        bool excluded;
    };
    const Row rows[] = {
        {u"C:\\dir\\a.exe", true}, {u"/efifs/v/boot.efi", false}, {u"C:\\other\\a.exe", false}};
    for (const Row& row : rows) {
        // Preset to the wrong answer, so an operation that returns without writing it fails the
        // row.
        bool matched = !row.excluded;
        EXPECT_EQ(matcher->Match(Query(row.path), &matched), vyn::sOk);
        EXPECT_EQ(matched, row.excluded);
        bool shouldExclude = !row.excluded;
        EXPECT_EQ(fileMatcher->MatchExclude(Query(row.path), nullptr, &shouldExclude), vyn::sOk);
        EXPECT_EQ(shouldExclude, row.excluded);
    }
}

TEST_F(FileExclusionService, InvalidQueryAndMissingAnswerPointer) {
    Rules rules;
    rules.push_back(Rule(0x01, u"*"));
    list->SetExcludeList(rules);
    bool matched = true;
    EXPECT_EQ(fileMatcher->MatchExclude(Query(u"C:\\a", u""), nullptr, &matched), vyn::eInvalidArgument);
    // The rule * would match this path; the false answer shows that the output is cleared even
    // when the query is refused.
    EXPECT_FALSE(matched);
    EXPECT_EQ(matcher->Match(Query(u"C:\\a"), nullptr), vyn::eInvalidArgument);
}

TEST_F(FileExclusionService, GetExcludeListGivesTheRulesWithTheirTwins) {
    Rules rules;
    rules.push_back(Rule(0x01, u"/efifs/v/EFI"));
    list->SetExcludeList(rules);
    Rules out;
    ASSERT_EQ(list->GetExcludeList(out), vyn::sOk);
    // One rule went in and two come out, the second with a trailing separator added.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[1].object.mask == u"/efifs/v/EFI/");
    // The caller's list had no allocator of its own choosing; after the call it uses the
    // service's.
    EXPECT_EQ(out.allocator(), &services.allocator);
}

// The host and the scanners reach the service by slot index: SetExcludeList
// 3 and GetExcludeList 4 of the list, Match 3, MatchExclude 3.
TEST_F(FileExclusionService, OperationsAnswerFromTheirSlots) {
    using doubles::CallSlot;
    Rules rules;
    rules.push_back(Rule(0x01, u"C:\\dir\\*"));
    ASSERT_EQ(CallSlot<vyn::result_t>(list.Get(), 3, static_cast<const Rules*>(&rules)), vyn::sOk);
    Rules out;
    ASSERT_EQ(CallSlot<vyn::result_t>(list.Get(), 4, &out), vyn::sOk);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].object.mask == u"C:\\dir\\*");

    const ExcludeMatchParams inside = Query(u"C:\\dir\\a.exe");
    const ExcludeMatchParams outside = Query(u"C:\\other\\a.exe");
    for (const ExcludeMatchParams* query : {&inside, &outside}) {
        // Rows are told apart by address, so both queries must outlive the loop.
        const bool expected = query == &inside;
        bool matched = !expected;
        EXPECT_EQ(CallSlot<vyn::result_t>(matcher.Get(), 3, query, &matched), vyn::sOk);
        EXPECT_EQ(matched, expected);
        bool shouldExclude = !expected;
        // The second argument is passed as a typed null, because the slot call takes its parameter
        // types from the arguments.
        EXPECT_EQ(CallSlot<vyn::result_t>(fileMatcher.Get(), 3, query, static_cast<vyn::IObject*>(nullptr),
                                          &shouldExclude),
                  vyn::sOk);
        EXPECT_EQ(shouldExclude, expected);
    }
}

// An exception inside an operation becomes its result code and one error
// record; the rules set before stay in force.
TEST_F(FileExclusionService, FailedSetExcludeListAnswersOutOfMemoryAndKeepsTheOldRules) {
    Rules rules;
    rules.push_back(Rule(0x01, u"C:\\kept\\*"));
    list->SetExcludeList(rules);
    doubles::CountingAllocator ruleMemory;
    {
        // The scope releases next and its blocks before ruleMemory is checked for leftovers at the
        // end.
        Rules next;
        next.push_back(Rule(0x01, u"C:\\a mask too long to stay inline\\*", &ruleMemory));
        // Armed after the mask was built, so the first allocation to fail is the copy made inside
        // SetExcludeList.
        ruleMemory.FailNthAllocation(1);
        EXPECT_EQ(list->SetExcludeList(next), vyn::eOutOfMemory);
    }
    EXPECT_EQ(services.tracer.texts(vyn::kTraceError), (std::vector<std::string>{"std::bad_alloc"}));
    bool matched = false;
    EXPECT_EQ(fileMatcher->MatchExclude(Query(u"C:\\kept\\a"), nullptr, &matched), vyn::sOk);
    // The old rule still matches, so the failed call did not replace the list halfway.
    EXPECT_TRUE(matched);
    EXPECT_EQ(ruleMemory.outstanding_blocks(), 0u);
}

}  // namespace

namespace {

// Without the host's tracer the service is not built: the factory answers the
// locator's code and nothing of the object is left.
TEST(FileExclusionServiceConstruction, MissingTracerAnswersTheLocatorsCode) {
    doubles::HostServices services;
    // Refusing with a particular code lets the test see that this very code comes out of
    // CreateInstance, not a general failure.
    services.locator.Refuse(vyn::ITracer::IID, vyn::eNotFound);
    // Taken before the factory exists and compared after its scope ends, so a leaked factory or
    // half-built service would show as a difference.
    const std::uint32_t counterBefore = vyn::ModuleObjectCounter::Value();
    {
        vyn::objptr_t<vyn::IObjectFactory> factory;
        ASSERT_EQ(vynGetObjectFactory(&services.locator, exclude::files::eCLSID, factory.Ref()), vyn::sOk);
        void* out = nullptr;
        EXPECT_EQ(factory->CreateInstance(&services.locator, IFileMatcher::IID, &out), vyn::eNotFound);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(vyn::ModuleObjectCounter::Value(), counterBefore);
    services.ExpectBalanced();
}

}  // namespace

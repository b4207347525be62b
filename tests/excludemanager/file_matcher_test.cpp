/*
 * Tests file_matcher directly, without the service around it. Rows of plain data are turned into
 * rules, set_list copies them and adds twins with a trailing separator, and is_match answers
 * queries from that stored list. A large table fixes which trigger bits and flags select a rule;
 * the remaining tests cover list order, trace texts, allocation and replacement of lists. The
 * tracer and allocator doubles live in the fixture, so they outlive the matchers that point to
 * them.
 */
#include "antimalware/ravel/excludemanager/src/file_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/recording_tracer.h"

namespace {

using exclude::detect_item_t;
using exclude::ExcludeMatchParams;
using exclude::file_matcher;
using Rules = vyn::vector_t<detect_item_t>;

// The trigger bits, as the table below uses them: 0x01 tests the path against the mask, 0x02 the
// verdict against the verdict mask, 0x04 the task against the list, 0x08 needs a verdict path that
// is not empty. 0x40 makes the rule one of the second kind. Bits that are set must all hold, so
// 0x03 with a fitting path and another verdict does not match.
struct RuleRow {
    std::uint32_t triggers;
    std::u16string mask;
    bool recurse;
    std::u16string verdictMask;
    std::u16string verdictPath;
    std::vector<std::u16string> tasks;
};

// The length is passed along, so the result does not depend on a terminator. Without an allocator
// argument the string is built with a null one.
vyn::wstring_t Wide(const std::u16string& text, vyn::IAllocator* allocator = nullptr) {
    return vyn::wstring_t(text.data(), text.size(), allocator);
}

// The allocator reaches the strings but not the vector of tasks. Tests that count or fail
// allocations rely on this: a long mask takes a block from the given allocator, the task vector
// does not.
detect_item_t MakeRule(const RuleRow& row, vyn::IAllocator* allocator = nullptr) {
    detect_item_t rule;
    rule.triggers = row.triggers;
    rule.object.mask = Wide(row.mask, allocator);
    rule.object.recurse = row.recurse;
    rule.verdict_mask = Wide(row.verdictMask, allocator);
    rule.verdict_path = Wide(row.verdictPath, allocator);
    for (const std::u16string& task : row.tasks) {
        rule.task_list.push_back(Wide(task, allocator));
    }
    return rule;
}

// The list itself is built without the given allocator, so its growth does not disturb a test's
// count of string allocations.
Rules MakeRules(const std::vector<RuleRow>& rows, vyn::IAllocator* allocator = nullptr) {
    Rules rules;
    for (const RuleRow& row : rows) {
        rules.push_back(MakeRule(row, allocator));
    }
    return rules;
}

// Reduces a list to its masks, in order, so a failed comparison prints texts rather than whole
// records.
std::vector<std::u16string> Masks(const Rules& rules) {
    std::vector<std::u16string> masks;
    for (const detect_item_t& rule : rules) {
        masks.emplace_back(rule.object.mask.data(), rule.object.mask.size());
    }
    return masks;
}

// Takes raw pointers for verdict and task so that null and empty text can be told apart; the tests
// need both.
ExcludeMatchParams Query(const std::u16string& path, const char16_t* verdict, const char16_t* task) {
    ExcludeMatchParams query;
    query.path = Wide(path);
    query.verdict = verdict;
    query.task = task;
    return query;
}

// A type that is_match does not produce, so finding it afterwards means the output was not
// written.
constexpr std::uint32_t kUntouched = 0xdeadbeef;

// The tracer is given to each matcher and the allocator only to those whose memory is tested. Each
// test gets fresh doubles, so counts start at zero.
class FileMatcher : public ::testing::Test {
protected:
    doubles::RecordingTracer tracer;
    doubles::CountingAllocator allocator;
};

// One rule, one query and the full answer. The flags choose the kinds to consider: bit 1 the first
// kind, bit 2 the second, and 3 both. The type reports the kind that matched, 1 or 2. For a 0x41
// rule, flags 1 gives no match, while 2 and 3 give type 2.
struct MatchCase {
    const char* name;
    RuleRow rule;
    std::u16string path;
    const char16_t* verdict;
    const char16_t* task;
    std::uint32_t flags;
    vyn::result_t result;
    std::uint8_t matched;
    std::uint32_t type;  // kUntouched: not written
};

// An empty list of tasks for rows that do not restrict the task. With bit 0x04 set, an empty list
// admits every task instead of none.
const std::vector<std::u16string> kNoTasks;

// clang-format off
const MatchCase kMatchCases[] = {
    // name                      rule {triggers, mask, recurse, verdict mask, verdict path, tasks}         path                  verdict            task     flags  result                  matched type
    {"object rule",              {0x01, u"C:\\dir\\*.exe", false, u"", u"", {}},                           u"c:/DIR/a.EXE",      nullptr,           u"ods",  1,     vyn::sOk,               1,      1},
    {"object rule, not deep",    {0x01, u"C:\\dir\\*.exe", false, u"", u"", {}},                           u"C:\\dir\\s\\a.exe", nullptr,           u"ods",  1,     vyn::sOk,               0,      kUntouched},
    {"object rule, recursive",   {0x01, u"C:\\dir\\*.exe", true,  u"", u"", {}},                           u"C:\\dir\\s\\a.exe", nullptr,           u"ods",  1,     vyn::sOk,               1,      1},
    {"first kind, flag 1 off",   {0x01, u"C:\\dir\\*.exe", false, u"", u"", {}},                           u"C:\\dir\\a.exe",    nullptr,           u"ods",  2,     vyn::sOk,               0,      kUntouched},
    {"second kind, flags 1",     {0x41, u"C:\\dir\\*.exe", false, u"", u"", {}},                           u"C:\\dir\\a.exe",    nullptr,           u"SW2",  1,     vyn::sOk,               0,      kUntouched},
    {"second kind, flags 3",     {0x41, u"C:\\dir\\*.exe", false, u"", u"", {}},                           u"C:\\dir\\a.exe",    nullptr,           u"SW2",  3,     vyn::sOk,               1,      2},
    {"second kind, flags 2",     {0x41, u"C:\\dir\\*.exe", false, u"", u"", {}},                           u"C:\\dir\\a.exe",    nullptr,           u"SW2",  2,     vyn::sOk,               1,      2},
    {"no test bit",              {0x0c, u"*", true, u"*", u"p", {u"ods"}},                                 u"C:\\a",             u"V",              u"ods",  3,     vyn::sOk,               0,      kUntouched},
    {"empty object mask",        {0x01, u"", true, u"", u"", {}},                                          u"C:\\a",             nullptr,           u"ods",  1,     vyn::sOk,               0,      kUntouched},
    {"verdict rule",             {0x02, u"", true, u"Trojan.*", u"", {}},                                  u"",                  u"TROJAN.Boot.x",  u"ods",  1,     vyn::sOk,               1,      1},
    {"verdict rule, no verdict", {0x02, u"", true, u"*", u"", {}},                                         u"C:\\a",             nullptr,           u"ods",  1,     vyn::sOk,               0,      kUntouched},
    {"verdict rule, other",      {0x02, u"", true, u"Trojan.*", u"", {}},                                  u"",                  u"Worm.Boot.x",    u"ods",  1,     vyn::sOk,               0,      kUntouched},
    {"empty verdict mask",       {0x02, u"", true, u"", u"", {}},                                          u"",                  u"Worm",           u"ods",  1,     vyn::sOk,               0,      kUntouched},
    {"path and verdict",         {0x03, u"*.exe", false, u"Trojan*", u"", {}},                             u"a.exe",             u"Trojan",         u"ods",  1,     vyn::sOk,               1,      1},
    {"path but not verdict",     {0x03, u"*.exe", false, u"Trojan*", u"", {}},                             u"a.exe",             u"Worm",           u"ods",  1,     vyn::sOk,               0,      kUntouched},
    {"verdict but not path",     {0x03, u"*.exe", false, u"Trojan*", u"", {}},                             u"a.dll",             u"Trojan",         u"ods",  1,     vyn::sOk,               0,      kUntouched},
    {"verdict path missing",     {0x09, u"*.exe", false, u"", u"", {}},                                    u"a.exe",             nullptr,           u"ods",  1,     vyn::sOk,               0,      kUntouched},
    {"verdict path given",       {0x09, u"*.exe", false, u"", u"any", {}},                                 u"a.exe",             nullptr,           u"ods",  1,     vyn::sOk,               1,      1},
    {"listed task",              {0x05, u"*.exe", false, u"", u"", {u"SW2", u"ods"}},                      u"a.exe",             nullptr,           u"ods",  1,     vyn::sOk,               1,      1},
    {"task case counts",         {0x05, u"*.exe", false, u"", u"", {u"ods"}},                              u"a.exe",             nullptr,           u"ODS",  1,     vyn::sOk,               0,      kUntouched},
    {"task prefix is not task",  {0x05, u"*.exe", false, u"", u"", {u"ods"}},                              u"a.exe",             nullptr,           u"od",   1,     vyn::sOk,               0,      kUntouched},
    {"empty task list",          {0x05, u"*.exe", false, u"", u"", {}},                                    u"a.exe",             nullptr,           u"any",  1,     vyn::sOk,               1,      1},
    {"list without bit 2",       {0x01, u"*.exe", false, u"", u"", {u"ods"}},                              u"a.exe",             nullptr,           u"SW2",  1,     vyn::sOk,               1,      1},
    {"no path, no verdict",      {0x01, u"*", true, u"", u"", {}},                                         u"",                  nullptr,           u"ods",  1,     vyn::eInvalidArgument,  0,      kUntouched},
    {"empty verdict text",       {0x02, u"", true, u"*", u"", {}},                                         u"",                  u"",               u"ods",  1,     vyn::eInvalidArgument,  0,      kUntouched},
    {"no task",                  {0x01, u"*", true, u"", u"", {}},                                         u"a.exe",             nullptr,           nullptr, 1,     vyn::eInvalidArgument,  0,      kUntouched},
    {"empty task",               {0x01, u"*", true, u"", u"", {}},                                         u"a.exe",             nullptr,           u"",     1,     vyn::eInvalidArgument,  0,      kUntouched},
};
// clang-format on

TEST_F(FileMatcher, SelectsRulesByTheTable) {
    for (const MatchCase& c : kMatchCases) {
        // A new matcher per row keeps the rows independent; the shared tracer merely collects
        // their records.
        file_matcher matcher(&tracer, nullptr);
        ASSERT_EQ(matcher.set_list(MakeRules({c.rule})), vyn::sOk);
        const ExcludeMatchParams query = Query(c.path, c.verdict, c.task);
        // 0x55 is neither answer, so the comparison proves that matched is written in every case,
        // also when the query is refused. The type, by contrast, must stay untouched unless a rule
        // matches.
        std::uint8_t matched = 0x55;
        std::uint32_t type = kUntouched;
        EXPECT_EQ(matcher.is_match(query, c.flags, matched, type), c.result) << c.name;
        EXPECT_EQ(matched, c.matched) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        // Ties the query's own validity check to the matcher's result: they must agree on every
        // row. A valid query has a task that is not empty and at least a path or a verdict that is
        // not empty.
        EXPECT_EQ(query.is_valid(), c.result == vyn::sOk) << c.name;
    }
}

TEST_F(FileMatcher, FirstRuleInListOrderDecides) {
    file_matcher matcher(&tracer, nullptr);
    // Both rules fit the same path and differ only in kind, so the reported type tells which one
    // was chosen.
    matcher.set_list(
        MakeRules({{0x41, u"*.exe", false, u"", u"", {}}, {0x01, u"*.exe", false, u"", u"", {}}}));
    const ExcludeMatchParams query = Query(u"a.exe", nullptr, u"ods");
    std::uint8_t matched = 0;
    std::uint32_t type = 0;
    // With flags 3 both kinds count and the earlier 0x41 rule wins, giving type 2. With flags 1
    // that rule is passed over and the 0x01 rule behind it answers with type 1.
    EXPECT_EQ(matcher.is_match(query, 3, matched, type), vyn::sOk);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(matcher.is_match(query, 1, matched, type), vyn::sOk);
    EXPECT_EQ(type, 1u);
}

// A matcher on which set_list was not called is usable: it answers success and no match. The
// preset 1 shows that matched is cleared.
TEST_F(FileMatcher, NoRulesNoMatch) {
    file_matcher matcher(&tracer, nullptr);
    const ExcludeMatchParams query = Query(u"C:\\a", nullptr, u"ods");
    std::uint8_t matched = 1;
    std::uint32_t type = kUntouched;
    EXPECT_EQ(matcher.is_match(query, 3, matched, type), vyn::sOk);
    EXPECT_EQ(matched, 0);
    EXPECT_EQ(type, kUntouched);
}

TEST_F(FileMatcher, QueryAndMatchAreTraced) {
    file_matcher matcher(&tracer, nullptr);
    matcher.set_list(MakeRules({{0x01, u"*.efi", false, u"", u"", {}}}));
    // set_list writes records of its own, so the position is noted here and everything before it
    // is cut off below.
    const std::size_t before = tracer.records().size();
    std::uint8_t matched = 0;
    std::uint32_t type = 0;
    matcher.is_match(Query(u"/efifs/v/EFI/boot.efi", nullptr, u"ods"), 1, matched, type);
    // This path does not fit *.efi, so the query leaves one record where the matching one before
    // it left two.
    matcher.is_match(Query(u"x.txt", u"Boot.Gen", u"SW2"), 3, matched, type);
    const std::vector<std::string> all = tracer.texts();
    const std::vector<std::string> texts(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // A null verdict is written as empty quotes, and the query record comes before the record of
    // its match.
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "[file_matcher::is_match] Path [/efifs/v/EFI/boot.efi], Verdict '', Task 'ods', Flags 1",
                  "[file_matcher::is_match] matched",
                  "[file_matcher::is_match] Path [x.txt], Verdict 'Boot.Gen', Task 'SW2', Flags 3",
              }));
    for (const auto& record : tracer.records()) {
        EXPECT_EQ(record.level, vyn::kTraceInfo);
    }
}

// Six rules become eight. Of these masks, /efifs/v/EFI and /efifs/v/a?b get a twin; a mask with *,
// a drive path, a mask already ending in a separator and an empty one do not. A question mark
// alone does not prevent the twin.
TEST_F(FileMatcher, SetListAddsTrailingSeparatorTwinsAndTracesEveryRule) {
    file_matcher matcher(&tracer, nullptr);
    matcher.set_list(MakeRules({
        {0x01, u"/efifs/v/EFI", true, u"", u"", {}},
        {0x01, u"/efifs/v/*.efi", true, u"", u"", {}},
        {0x01, u"C:\\dir", true, u"", u"", {}},
        {0x01, u"/efifs/v/a?b", false, u"", u"", {}},
        {0x01, u"/efifs/v/", true, u"", u"", {}},
        {0x45, u"", false, u"Trojan*", u"", {u"ods", u"SW2"}},
    }));
    // A twin stands directly behind its rule, not at the end of the list. That keeps list order
    // meaningful, since the first matching rule decides.
    EXPECT_EQ(Masks(matcher.rules()),
              (std::vector<std::u16string>{u"/efifs/v/EFI", u"/efifs/v/EFI/", u"/efifs/v/*.efi", u"C:\\dir",
                                           u"/efifs/v/a?b", u"/efifs/v/a?b/", u"/efifs/v/", u""}));
    // The twin takes over recurse from its rule; only the mask differs.
    EXPECT_EQ(matcher.rules()[1].object.recurse, true);
    // Twins are traced like given rules, so the log shows the list as it is really used. An empty
    // task list still prints its parentheses.
    EXPECT_EQ(tracer.texts(),
              (std::vector<std::string>{
                  "[file_matcher::set_list]",
                  "Add item [/efifs/v/EFI], Recurse: Yes, Triggers: 1, Verdict '', Tasks ( )",
                  "Add item [/efifs/v/EFI/], Recurse: Yes, Triggers: 1, Verdict '', Tasks ( )",
                  "Add item [/efifs/v/*.efi], Recurse: Yes, Triggers: 1, Verdict '', Tasks ( )",
                  "Add item [C:\\dir], Recurse: Yes, Triggers: 1, Verdict '', Tasks ( )",
                  "Add item [/efifs/v/a?b], Recurse: No, Triggers: 1, Verdict '', Tasks ( )",
                  "Add item [/efifs/v/a?b/], Recurse: No, Triggers: 1, Verdict '', Tasks ( )",
                  "Add item [/efifs/v/], Recurse: Yes, Triggers: 1, Verdict '', Tasks ( )",
                  "Add item [], Recurse: No, Triggers: 45, Verdict 'Trojan*', Tasks ( ods SW2 )",
              }));
}

// Hexadecimal digits above 9 go out in lower case, and no "0x" comes before them.
TEST_F(FileMatcher, TriggersAreTracedInLowerCaseHexWithoutPrefix) {
    file_matcher matcher(&tracer, nullptr);
    // The second rule covers a value below 0x10: 0x0c goes out as the single digit c, without a
    // leading zero.
    matcher.set_list(MakeRules({{0x4b, u"", false, u"W*", u"p", {}}, {0x0c, u"C:\\", true, u"", u"", {}}}));
    EXPECT_EQ(tracer.texts(), (std::vector<std::string>{
                                  "[file_matcher::set_list]",
                                  "Add item [], Recurse: No, Triggers: 4b, Verdict 'W*', Tasks ( )",
                                  "Add item [C:\\], Recurse: Yes, Triggers: c, Verdict '', Tasks ( )",
                              }));
}

// An invalid query is refused before anything is traced.
TEST_F(FileMatcher, InvalidQueriesWriteNoRecord) {
    file_matcher matcher(&tracer, nullptr);
    matcher.set_list(MakeRules({{0x03, u"*", true, u"*", u"", {}}}));
    // Requests are counted here, not finished records, so even a record that was begun and then
    // dropped would be noticed.
    const std::size_t started = tracer.requests().size();
    // The three ways to be invalid: neither path nor verdict, no task, and an empty task. The rule
    // would match the latter two if the query were let through.
    const ExcludeMatchParams queries[] = {Query(u"", u"", u"ods"), Query(u"a", u"V", nullptr),
                                          Query(u"a", u"V", u"")};
    for (const ExcludeMatchParams& query : queries) {
        std::uint8_t matched = 1;
        std::uint32_t type = kUntouched;
        EXPECT_EQ(matcher.is_match(query, 3, matched, type), vyn::eInvalidArgument);
    }
    EXPECT_EQ(tracer.requests().size(), started) << "no record was even started";
}

TEST_F(FileMatcher, TwinCoversWhatLiesInsideTheDirectory) {
    file_matcher matcher(&tracer, nullptr);
    // The mask names a directory without a trailing separator. Its twin /efifs/v/EFI/ with
    // recursion reaches bootx64.efi, which lies one directory further down in BOOT.
    matcher.set_list(MakeRules({{0x01, u"/efifs/v/EFI", true, u"", u"", {}}}));
    const ExcludeMatchParams query = Query(u"/efifs/v/EFI/BOOT/bootx64.efi", nullptr, u"ods");
    std::uint8_t matched = 0;
    std::uint32_t type = 0;
    EXPECT_EQ(matcher.is_match(query, 1, matched, type), vyn::sOk);
    EXPECT_EQ(matched, 1);
}

// The list is sized once for the rules and their twins: one block, no room
// left unused, whatever share of the rules gets a twin.
TEST_F(FileMatcher, RuleListIsReservedForTheRulesAndTheirTwins) {
    // The first list has five rules of which a and b get twins, seven entries in all. In the
    // second every rule gets one, so three become six. A reservation by the number of rules alone
    // would be too small in both.
    const std::vector<std::vector<RuleRow>> lists = {
        {{0x01, u"/efifs/v/a", true, u"", u"", {}}, {0x01, u"*.efi", true, u"", u"", {}},
         {0x01, u"/efifs/v/b", true, u"", u"", {}}, {0x01, u"C:\\dir", true, u"", u"", {}},
         {0x01, u"/efifs/v/*", true, u"", u"", {}}},
        {{0x01, u"/a", true, u"", u"", {}}, {0x01, u"/b", true, u"", u"", {}}, {0x01, u"/c", true, u"", u"", {}}},
    };
    for (const std::vector<RuleRow>& rows : lists) {
        file_matcher matcher(&tracer, &allocator);
        // Built without the counted allocator, so making the input adds nothing to the calls
        // measured below.
        const Rules rules = MakeRules(rows);
        const std::size_t callsBefore = allocator.alloc_calls();
        ASSERT_EQ(matcher.set_list(rules), vyn::sOk);
        // Equal capacity and size mean that the number of twins was known before the list was
        // allocated, with neither growth nor spare room.
        EXPECT_EQ(matcher.rules().capacity(), matcher.rules().size()) << rows.size() << " rules";
        // One block for the list, one for each copied mask that does not fit
        // the string's inline room (none here) and the task lists (empty).
        EXPECT_EQ(allocator.alloc_calls() - callsBefore, 1u) << rows.size() << " rules";
    }
}

TEST_F(FileMatcher, SetListReplacesTheWholeList) {
    file_matcher matcher(&tracer, nullptr);
    matcher.set_list(MakeRules({{0x01, u"a", true, u"", u"", {}}, {0x01, u"b", true, u"", u"", {}}}));
    // The former rules are dropped, not extended: only c remains.
    matcher.set_list(MakeRules({{0x01, u"c", true, u"", u"", {}}}));
    EXPECT_EQ(Masks(matcher.rules()), (std::vector<std::u16string>{u"c"}));
    // An empty list is a valid argument and is the way to remove all exclusions.
    matcher.set_list(Rules());
    EXPECT_TRUE(matcher.rules().empty());
}

// A list that cannot be copied whole must not cost the host the exclusions it
// had set before.
TEST_F(FileMatcher, FailedSetListKeepsTheOldRules) {
    file_matcher matcher(&tracer, &allocator);
    // This mask is short enough to need no block, so the matcher's allocator holds just the list's
    // own block. The final count of 1 depends on that.
    matcher.set_list(MakeRules({{0x01, u"C:\\old\\*", true, u"", u"", {}}}));
    doubles::CountingAllocator ruleMemory;
    // Both masks are too long for inline storage, so copying each takes a block from ruleMemory.
    // The failure is armed only after the list is built, otherwise building it would use up the
    // count.
    const Rules next = MakeRules({{0x01, u"C:\\a fairly long first mask\\*", true, u"", u"", {}},
                                  {0x01, u"C:\\a fairly long second mask\\*", true, u"", u"", {}}},
                                 &ruleMemory);
    ruleMemory.FailNthAllocation(2);  // the second rule's mask copy
    // At this level the exception passes through to the caller; it is the service above that turns
    // it into a result code.
    EXPECT_THROW(matcher.set_list(next), std::bad_alloc);
    // The new list must be completed apart from the current one and put in place last, or this
    // would show a partial list.
    EXPECT_EQ(Masks(matcher.rules()), (std::vector<std::u16string>{u"C:\\old\\*"}));
    EXPECT_EQ(allocator.outstanding_blocks(), 1u) << "the half-built list is released";
}

TEST_F(FileMatcher, GetListReplacesTheOutListWithCopies) {
    file_matcher matcher(&tracer, &allocator);
    matcher.set_list(MakeRules({{0x01, u"/efifs/v/EFI", true, u"", u"", {u"ods"}}}));
    doubles::CountingAllocator outMemory;
    // The list starts with its own allocator, room for four and one stale rule, so the test sees
    // whether contents, block and allocator are all replaced.
    Rules out(&outMemory, 4);
    out.push_back(MakeRule({0x02, u"", true, u"stale", u"", {}}));
    EXPECT_EQ(matcher.get_list(out), vyn::sOk);
    // The twin is included, so the caller gets the stored list and not the one passed to set_list.
    EXPECT_EQ(Masks(out), (std::vector<std::u16string>{u"/efifs/v/EFI", u"/efifs/v/EFI/"}));
    EXPECT_TRUE(out[1].task_list[0] == u"ods");
    // From here on the caller's list uses the matcher's allocator, which therefore has to outlive
    // that list and not just the matcher.
    EXPECT_EQ(out.allocator(), &allocator);
    // The old block went back to the allocator it came from, and the reference on that allocator
    // was dropped as well.
    EXPECT_EQ(outMemory.outstanding_blocks(), 0u);
    EXPECT_EQ(outMemory.references(), 0u);
}

}  // namespace

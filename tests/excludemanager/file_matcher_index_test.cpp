// The indexed lookup against the plain walk of the whole list: generated rule
// sets and paths, and the answers, match types and trace records compared on
// every query.

#include "antimalware/ravel/excludemanager/src/file_matcher.h"
#include "antimalware/ravel/excludemanager/src/path_mask_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/doubles/recording_tracer.h"
#include "tests/excludemanager/generated_paths.h"
#include "tests/excludemanager/linear_file_matcher.h"
#include "uefi_runtime/rt_ctype.h"
#include "vyn/rtl/path_compare.h"

namespace {

using exclude::detect_item_t;
using exclude::ExcludeMatchParams;
using exclude::file_matcher;
using exclude::path_mask_index;
using Rules = vyn::vector_t<detect_item_t>;

std::string Narrow(const std::u16string& text) {
    std::string narrow;
    for (const char16_t c : text) {
        narrow += c < 0x80 ? static_cast<char>(c) : '#';
    }
    return narrow;
}

vyn::wstring_t Wide(const std::u16string& text) {
    return vyn::wstring_t(text.data(), text.size());
}

// The file matcher's own fields around the shared masks and paths.
class Generator : public generated::PathGenerator {
public:
    using PathGenerator::PathGenerator;

    detect_item_t Rule() {
        static const std::uint32_t kTriggers[] = {0x01, 0x01, 0x01, 0x03, 0x05, 0x41, 0x43, 0x02,
                                                  0x09, 0x0d, 0x0c, 0x00, 0x45, 0x42};
        detect_item_t rule;
        rule.triggers = kTriggers[Below(sizeof kTriggers / sizeof kTriggers[0])];
        rule.object.mask = Wide(Below(20) == 0 ? u"" : Mask());
        rule.object.recurse = Below(2) == 0;
        static const char16_t* const kVerdictMasks[] = {u"", u"Trojan*", u"*", u"HEUR:*", u"Worm.Boot.x",
                                                        u"*.x", u"worm.*"};
        rule.verdict_mask = Wide(Pick(kVerdictMasks));
        rule.verdict_path = Wide(Below(4) == 0 ? u"" : u"p");
        for (int i = Below(3); i > 0; --i) {
            rule.task_list.push_back(Wide(Below(2) == 0 ? u"ods" : u"SW2"));
        }
        return rule;
    }

    const char16_t* Verdict() {
        static const char16_t* const kVerdicts[] = {nullptr, u"", u"Trojan.Boot.x", u"HEUR:Worm", u"worm.boot.x",
                                                    u"Worm.Boot.x"};
        return Pick(kVerdicts);
    }

    const char16_t* Task() {
        static const char16_t* const kTasks[] = {u"ods", u"ods", u"SW2", u"ODS", u""};
        return Pick(kTasks);
    }

    std::uint32_t Flags() { return 1 + Below(3); }
};

std::string Describe(const ExcludeMatchParams& query, std::uint32_t flags) {
    std::string text = "path [" + Narrow(std::u16string(query.path.data(), query.path.size())) + "]";
    text += query.verdict == nullptr ? " verdict null" : " verdict '" + Narrow(query.verdict) + "'";
    text += " task '" + Narrow(query.task) + "' flags " + std::to_string(flags);
    return text;
}

std::string DescribeRules(const Rules& rules) {
    std::string text;
    for (const detect_item_t& rule : rules) {
        text += "  " + std::to_string(rule.triggers) + " [" +
                Narrow(std::u16string(rule.object.mask.data(), rule.object.mask.size())) + "] " +
                (rule.object.recurse ? "recurse" : "flat") + "\n";
    }
    return text;
}

// Every query of every generated set: the same result, match, type (or the
// type left as it was) and trace records as the walk of the whole list.
TEST(FileMatcherIndex, AnswersAsTheWalkOfTheWholeListOnGeneratedRulesAndPaths) {
    Generator generate(20261230);
    std::size_t matches = 0;
    std::size_t queries = 0;
    for (int set = 0; set < 120; ++set) {
        doubles::RecordingTracer tracer;
        file_matcher matcher(&tracer, nullptr);
        Rules rules;
        for (int i = 1 + generate.Below(set % 3 == 0 ? 8 : 80); i > 0; --i) {
            rules.push_back(generate.Rule());
        }
        ASSERT_EQ(matcher.set_list(rules), vyn::sOk);
        for (int q = 0; q < 250; ++q) {
            ExcludeMatchParams query;
            query.path = Wide(generate.Path());
            query.verdict = generate.Verdict();
            query.task = generate.Task();
            const std::uint32_t flags = generate.Flags();
            const reference::Answer expected = reference::LinearMatch(matcher.rules(), query, flags);
            const std::size_t tracesBefore = tracer.texts().size();
            std::uint8_t matched = 0xcc;
            std::uint32_t type = 0;
            const vyn::result_t result = matcher.is_match(query, flags, matched, type);
            ++queries;
            matches += expected.matched;
            ASSERT_EQ(result, expected.result) << Describe(query, flags) << "\n" << DescribeRules(matcher.rules());
            ASSERT_EQ(matched, expected.matched) << Describe(query, flags) << "\n" << DescribeRules(matcher.rules());
            ASSERT_EQ(type, expected.type) << Describe(query, flags) << "\n" << DescribeRules(matcher.rules());
            const std::vector<std::string> texts = tracer.texts();
            const std::size_t written = texts.size() - tracesBefore;
            if (expected.result != vyn::sOk) {
                ASSERT_EQ(written, 0u) << Describe(query, flags);
            } else {
                ASSERT_EQ(written, expected.matched ? 2u : 1u) << Describe(query, flags);
                if (expected.matched) {
                    ASSERT_EQ(texts.back(), "[file_matcher::is_match] matched");
                }
            }
        }
    }
    // The corpus is worth something only when both answers are common.
    EXPECT_GT(matches, queries / 10);
    EXPECT_LT(matches, queries * 9 / 10);
}

// The index alone, over masks as the trusted applications hold them (every
// entry a mask, no recursion) and with recursion: the lowest matching
// position, on every path, as PathCompare over the list gives it.
TEST(FileMatcherIndex, ProposesEveryMaskThatMatchesAPath) {
    Generator generate(7);
    for (int set = 0; set < 150; ++set) {
        std::vector<vyn::wstring_t> masks;
        std::vector<std::uint32_t> flags;
        for (int i = 1 + generate.Below(60); i > 0; --i) {
            masks.push_back(Wide(generate.Mask()));
            flags.push_back(static_cast<std::uint32_t>(generate.Below(2)));
        }
        std::vector<path_mask_index::entry> entries(masks.size());
        for (std::size_t i = 0; i < masks.size(); ++i) {
            entries[i].mask = &masks[i];
        }
        path_mask_index index;
        index.build(entries.data(), entries.size());
        for (int q = 0; q < 200; ++q) {
            const vyn::wstring_t path = Wide(generate.Path());
            std::uint32_t linear = path_mask_index::kNoMatch;
            for (std::uint32_t i = 0; i < masks.size() && linear == path_mask_index::kNoMatch; ++i) {
                linear = vyn::PathCompare(path, masks[i], flags[i]) ? i : linear;
            }
            const std::uint32_t indexed = index.first_match(path.data(), path.size(), [&](std::uint32_t i) {
                return vyn::PathCompare(path, masks[i], flags[i]);
            });
            ASSERT_EQ(indexed, linear) << Narrow(std::u16string(path.data(), path.size()));
        }
    }
}

// The keys rest on the folding: every unit that PathCompare takes as
// equivalent to another folds to the same unit, and no unit folds onto the
// units that split a text into its pieces ("\", "/", ".", ":", "*", "?").
TEST(FileMatcherIndex, FoldingKeepsEquivalentUnitsTogetherAndTheSplittingUnitsApart) {
    const std::u16string splitting = u"\\/.:*?";
    for (std::uint32_t c = 0; c <= 0xffff; ++c) {
        const vyn::wchar unit = static_cast<vyn::wchar>(c);
        const vyn::wchar upper = static_cast<vyn::wchar>(RT_C(towupper)(unit));
        ASSERT_EQ(vyn::PathFoldUnit(upper), vyn::PathFoldUnit(unit)) << std::hex << c;
        ASSERT_EQ(vyn::PathFoldUnit(unit), vyn::PathFoldOtherUnit(unit)) << std::hex << c;
        if (splitting.find(unit) == std::u16string::npos) {
            ASSERT_EQ(splitting.find(upper), std::u16string::npos) << std::hex << c;
        } else {
            ASSERT_EQ(upper, unit) << std::hex << c;
        }
    }
    EXPECT_EQ(vyn::PathFoldUnit(u'\\'), vyn::PathFoldUnit(u'/'));
}

// Entries that no key can place (the residue), entries that test no path and
// entries left out as never matching, mixed with keyed ones: the lowest
// confirmed position still decides. The confirmation is PathCompare with
// recursion; an entry that tests no path ("-") or is left out ("!") always
// confirms, so only its position decides.
TEST(FileMatcherIndex, ResidueAndKeyedEntriesAnswerInListOrder) {
    constexpr std::uint32_t kNone = path_mask_index::kNoMatch;
    struct Row {
        const char* name;
        std::vector<std::u16string> masks;
        std::u16string path;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"residue before keyed", {u"*", u"/efi/app.efi"}, u"/efi/app.efi", 0},
        {"keyed before residue", {u"/efi/app.efi", u"*"}, u"/efi/app.efi", 0},
        {"residue decides", {u"/x/app.efi", u"*"}, u"/efi/app.efi", 1},
        {"keyed before no-path", {u"/efi/*.efi", u"-"}, u"/efi/app.efi", 0},
        {"no-path decides", {u"/x/*.efi", u"-"}, u"/efi/app.efi", 1},
        {"left out", {u"!", u"*.efi"}, u"/efi/app.efi", 1},
        {"extension before directory", {u"/boot/*", u"*.EFI", u"efi/"}, u"/EFI/app.efi", 1},
        {"directory of a twin", {u"/efifs/v/EFI/", u"/efifs/v/EFI"}, u"/efifs/v/EFI/BOOT/x", 0},
        {"name without its dot", {u"/x/readme."}, u"/x/readme", 0},
        {"wildcard in an absolute directory", {u"C:\\a*\\x.txt"}, u"C:\\ab\\c\\x.txt", 0},
        {"empty path", {u"*", u"-"}, u"", 1},
        {"no entries", {}, u"/a", kNone},
    };
    for (const Row& row : rows) {
        std::vector<vyn::wstring_t> masks;
        for (const std::u16string& mask : row.masks) {
            masks.push_back(Wide(mask));
        }
        std::vector<path_mask_index::entry> entries(masks.size());
        for (std::size_t i = 0; i < masks.size(); ++i) {
            entries[i].mask = row.masks[i] == u"-" ? nullptr : &masks[i];
            entries[i].can_match = row.masks[i] != u"!";
        }
        path_mask_index index;
        index.build(entries.data(), entries.size());
        const vyn::wstring_t path = Wide(row.path);
        const std::uint32_t found = index.first_match(path.data(), path.size(), [&](std::uint32_t i) {
            return entries[i].mask == nullptr || !entries[i].can_match || vyn::PathCompare(path, masks[i], 1);
        });
        EXPECT_EQ(found, row.expected) << row.name;
    }
}

}  // namespace

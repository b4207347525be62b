/*
 * Walks the rules from the front, drops each rule at the first test it fails, and returns at the
 * first one that passes them all, so rule order decides which kind is reported. Nothing is kept
 * between calls. A walk that finds no rule still answers sOk, with matched and type left at 0.
 */
#pragma once
// The file matcher's answer by a plain walk of its whole rule list in order,
// as the rule test reads literally. Tests and benchmarks hold the indexed
// lookup against it.

#include <algorithm>
#include <cstdint>

#include "antimalware/ravel/excludemanager/src/file_matcher.h"
#include "vyn/rtl/path_compare.h"

namespace reference {

struct Answer {
    vyn::result_t result = vyn::sOk;
    std::uint8_t matched = 0;
    // 0 when no type is written.
    std::uint32_t type = 0;
};

inline bool Has(std::uint32_t word, std::uint32_t bit) {
    return (word & bit) != 0;
}

inline Answer LinearMatch(const vyn::vector_t<exclude::detect_item_t>& rules,
                          const exclude::ExcludeMatchParams& query, std::uint32_t flags) {
    namespace triggers = exclude::triggers;
    Answer answer;
    const vyn::wstring_t verdict(query.verdict);
    // Either a path or a verdict is enough for a query, but a task is needed in both cases.
    if ((query.path.empty() && verdict.empty()) || query.task == nullptr || query.task[0] == 0) {
        answer.result = vyn::eInvalidArgument;
        return answer;
    }
    for (const exclude::detect_item_t& rule : rules) {
        const std::uint32_t t = rule.triggers;
        const bool second = Has(t, triggers::kSecondKind);
        // A rule with neither the object nor the verdict bit must go here, because the later tests
        // are all conditional and would let it match everything.
        if (!Has(flags, second ? exclude::kMatchSecondKind : exclude::kMatchFirstKind) ||
            !Has(t, triggers::kObjectMask | triggers::kVerdictMask)) {
            continue;
        }
        if ((Has(t, triggers::kObjectMask) && rule.object.mask.empty()) ||
            (Has(t, triggers::kVerdictMask) && rule.verdict_mask.empty()) ||
            (Has(t, triggers::kVerdictPath) && rule.verdict_path.empty())) {
            continue;
        }
        // An empty task list restricts nothing, even with its bit set.
        if (Has(t, triggers::kTaskList) && !rule.task_list.empty() &&
            std::none_of(rule.task_list.begin(), rule.task_list.end(),
                         [&](const vyn::wstring_t& task) { return task == query.task; })) {
            continue;
        }
        if (Has(t, triggers::kObjectMask) &&
            !vyn::PathCompare(query.path, rule.object.mask, rule.object.recurse ? vyn::kPathCompareRecurse : 0)) {
            continue;
        }
        if (Has(t, triggers::kVerdictMask) && (verdict.empty() || !vyn::PathCompare(verdict, rule.verdict_mask, 0))) {
            continue;
        }
        answer.matched = 1;
        answer.type = second ? exclude::kMatchTypeSecondKind : exclude::kMatchTypeFirstKind;
        return answer;
    }
    return answer;
}

}  // namespace reference

// The file matcher's rule lists followed by queries: a list of rules made of
// fuzzed masks, verdict masks and task lists, set (sometimes with the
// allocator failing part-way), read back, then asked about fuzzed queries.
// Besides running clean: a failed set keeps the old list, a list read back
// is the list set, and every block and reference goes back.

#include "antimalware/ravel/excludemanager/src/file_matcher.h"

#include <new>
#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/recording_tracer.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_services.h"

namespace {

using exclude::detect_item_t;

// The strings are built on the caller's allocator, so the balance check at the end covers them
// too. In about half the rules verdict_path keeps its default value.
detect_item_t Rule(FuzzedDataProvider& input, vyn::IAllocator* allocator) {
    detect_item_t rule;
    rule.triggers = input.ConsumeIntegral<std::uint8_t>();
    rule.scope = input.ConsumeIntegral<std::uint8_t>();
    rule.object.mask = fuzz::Wide(fuzz::PathText(input, 48), allocator);
    rule.object.recurse = input.ConsumeBool();
    rule.verdict_mask = fuzz::Wide(fuzz::PathText(input, 16), allocator);
    if (input.ConsumeBool()) {
        rule.verdict_path = fuzz::Wide(fuzz::PathText(input, 8), allocator);
    }
    const std::size_t tasks = input.ConsumeIntegralInRange<std::size_t>(0, 3);
    for (std::size_t i = 0; i < tasks; ++i) {
        rule.task_list.push_back(fuzz::Wide(fuzz::PathText(input, 6), allocator));
    }
    rule.detect_type = input.ConsumeIntegral<std::uint8_t>();
    rule.detect_danger = input.ConsumeIntegral<std::uint8_t>();
    return rule;
}

// Compares each field that Rule fills in. The task list sizes are compared before the loop, so
// indexing b by a's size stays in range, and the same tasks in another order count as a different
// rule.
bool SameRule(const detect_item_t& a, const detect_item_t& b) {
    if (a.triggers != b.triggers || a.scope != b.scope || !(a.object.mask == b.object.mask) ||
        a.object.recurse != b.object.recurse || !(a.verdict_mask == b.verdict_mask) ||
        !(a.verdict_path == b.verdict_path) || a.task_list.size() != b.task_list.size() ||
        a.detect_type != b.detect_type || a.detect_danger != b.detect_danger) {
        return false;
    }
    for (std::size_t i = 0; i < a.task_list.size(); ++i) {
        if (!(a.task_list[i] == b.task_list[i])) {
            return false;
        }
    }
    return true;
}

// The matcher is local to this function, so its destructor has run and its blocks and tracer
// reference can be counted once Run returns.
void Run(FuzzedDataProvider& input, doubles::CountingAllocator& allocator, doubles::RecordingTracer& tracer) {
    exclude::file_matcher matcher(&tracer, &allocator);
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: {
                vyn::vector_t<detect_item_t> rules(&allocator);
                const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 6);
                for (std::size_t i = 0; i < count; ++i) {
                    // The rules are complete before a failure is armed, so the failing allocation
                    // falls inside set_list and not in this setup.
                    rules.push_back(Rule(input, &allocator));
                }
                const std::size_t before = matcher.rules().size();
                // 0 means no failure is armed. Otherwise the number picks which allocation fails:
                // 3 arms the third one.
                const std::size_t failAt = input.ConsumeIntegralInRange<std::size_t>(0, 40);
                if (failAt != 0) {
                    allocator.FailNthAllocation(failAt);
                }
                // Starting from a failure code means that a thrown bad_alloc, which skips the
                // assignment, ends in the same branch as a returned error.
                vyn::result_t set = vyn::eOutOfMemory;
                try {
                    set = matcher.set_list(rules);
                } catch (const std::bad_alloc&) {
                    // The service's catch dispatch answers this one.
                }
                // A short list may need fewer allocations than failAt, and a failure left armed
                // would then strike a later step that doesn't expect it.
                allocator.StopFailing();
                if (VYN_SUCCEEDED(set)) {
                    // Every rule in its order; a mask may bring a directory
                    // twin right after it.
                    std::size_t next = 0;
                    // Walks the kept list once and moves next on only at a match. With rules A, B
                    // and a kept list A, A's twin, B, next goes 1, 1, 2 and equals the rule count.
                    // A lost or reordered rule would leave it short.
                    for (const detect_item_t& kept : matcher.rules()) {
                        if (next < rules.size() && SameRule(kept, rules[next])) {
                            ++next;
                        }
                    }
                    FUZZ_CHECK(next == rules.size());
                    // At most one twin per rule gives this bound. For an empty list it is 0, so
                    // setting no rules must also clear the old ones.
                    FUZZ_CHECK(matcher.rules().size() <= 2 * rules.size());
                } else {
                    FUZZ_CHECK(matcher.rules().size() == before);
                }
                break;
            }
            case 1: {
                vyn::vector_t<detect_item_t> out(&allocator);
                // The size comparison comes before the loop because one index is used for both
                // lists. A get_list that fails is accepted without further checks.
                if (VYN_SUCCEEDED(matcher.get_list(out)) && out.size() == matcher.rules().size()) {
                    for (std::size_t i = 0; i < out.size(); ++i) {
                        FUZZ_CHECK(SameRule(out[i], matcher.rules()[i]));
                    }
                }
                break;
            }
            default: {
                exclude::ExcludeMatchParams query;
                query.path = fuzz::Wide(fuzz::PathText(input, 64));
                // Both texts are locals because the query holds bare pointers into them, which
                // must last until is_match returns. They are drawn even when null is passed
                // instead.
                const std::u16string verdict = fuzz::PathText(input, 16);
                const std::u16string task = fuzz::PathText(input, 6);
                query.verdict = input.ConsumeBool() ? verdict.c_str() : nullptr;
                query.task = input.ConsumeBool() ? task.c_str() : nullptr;
                const std::uint32_t flags = input.ConsumeIntegralInRange<std::uint32_t>(0, 3);
                // 0xcc (204) is neither 0 nor 1, so a successful answer that never wrote matched
                // fails the check below.
                std::uint8_t matched = 0xcc;
                std::uint32_t type = 0xcccccccc;
                const vyn::result_t answer = matcher.is_match(query, flags, matched, type);
                FUZZ_CHECK(answer == vyn::sOk || answer == vyn::eInvalidArgument);
                FUZZ_CHECK(answer == vyn::eInvalidArgument || matched == 0 || matched == 1);
                // A refusal is accepted only for a query that is_valid() also rejects, so a valid
                // query has to be answered with sOk.
                FUZZ_CHECK(answer == vyn::sOk || !query.is_valid());
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The allocator and the tracer are declared here, outside Run, because the matcher keeps using
    // them until it is destroyed and they are inspected after that.
    doubles::CountingAllocator allocator;
    doubles::RecordingTracer tracer;
    Run(input, allocator, tracer);
    fuzz::CheckBalanced(allocator);
    FUZZ_CHECK(tracer.references() == 0);
    return 0;
}

// File-matcher lookups with 10, 1,000 and 10,000 rules of the shapes a host
// policy holds, one query in a hundred excluded: through the index, and by the
// plain walk of the whole list that the tests keep as the reference.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "antimalware/ravel/excludemanager/src/file_matcher.h"
#include "benchmarks/bench_text.h"
#include "tests/doubles/recording_tracer.h"
#include "tests/excludemanager/linear_file_matcher.h"
#include "vyn/rtl/error_handling/trace.h"

namespace {

using exclude::detect_item_t;
using exclude::ExcludeMatchParams;

using bench::Number;
using bench::Wide;

detect_item_t Rule(std::uint32_t triggers, const std::string& mask, bool recurse) {
    detect_item_t rule;
    rule.triggers = triggers;
    rule.object.mask = Wide(mask);
    rule.object.recurse = recurse;
    return rule;
}

// A policy of count rules: eight shapes in turn (absolute and relative masks,
// "/" twins, wildcard names, verdict masks, task lists, the second kind), and
// two rules that no key can place, whatever the count.
vyn::vector_t<detect_item_t> Policy(int count) {
    vyn::vector_t<detect_item_t> rules;
    rules.push_back(Rule(0x01, "~*", false));
    detect_item_t verdictOnly = Rule(0x02, "", true);
    verdictOnly.verdict_mask = Wide("HEUR:Trojan.Boot.*");
    rules.push_back(verdictOnly);
    for (int i = 0; i < count - 2; ++i) {
        switch (i % 8) {
            case 0:
                rules.push_back(Rule(0x01, Number("C:\\Program Files\\Vendor%d\\*", i), true));
                break;
            case 1:
                rules.push_back(Rule(0x01, Number("/efifs/v/EFI/Vendor%d/app.efi", i), false));
                break;
            case 2:
                rules.push_back(Rule(0x01, Number("/efifs/v/tools%d", i), true));
                break;
            case 3:
                rules.push_back(Rule(0x01, Number("C:\\Data\\Logs%d\\*.log", i), false));
                break;
            case 4: {
                detect_item_t rule = Rule(0x03, Number("/efifs/v/quarantine%d/*", i), true);
                rule.verdict_mask = Wide(Number("Trojan.Boot.V%d*", i));
                rules.push_back(rule);
                break;
            }
            case 5: {
                detect_item_t rule = Rule(0x05, Number("cache%d\\*.tmp", i), true);
                rule.task_list.push_back(Wide("ods"));
                rule.task_list.push_back(Wide("SW2"));
                rules.push_back(rule);
                break;
            }
            case 6:
                rules.push_back(Rule(0x01, Number("driver%d.sys", i), false));
                break;
            default:
                rules.push_back(Rule(0x41, Number("/efifs/v/pup%d/*.efi", i), true));
                break;
        }
    }
    return rules;
}

// A hundred queries: the first is covered by rule 2 (Vendor0), the others by
// nothing, and they look like what a scan meets on a boot volume.
std::vector<vyn::wstring_t> Paths() {
    std::vector<vyn::wstring_t> paths;
    paths.push_back(Wide("C:\\Program Files\\Vendor0\\bin\\tool.exe"));
    for (int j = 1; j < 100; ++j) {
        switch (j % 5) {
            case 0:
                paths.push_back(Wide(Number("/efifs/v/EFI/Boot/boot%d.efi", j)));
                break;
            case 1:
                paths.push_back(Wide(Number("C:\\System\\Drivers\\d%d.sys", j)));
                break;
            case 2:
                paths.push_back(Wide(Number("/efifs/v/EFI/Vendor%d/app.efi", 1000000 + j)));
                break;
            case 3:
                paths.push_back(Wide(Number("C:\\Users\\user\\AppData\\Local\\Temp\\f%d.tmp", j)));
                break;
            default:
                paths.push_back(Wide(Number("/efifs/v/EFI/Vendor/Boot/x%d/loader.efi", j)));
                break;
        }
    }
    return paths;
}

struct Fixture {
    explicit Fixture(int count) : matcher(&tracer, nullptr), rules(Policy(count)), paths(Paths()) {
        tracer.StopKeepingRequests();
        tracer.RefuseLevel(vyn::kTraceInfo);
        matcher.set_list(rules);
        // The policy must give what the figures say: one hit in a hundred,
        // the same through the index as by the walk.
        int hits = 0;
        for (const vyn::wstring_t& path : paths) {
            const ExcludeMatchParams query = Query(path);
            std::uint8_t matched = 0;
            std::uint32_t type = 0;
            matcher.is_match(query, 1, matched, type);
            const reference::Answer walked = reference::LinearMatch(matcher.rules(), query, 1);
            if (walked.matched != matched) {
                std::fprintf(stderr, "index and walk disagree\n");
                std::abort();
            }
            hits += matched;
        }
        if (hits != 1) {
            std::fprintf(stderr, "the policy of %d rules covers %d of the 100 paths\n", count, hits);
            std::abort();
        }
    }

    static ExcludeMatchParams Query(const vyn::wstring_t& path) {
        ExcludeMatchParams query;
        query.path = path;
        query.task = u"ods";
        return query;
    }

    doubles::RecordingTracer tracer;
    exclude::file_matcher matcher;
    vyn::vector_t<detect_item_t> rules;
    std::vector<vyn::wstring_t> paths;
};

// One lookup an iteration, the hundred queries in turn.
template <class Lookup>
void Lookups(benchmark::State& state, Lookup lookup) {
    Fixture fixture(static_cast<int>(state.range(0)));
    std::vector<ExcludeMatchParams> queries;
    for (const vyn::wstring_t& path : fixture.paths) {
        queries.push_back(Fixture::Query(path));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(fixture, queries[next]));
        next = next + 1 == queries.size() ? 0 : next + 1;
    }
}

void FileMatcherIndexed(benchmark::State& state) {
    Lookups(state, [](Fixture& fixture, const ExcludeMatchParams& query) {
        std::uint8_t matched = 0;
        std::uint32_t type = 0;
        fixture.matcher.is_match(query, 1, matched, type);
        return matched;
    });
}

void FileMatcherLinear(benchmark::State& state) {
    Lookups(state, [](Fixture& fixture, const ExcludeMatchParams& query) {
        return reference::LinearMatch(fixture.matcher.rules(), query, 1).matched;
    });
}

void FileMatcherSetList(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        fixture.matcher.set_list(fixture.rules);
    }
}

}  // namespace

BENCHMARK(FileMatcherIndexed)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(FileMatcherLinear)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(FileMatcherSetList)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Trusted applications: SetRules with 1,000 and 10,000 records, and lookups
// by path against those rules, one query in a hundred trusted; beside them the
// merge and the lookup by the walks that the tests keep as the reference.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "antimalware/ravel/portico_boot/source/module_exports.h"
#include "benchmarks/bench_text.h"
#include "ravel/exclude/trusted_apps.h"
#include "tests/doubles/event_log.h"
#include "tests/doubles/host_doubles.h"
#include "tests/doubles/host_services.h"
#include "tests/excludemanager/walked_trusted_rules.h"
#include "vyn/rtl/objptr.h"

namespace {

using exclude::ITrustedAppsRules;
using exclude::TrustedAppRecord;

using bench::Number;
using bench::Wide;

// Applications by their image path, one in ten a mask over a tools
// directory, one in five with traffic entries, one in twenty a second
// record for an application already listed, in another letter case.
vyn::vector_t<TrustedAppRecord> Records(int count) {
    vyn::vector_t<TrustedAppRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TrustedAppRecord record;
        // The order of the tests matters little, as the remainders exclude each other. Record 9 is
        // a mask and record 10 repeats record 8 in capitals; i - 2 then ends in 8, so the record
        // repeated is an ordinary one that is already in the list. A thousand records hold 100
        // masks and 50 repeats.
        if (i % 10 == 9) {
            record.path = Wide(Number("/efifs/v/tools%d/*", i));
            record.triggers = 0x01;
        } else if (i % 20 == 10) {
            record.path = Wide(Number("/EFIFS/V/EFI/APP%d/APP.EFI", i - 2));
            record.triggers = 0x10;
        } else {
            record.path = Wide(Number("/efifs/v/EFI/App%d/app.efi", i));
            record.triggers = 0x11;
        }
        // Falls on ordinary records and on the repeats, but not on masks, whose index ends in 9.
        // Record 0 ends with triggers 0x11 | 0x0e = 0x1f, and record 10 with 0x10 | 0x0e = 0x1e.
        if (i % 5 == 0) {
            record.triggers |= 0x0e;
            exclude::ip_t address{};
            address.version = 4;
            // Adding the index gives each of these records a different address, while the port is
            // the same in all of them.
            address.ipv4.dw = 0x0a000000u + static_cast<std::uint32_t>(i);
            record.addresses.push_back(address);
            record.ports.push_back(443);
        }
        records.push_back(record);
    }
    return records;
}

// The members' order counts: log comes before the doubles built on it, and rules comes last, so
// the service is released while the locator and the doubles still exist.
struct Fixture {
    Fixture() : events(log), processes(log) {
        services.allocator.StopRecording();
        services.tracer.StopKeepingRequests();
        services.tracer.RefuseLevel(vyn::kTraceInfo);
        // Both doubles are in the locator before the service is created with it.
        services.locator.Serve<vyn::IEventSource>(&events);
        services.locator.Serve<IProcessLookup>(&processes);
        vyn::objptr_t<vyn::IObjectFactory> factory;
        // The || stops at a failed first call, so an empty factory is not used.
        if (vynGetObjectFactory(&services.locator, exclude::trusted::eCLSID, factory.Ref()) != vyn::sOk ||
            factory->CreateInstance(&services.locator, ITrustedAppsRules::IID, vyn::AsOut(rules.Ref())) !=
                vyn::sOk) {
            std::fprintf(stderr, "the trusted-applications service was not made\n");
            std::abort();
        }
    }

    doubles::EventLog log;
    doubles::HostServices services;
    doubles::EventSourceDouble events;
    doubles::ProcessLookupDouble processes;
    vyn::objptr_t<ITrustedAppsRules> rules;
};

void TrustedAppsSetRules(benchmark::State& state) {
    Fixture fixture;
    const vyn::vector_t<TrustedAppRecord> records = Records(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // From the second iteration on, the service already holds these same records, so the
        // figure is mostly for replacing a list and not for filling an empty service.
        fixture.rules->SetRules(records);
    }
}

void TrustedAppsMergeByWalk(benchmark::State& state) {
    const vyn::vector_t<TrustedAppRecord> records = Records(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The merged rules are a temporary, so freeing them is part of the time measured.
        benchmark::DoNotOptimize(reference::WalkedRules(records.data(), records.size()));
    }
}

// A hundred paths; only the first (the first record's) is listed.
std::vector<vyn::wstring_t> Paths() {
    std::vector<vyn::wstring_t> paths;
    paths.push_back(Wide("/efifs/v/EFI/App0/app.efi"));
    for (int j = 1; j < 100; ++j) {
        // Even numbers give boot files and odd ones "Other" directories, for example boot2.efi and
        // Other3/app.efi. Neither form equals a record's path or falls under a tools mask.
        paths.push_back(Wide(Number(j % 2 == 0 ? "/efifs/v/EFI/Boot/boot%d.efi" : "/efifs/v/EFI/Other%d/app.efi",
                                    j)));
    }
    return paths;
}

void TrustedAppsFindByWalk(benchmark::State& state) {
    const vyn::vector_t<TrustedAppRecord> records = Records(static_cast<int>(state.range(0)));
    // Merged once, outside the loop, so that only the lookup is timed.
    const std::deque<exclude::TrustedAppRule> rules = reference::WalkedRules(records.data(), records.size());
    const std::vector<vyn::wstring_t> paths = Paths();
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reference::WalkedFind(rules, paths[next]));
        next = next + 1 == paths.size() ? 0 : next + 1;
    }
}

void TrustedAppsGetOption(benchmark::State& state) {
    Fixture fixture;
    fixture.rules->SetRules(Records(static_cast<int>(state.range(0))));
    const std::vector<vyn::wstring_t> paths = Paths();
    // Checked before the timing starts, so no figure comes from rules that failed to load or that
    // cover too much. The answers are summed, so the one listed path has to answer exactly 1.
    int trusted = 0;
    for (const vyn::wstring_t& path : paths) {
        std::uint8_t answer = 0;
        fixture.rules->GetOption(path, 1, &answer);
        trusted += answer;
    }
    if (trusted != 1) {
        std::fprintf(stderr, "%d of the 100 paths are trusted\n", trusted);
        std::abort();
    }
    std::size_t next = 0;
    for (auto _ : state) {
        // Cleared for each lookup, so an answer left from the previous path cannot be taken for
        // this one's.
        std::uint8_t answer = 0;
        fixture.rules->GetOption(paths[next], 1, &answer);
        benchmark::DoNotOptimize(answer);
        // Wraps to the first path without a division, which would add to the cost of a short
        // lookup.
        next = next + 1 == paths.size() ? 0 : next + 1;
    }
}

}  // namespace

BENCHMARK(TrustedAppsSetRules)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(TrustedAppsMergeByWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(TrustedAppsGetOption)->Arg(1000)->Arg(10000);
BENCHMARK(TrustedAppsFindByWalk)->Arg(1000)->Arg(10000);

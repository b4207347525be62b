// Trusted-application rule sets: records and settings made of fuzzed path
// masks, triggers, addresses and ports are handed to the service, followed
// by option and traffic questions by path and by process id, with the
// host's cache-clearing event now and then. Besides running clean: every
// answer is 0 or 1; a rule set whose every path normalises to nothing trusts
// no application; every reference and block goes back when the service
// ends.

#include <new>
#include <string>

#include "antimalware/ravel/excludemanager/src/trusted_apps_manager.h"
#include "antimalware/ravel/portico_boot/source/module_exports.h"
#include "tests/doubles/event_log.h"
#include "tests/doubles/host_doubles.h"
#include "tests/doubles/host_services.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_services.h"
#include "vyn/rtl/module_object_counter.h"
#include "vyn/rtl/objptr.h"

namespace {

using exclude::ip_t;

// Values come from a small set so that a rule and a later question often name the same address.
// The mask 0x0303 keeps four bits of the IPv4 word, leaving 16 values: 0x12345678 becomes 0x0200.
// Each IPv6 half is 0 to 3.
ip_t Address(FuzzedDataProvider& input) {
    ip_t address{};
    // Besides 4 and 6 the version can be an arbitrary byte, so the service also meets addresses of
    // neither family.
    address.version = input.ConsumeBool() ? 4 : (input.ConsumeBool() ? 6 : input.ConsumeIntegral<std::uint8_t>());
    address.ipv4.dw = input.ConsumeIntegral<std::uint32_t>() & 0x0303;
    address.ipv6.qw[0] = input.ConsumeIntegral<std::uint8_t>() & 3;
    address.ipv6.qw[1] = input.ConsumeIntegral<std::uint8_t>() & 3;
    return address;
}

// NormalisePath edits its argument in place, so it works on a copy here; the record that goes to
// SetRules keeps the raw path.
bool NormalisesToNothing(const vyn::wstring_t& path) {
    vyn::wstring_t normal(path);
    exclude::NormalisePath(normal);
    return normal.empty();
}

// The log stands first because the two doubles below it are built with a reference to it, and
// members are destroyed in reverse order.
struct Scene {
    doubles::EventLog log;
    doubles::HostServices services;
    doubles::EventSourceDouble events{log};
    doubles::ProcessLookupDouble processes{log};
};

// The interface pointers are locals of this function, so their references are gone when it returns
// and the caller can check the balances.
void Run(FuzzedDataProvider& input, Scene& scene) {
    vyn::objptr_t<vyn::IObjectFactory> factory;
    FUZZ_CHECK(vynGetObjectFactory(&scene.services.locator, exclude::trusted::eCLSID, factory.Ref()) == vyn::sOk);
    vyn::objptr_t<exclude::ITrustedAppsRules> rules;
    FUZZ_CHECK(factory->CreateInstance(&scene.services.locator, exclude::ITrustedAppsRules::IID,
                                       vyn::AsOut(rules.Ref())) == vyn::sOk);
    // Both further interfaces are queried from the rules object, so settings, rules and questions
    // by process id all act on one instance.
    vyn::objptr_t<exclude::ITrustedAppsByProcess> byProcess;
    FUZZ_CHECK(rules->QueryInterface(exclude::ITrustedAppsByProcess::IID, vyn::AsOut(byProcess.Ref())) ==
               vyn::sOk);
    vyn::objptr_t<exclude::ITrustedAppsManager> manager;
    FUZZ_CHECK(rules->QueryInterface(exclude::ITrustedAppsManager::IID, vyn::AsOut(manager.Ref())) == vyn::sOk);
    // The expected state kept beside the service. It starts true because no rules have been set
    // yet, so a sOk answer must be 0.
    bool trustsNothing = true;

    // The switch value takes at least one byte while input remains, so the loop ends.
    while (input.remaining_bytes() > 0) {
        // 0xcc is neither 0 nor 1: a call that reports success without writing its answer fails
        // the check.
        std::uint8_t answer = 0xcc;
        switch (input.ConsumeIntegralInRange<int>(0, 6)) {
            case 0: {
                vyn::vector_t<exclude::TrustedAppRecord> records;
                // Stays true for zero records, so a successfully set empty list also counts as
                // trusting nothing.
                bool allBlank = true;
                const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 5);
                for (std::size_t i = 0; i < count; ++i) {
                    exclude::TrustedAppRecord record;
                    record.path = fuzz::Wide(fuzz::PathText(input, 24));
                    record.triggers = input.ConsumeIntegral<std::uint8_t>();
                    record.tag = input.ConsumeIntegral<std::uint8_t>();
                    const std::size_t addresses = input.ConsumeIntegralInRange<std::size_t>(0, 2);
                    for (std::size_t a = 0; a < addresses; ++a) {
                        record.addresses.push_back(Address(input));
                    }
                    const std::size_t ports = input.ConsumeIntegralInRange<std::size_t>(0, 2);
                    for (std::size_t p = 0; p < ports; ++p) {
                        record.ports.push_back(input.ConsumeIntegralInRange<std::uint16_t>(0, 3));
                    }
                    allBlank = allBlank && NormalisesToNothing(record.path);
                    records.push_back(record);
                }
                // 0 means that no allocation fails; 1 to 30 picks the one that does.
                const std::size_t failAt = input.ConsumeIntegralInRange<std::size_t>(0, 30);
                if (failAt != 0) {
                    scene.services.allocator.FailNthAllocation(failAt);
                }
                const vyn::result_t set = rules->SetRules(records);
                // Must follow SetRules at once. If failAt is 30 and SetRules allocates only ten
                // times, the pending failure would otherwise hit a later call.
                scene.services.allocator.StopFailing();
                // A failed SetRules leaves the expectation as it was, so rules half taken over
                // from a refused set would show up in the questions below.
                if (set == vyn::sOk) {
                    trustsNothing = allBlank;
                }
                break;
            }
            case 1: {
                vyn::vector_t<exclude::TrustedAppSetting> settings;
                const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 4);
                for (std::size_t i = 0; i < count; ++i) {
                    exclude::TrustedAppSetting setting;
                    setting.enabled = input.ConsumeIntegral<std::uint8_t>() & 1;
                    setting.path = fuzz::Wide(fuzz::PathText(input, 24));
                    setting.triggers = input.ConsumeIntegral<std::uint8_t>();
                    settings.push_back(setting);
                }
                if (manager->ApplySettings(settings) == vyn::sOk) {
                    trustsNothing = false;  // the settings follow rules of their own
                }
                break;
            }
            case 2: {
                vyn::vector_t<exclude::TrustedAppRecord> out;
                rules->GetRules(out);
                break;
            }
            case 3: {
                const vyn::wstring_t path = fuzz::Wide(fuzz::PathText(input, 32));
                const std::uint32_t type = input.ConsumeIntegralInRange<std::uint32_t>(0, 6);
                if (rules->GetOption(path, type, &answer) == vyn::sOk) {
                    FUZZ_CHECK(answer <= 1);
                    // Reads as an implication: while nothing is trusted, the answer must be 0;
                    // otherwise 0 and 1 both pass.
                    FUZZ_CHECK(!trustsNothing || answer == 0);
                }
                break;
            }
            case 4: {
                const vyn::wstring_t path = fuzz::Wide(fuzz::PathText(input, 32));
                // Drawn in a statement of its own, which fixes its place before the port in the
                // input; the order in which call arguments are evaluated is unspecified.
                const ip_t address = Address(input);
                if (rules->IsExcluded(path, address, input.ConsumeIntegralInRange<std::uint16_t>(0, 3), &answer) ==
                    vyn::sOk) {
                    FUZZ_CHECK(answer <= 1);
                    FUZZ_CHECK(!trustsNothing || answer == 0);
                }
                break;
            }
            case 5: {
                // Only four ids exist, so a question often meets a process added in an earlier
                // round, or one that was never added.
                const std::uint32_t pid = input.ConsumeIntegralInRange<std::uint32_t>(0, 3);
                if (input.ConsumeBool()) {
                    scene.processes.AddProcess(pid, fuzz::PathText(input, 32));
                }
                const vyn::result_t asked =
                    input.ConsumeBool()
                        ? byProcess->GetOptionByPid(pid, input.ConsumeIntegralInRange<std::uint32_t>(0, 6), &answer)
                        : byProcess->IsExcludedByPid(pid, Address(input), 1, &answer);
                // Any success code, not just sOk, must come with a valid answer. The trustsNothing
                // expectation is not applied to questions by process id.
                FUZZ_CHECK(!VYN_SUCCEEDED(asked) || answer <= 1);
                break;
            }
            default:
                scene.events.Fire(3, input.ConsumeIntegral<std::uint8_t>());
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Taken before the scene exists and compared after it is gone, so an object leaked by one
    // input is caught on that input.
    const auto objectsBefore = vyn::ModuleObjectCounter::Value();
    {
        Scene scene;
        // Both services must be in the locator before Run asks for the factory and the rules
        // object.
        scene.services.locator.Serve<vyn::IEventSource>(&scene.events);
        scene.services.locator.Serve<IProcessLookup>(&scene.processes);
        Run(input, scene);
        // Run has returned and the doubles still live, so a reference or sink counted here was
        // left behind by the service.
        FUZZ_CHECK(scene.events.held_sinks() == 0 && scene.events.references() == 0);
        FUZZ_CHECK(scene.processes.references_left() == 0);
        fuzz::CheckBalanced(scene.services);
    }
    FUZZ_CHECK(vyn::ModuleObjectCounter::Value() == objectsBefore);
    return 0;
}

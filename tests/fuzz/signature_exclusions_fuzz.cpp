// Signature rule sets: the signature exclusions asked about detections with
// fuzzed names, verdicts, detect words and object types, against fuzzed
// signer information (flags, organisation, common name, or none), by name
// and by IO object; with fuzzed update information and deny-list names.
// Besides running clean, the answer is the signer rules' own: an object
// that is not in memory and whose signature information is present with
// both signer flags is excluded (by Microsoft, by the maker, or explicitly
// trusted, by its organisation); every other detection stays.

#include <string>

#include "antimalware/ravel/portico_boot/source/module_exports.h"
#include "ravel/exclude/signature_exclusion.h"
#include "tests/doubles/event_log.h"
#include "tests/doubles/host_doubles.h"
#include "tests/doubles/host_services.h"
#include "tests/doubles/io_object_double.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_services.h"
#include "vyn/rtl/module_object_counter.h"
#include "vyn/rtl/objptr.h"

namespace {

using exclude::ExclusionResult;

// Checks one signature excluder against a small independent statement of its rules. Run creates
// the excluder through the module's factory and queries its other interfaces from that same
// object, so detections, updates and deny-list questions all meet the same state. For each
// detection the module-info double is loaded with signer data first, then the excluder is asked,
// and its answer is compared with Expected. The entry point registers the doubles with the locator
// before Run and checks reference, block and object counts after it.
constexpr std::uint32_t kInMemory = 0x5001;

// Exact, case-sensitive match. A text shorter than the prefix does not match: "Microsof" fails
// against "Microsoft", while the full name alone passes.
bool BeginsWith(const std::u16string& text, const std::u16string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size();
}

// The refusals come first, so a well-known organisation name cannot rescue a detection that lacks
// a flag or lies in memory. Verdict, detect words and object name are not parameters, which means
// that they must not sway the answer.
ExclusionResult Expected(bool infoGiven, std::uint32_t flags, const std::u16string& organisation,
                         std::uint32_t objectType) {
    // Both bits are required: flags 0xd give 0xc and pass, flags 0x4 or 0x8 alone do not.
    if (!infoGiven || (flags & 0xc) != 0xc || objectType == kInMemory) {
        return exclude::kNotExcludedResult;
    }
    if (BeginsWith(organisation, u"Microsoft")) {
        return {exclude::kExcluded, 2, exclude::kTrustedSigner, exclude::kSignedByPlatformSigner};
    }
    if (BeginsWith(organisation, u"Morvane Lab")) {
        return {exclude::kExcluded, 2, exclude::kTrustedSigner, exclude::kSignedByMaker};
    }
    // Any other organisation, an empty one included, still counts as explicitly trusted once both
    // flags are set.
    return {exclude::kExcluded, 2, exclude::kExplicitlyTrusted, 0};
}

std::u16string Organisation(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return u"Microsoft" + fuzz::PathText(input, 8);
        case 1:
            return u"Morvane Lab" + fuzz::PathText(input, 8);
        case 2:
            // Cuts the name to 0 to 9 characters. Only the full nine match the prefix; 8 or fewer
            // must come out as explicitly trusted.
            return std::u16string(u"Microsoft").substr(0, input.ConsumeIntegralInRange<std::size_t>(0, 9));
        default:
            return fuzz::Units(input, 16);
    }
}

// Everything one input needs, built afresh for each. The order of members matters: the log comes
// first because the doubles are constructed with it, and moduleInfo precedes the provider that is
// given it. Destruction runs the other way round.
struct Scene {
    doubles::EventLog log;
    doubles::HostServices services;
    doubles::ModuleInfoDouble moduleInfo{log};
    doubles::ModuleInfoProviderDouble provider{log, moduleInfo};
    doubles::ModuleInfoCacheControlDouble cache{log};
    doubles::ObjectHashProviderDouble hashes{log};
    doubles::IoObjectDouble io{log};
};

void Run(FuzzedDataProvider& input, Scene& scene) {
    // The smart pointers are locals, so their references go back when Run returns, before the
    // caller counts them.
    vyn::objptr_t<vyn::IObjectFactory> factory;
    FUZZ_CHECK(vynGetObjectFactory(&scene.services.locator, exclude::signature::eCLSID, factory.Ref()) ==
               vyn::sOk);
    vyn::objptr_t<exclude::IScannedObjectExcluder> excluder;
    FUZZ_CHECK(factory->CreateInstance(&scene.services.locator, exclude::IScannedObjectExcluder::IID,
                                       vyn::AsOut(excluder.Ref())) == vyn::sOk);
    vyn::objptr_t<exclude::ISignatureExclusionStatus> status;
    FUZZ_CHECK(excluder->QueryInterface(exclude::ISignatureExclusionStatus::IID, vyn::AsOut(status.Ref())) ==
               vyn::sOk);
    vyn::objptr_t<exclude::IExclusionUpdateHandler> updates;
    FUZZ_CHECK(excluder->QueryInterface(exclude::IExclusionUpdateHandler::IID, vyn::AsOut(updates.Ref())) ==
               vyn::sOk);
    vyn::objptr_t<exclude::ISignatureDenyList> deny;
    FUZZ_CHECK(excluder->QueryInterface(exclude::ISignatureDenyList::IID, vyn::AsOut(deny.Ref())) == vyn::sOk);

    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
            // Two of the four numbers lead here, so about half of the operations are detections.
            case 0:
            case 1: {
                const std::uint32_t flags = input.ConsumeIntegral<std::uint8_t>() & 0xf;
                const std::u16string organisation = Organisation(input);
                scene.moduleInfo.SetSignature(flags, organisation, fuzz::Units(input, 8));
                // About one time in six the signer data is set but the query for it fails, and the
                // detection must then stay whatever the flags say.
                const bool refused = input.ConsumeIntegralInRange<int>(0, 5) == 0;
                scene.moduleInfo.Answer("GetSignatureInfo", refused ? vyn::eNotFound : vyn::sOk);

                ScannedObjectInfo info;
                info.objectType = input.ConsumeBool() ? kInMemory : input.ConsumeIntegralInRange<std::uint32_t>(0, 3);
                info.verdict = fuzz::Wide(input.ConsumeBool() ? u"QRM." + fuzz::PathText(input, 12)
                                                              : fuzz::PathText(input, 12));
                info.detectDanger = input.ConsumeIntegralInRange<std::uint32_t>(0, 4);
                info.detectStatus = input.ConsumeIntegralInRange<std::uint32_t>(0, 5);
                const std::u16string name = fuzz::PathText(input, 40);
                info.objectName = fuzz::Wide(name);

                // Filled beforehand, so a word the call leaves unwritten keeps 7 instead of a
                // chance value.
                ExclusionResult result{7, 7, 7, 7};
                bool asked = false;
                if (input.ConsumeBool()) {
                    FUZZ_CHECK(excluder->CheckExcluded(fuzz::Wide(name), &info, nullptr, &result) == vyn::sOk);
                    // By name, an empty name gives nothing to look up, so the detection must stay.
                    // By IO object the signer data counts even when the path is empty.
                    asked = !name.empty();
                } else {
                    scene.io.SetPath(name);
                    FUZZ_CHECK(excluder->CheckExcludedByIo(&scene.io, &info, nullptr, &result) == vyn::sOk);
                    asked = true;
                }
                // Signer information counts as given only if the lookup took place, was not
                // refused and flag 0x4 is set. Flags 0xc with the organisation "Microsoft" expect
                // an exclusion; flags 0x8 expect none, however the object is named.
                const ExclusionResult expected =
                    Expected(asked && !refused && (flags & 0x4) != 0, flags, organisation, info.objectType);
                FUZZ_CHECK(result.status == expected.status && result.secondWord == expected.secondWord &&
                           result.trustKind == expected.trustKind && result.method == expected.method);

                // This query goes by name even when the check above went by IO object. Only the
                // first word is held to the two known answers; the second is not looked at.
                std::uint32_t word = 9;
                std::uint32_t second = 9;
                FUZZ_CHECK(status->GetExclusionStatus(fuzz::Wide(name), &info, nullptr, &word, &second) ==
                           vyn::sOk);
                FUZZ_CHECK(word == exclude::kExcluded || word == exclude::kNotExcluded);
                break;
            }
            case 2: {
                exclude::UpdateInfo update;
                const std::size_t categories = input.ConsumeIntegralInRange<std::size_t>(0, 3);
                for (std::size_t c = 0; c < categories; ++c) {
                    exclude::UpdateCategory category;
                    // The fixed category and file names are chosen about half the time, because
                    // random text would hardly ever produce them together.
                    category.name = fuzz::Wide(input.ConsumeBool() ? std::u16string(u"BB") : fuzz::PathText(input, 3));
                    const std::size_t files = input.ConsumeIntegralInRange<std::size_t>(0, 3);
                    for (std::size_t f = 0; f < files; ++f) {
                        exclude::UpdateFile file;
                        file.name = fuzz::Wide(input.ConsumeBool() ? std::u16string(u"qrmmv.dat")
                                                                   : fuzz::PathText(input, 10));
                        category.files.push_back(file);
                    }
                    update.push_back(category);
                }
                // Any update must be accepted, an empty one included. Expected knows nothing of
                // updates, so the detections that follow also show that an update does not change
                // their answer.
                FUZZ_CHECK(updates->VerifyUpdate(update) == vyn::sOk);
                break;
            }
            default: {
                exclude::DenyListNames names{fuzz::Wide(fuzz::Units(input, 12)), fuzz::Wide(fuzz::Units(input, 12)),
                                             fuzz::Wide(fuzz::Units(input, 12))};
                std::uint32_t result = 0;
                // Whatever three names are given, the answer must be "not excluded".
                FUZZ_CHECK(deny->CheckInBlackList(&names, &result) == vyn::sOk && result == exclude::kNotExcluded);
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Compared with the count before, not with zero, so objects that were alive before this input
    // do not matter.
    const auto objectsBefore = vyn::ModuleObjectCounter::Value();
    {
        Scene scene;
        // The services must be in place before Run, which hands this locator to the factory when
        // it creates the excluder.
        scene.services.locator.Serve<IModuleInfoProvider>(&scene.provider);
        scene.services.locator.Serve<IModuleInfoCacheControl>(&scene.cache);
        scene.services.locator.Serve<IObjectHashProvider>(&scene.hashes);
        Run(input, scene);
        // Checked after Run has released its pointers but while the scene still exists, since the
        // counts live in the doubles themselves. The casts give the list one common element type.
        for (const doubles::DoubleObject* d : {static_cast<const doubles::DoubleObject*>(&scene.moduleInfo),
                                               static_cast<const doubles::DoubleObject*>(&scene.provider),
                                               static_cast<const doubles::DoubleObject*>(&scene.cache),
                                               static_cast<const doubles::DoubleObject*>(&scene.hashes),
                                               static_cast<const doubles::DoubleObject*>(&scene.io)}) {
            FUZZ_CHECK(d->references() == 0 && d->release_underflows() == 0);
        }
        fuzz::CheckBalanced(scene.services);
    }
    // Outside the block on purpose: the scene is destroyed by then, so an object it kept alive
    // would no longer be counted.
    FUZZ_CHECK(vyn::ModuleObjectCounter::Value() == objectsBefore);
    return 0;
}

// Property bags and variants driven by byte input: a bag and a few loose
// variants take a stream of sets, gets, enumerator steps, copies, assignments
// and swaps, with values of every kind (numbers, texts of both widths, byte
// vectors, an interface, a pointer tag) and the allocator failing now and
// then. A model of what each key and variant must hold is kept beside them:
// a failed set leaves the bag as it was, a failed copy leaves a bool, an
// enumerator walks keys upwards only, and every block and reference goes
// back at the end.

#include <map>
#include <new>
#include <stdexcept>
#include <string>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/test_owned_object.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_services.h"
#include "vyn/rtl/objptr.h"
#include "vyn/rtl/property_bag.h"

namespace {

using vyn::variant;
namespace tag = vyn::variant_tag;

// Replays the fuzzer's bytes as a sequence of operations on one property bag, one long-lived
// enumerator and three loose variants. Each pass of the loop in Run draws a key, a failure point
// and an operation, and updates the model only as far as the operation succeeded. Describe turns a
// variant into text, so the real side and the model compare as plain strings. Failures are armed
// just before the call under test and stopped before the next pass. The allocator and the probe
// object outlive Run, so their counts can be checked once its locals have let go.
class Probe : public doubles::TestOwnedObject<vyn::IObject> {};

// A variant's tag and content as one comparable text.
std::string Describe(const variant& v) {
    // The tag goes first, so equal content under different types stays different: a uint32 and an
    // int32 with the same four bytes do not compare equal.
    std::string text = std::to_string(v.type()) + ":";
    if (const vyn::string_t* s = v.string()) {
        text.append(s->data(), s->size());
    } else if (const vyn::wstring_t* w = v.wstring()) {
        text.append(reinterpret_cast<const char*>(w->data()), w->size() * 2);
    } else if (const variant::byte_vector* b = v.bytes()) {
        text.append(reinterpret_cast<const char*>(b->data()), b->size());
    } else if (v.type() == tag::kInterface) {
        // Interfaces compare by address: a copy must point at the same object, and null gives 0.
        text += std::to_string(reinterpret_cast<std::uintptr_t>(v.interface_pointer()));
    } else {
        const std::size_t width = tag::ValueWidth(v.type());
        text.append(static_cast<const char*>(v.payload()), width);
    }
    return text;
}

// Replaces whatever the variant held. The text and byte-vector cases allocate from the allocator
// passed in and may throw std::bad_alloc, so callers catch it.
void MakeValue(FuzzedDataProvider& input, variant& v, vyn::IAllocator* allocator, Probe& probe) {
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            v.set<std::uint32_t>(input.ConsumeIntegral<std::uint32_t>());
            break;
        case 1:
            v.set<std::int32_t>(input.ConsumeIntegral<std::int32_t>());
            break;
        case 2:
            v.set<bool>(input.ConsumeBool());
            break;
        case 3:
            // c_str() hands over no length, so the text ends at the first zero byte drawn.
            v.set_string(vyn::string_t(input.ConsumeRandomLengthString(40).c_str(), allocator));
            break;
        case 4:
            v.set_wstring(fuzz::Wide(fuzz::Units(input, 40), allocator));
            break;
        case 5: {
            const std::string bytes = input.ConsumeRandomLengthString(40);
            variant::byte_vector vector(allocator, 0);
            for (const char byte : bytes) {
                vector.append(1, static_cast<std::uint8_t>(byte));
            }
            v.set_byte_vector(vector);
            break;
        }
        case 6:
            v.set_interface(input.ConsumeBool() ? &probe : nullptr);
            break;
        default:
            // The address is only a marker to be carried and compared; nothing here reads through
            // it.
            v.set_pointer(tag::kPointerFlag + tag::kUInt32, reinterpret_cast<void*>(std::uintptr_t{0x1000}));
            break;
    }
}

void Run(FuzzedDataProvider& input, doubles::CountingAllocator& allocator, Probe& probe) {
    vyn::PropertyBag bag;
    std::map<std::uint32_t, std::string> keys;
    variant loose[3];
    std::string looseModel[3] = {Describe(loose[0]), Describe(loose[1]), Describe(loose[2])};
    vyn::objptr_t<vyn::IPropertyEnumerator> enumerator;
    // Created while the bag is still empty and kept for the whole run, so its position has to
    // survive the sets made between its steps.
    FUZZ_CHECK(bag.CreateEnumerator(enumerator.Ref()) == vyn::sOk);
    // Needed beside lastReturned because 0 is itself a valid key and cannot stand for "nothing
    // returned yet".
    bool returnedAny = false;
    std::uint32_t lastReturned = 0;

    while (input.remaining_bytes() > 0) {
        // Thirteen possible keys, so sets often hit an existing one. The factor puts the number in
        // both the top and the bottom byte: 5 gives 0x5000005, and 12 gives 0xc00000c, which still
        // fits 32 bits.
        const std::uint32_t key = input.ConsumeIntegralInRange<std::uint32_t>(0, 12) * 0x1000001u;
        // Which allocation from now fails, with 0 for none. It is drawn for every operation,
        // though only some of them use it.
        const std::size_t failAt = input.ConsumeIntegralInRange<std::size_t>(0, 3);
        switch (input.ConsumeIntegralInRange<int>(0, 8)) {
            case 0: {  // Set
                variant value;
                try {
                    MakeValue(input, value, &allocator, probe);
                } catch (const std::bad_alloc&) {
                    break;
                }
                // Armed only after the value is built, so the failure falls inside Set and not in
                // MakeValue.
                if (failAt != 0) {
                    allocator.FailNthAllocation(failAt);
                }
                const vyn::result_t set = bag.Set(key, &value);
                allocator.StopFailing();
                FUZZ_CHECK(set == vyn::sOk || set == vyn::eOutOfMemory);
                // On eOutOfMemory the model keeps the key's earlier text, or its absence, and
                // later gets and walks hold the bag to that.
                if (set == vyn::sOk) {
                    keys[key] = Describe(value);
                }
                break;
            }
            case 1: {  // Get
                variant out;
                if (failAt != 0) {
                    allocator.FailNthAllocation(failAt);
                }
                const vyn::result_t got = bag.Get(key, &out);
                allocator.StopFailing();
                const auto it = keys.find(key);
                // A missing key has to answer eNotFound even with a failure armed; running out of
                // memory is accepted only for a key that exists.
                if (it == keys.end()) {
                    FUZZ_CHECK(got == vyn::eNotFound);
                } else if (got == vyn::sOk) {
                    FUZZ_CHECK(Describe(out) == it->second);
                } else {
                    FUZZ_CHECK(got == vyn::eOutOfMemory && out.type() == tag::kBool);
                }
                break;
            }
            case 2: {  // Next
                std::uint32_t at = 0;
                variant out;
                const vyn::result_t next = enumerator->Next(&at, &out);
                if (next == vyn::sOk) {
                    // The value must be the key's present one, even if it was set after the
                    // enumerator was created.
                    FUZZ_CHECK(keys.count(at) == 1);
                    FUZZ_CHECK(Describe(out) == keys[at]);
                    // A key added below the position must not turn up: after 0x3000003, a new
                    // 0x1000001 stays unseen until a Reset.
                    FUZZ_CHECK(!returnedAny || at > lastReturned);
                    returnedAny = true;
                    lastReturned = at;
                }
                break;
            }
            case 3: {  // Reset, Skip
                if (input.ConsumeBool()) {
                    FUZZ_CHECK(enumerator->Reset() == vyn::sOk);
                    // Only Reset lets lower keys come back. Skip leaves the last key in force,
                    // since it can only move forwards.
                    returnedAny = false;
                } else {
                    const vyn::result_t skipped = enumerator->Skip(input.ConsumeIntegralInRange<std::size_t>(0, 4));
                    FUZZ_CHECK(skipped == vyn::sOk || skipped == vyn::sFalse);
                }
                break;
            }
            case 4: {  // GetCount and a whole walk of a new enumerator
                std::size_t count = 0;
                FUZZ_CHECK(bag.GetCount(&count) == vyn::sOk && count == keys.size());
                vyn::objptr_t<vyn::IPropertyEnumerator> walk;
                FUZZ_CHECK(bag.CreateEnumerator(walk.Ref()) == vyn::sOk);
                // std::map keeps its keys in ascending unsigned order, which is the order the walk
                // must follow. The check inside the loop catches extra or misplaced keys, the one
                // after it a walk that ends early.
                auto expected = keys.begin();
                std::uint32_t at = 0;
                while (walk->Next(&at, nullptr) == vyn::sOk) {
                    FUZZ_CHECK(expected != keys.end() && at == expected->first);
                    ++expected;
                }
                FUZZ_CHECK(expected == keys.end());
                break;
            }
            case 5: {  // a loose variant takes a new value
                // The key also picks the slot. The factor leaves 2 when divided by 3, so the
                // numbers 0, 1 and 2 give slots 0, 2 and 1, and all three are reached.
                const std::size_t i = key % 3;
                try {
                    MakeValue(input, loose[i], &allocator, probe);
                    looseModel[i] = Describe(loose[i]);
                } catch (const std::bad_alloc&) {
                    // After a throw the model takes over whatever the variant now holds, so no
                    // particular content is demanded here.
                    looseModel[i] = Describe(loose[i]);
                }
                break;
            }
            case 6: {  // assignment, failing or not
                const std::size_t i = key % 3;
                const std::size_t j = input.ConsumeIntegralInRange<std::size_t>(0, 2);
                if (failAt != 0) {
                    allocator.FailNthAllocation(failAt);
                }
                try {
                    // i and j may be equal, so self-assignment is covered too. A failed assignment
                    // must leave the target a bool, while the source is checked by the loop at the
                    // end of the pass.
                    loose[i] = loose[j];
                    looseModel[i] = looseModel[j];
                } catch (const std::bad_alloc&) {
                    FUZZ_CHECK(loose[i].type() == tag::kBool);
                    looseModel[i] = Describe(loose[i]);
                }
                allocator.StopFailing();
                break;
            }
            case 7: {  // swap
                const std::size_t i = key % 3;
                const std::size_t j = input.ConsumeIntegralInRange<std::size_t>(0, 2);
                // With every allocation failing, swap has to manage by exchanging what the
                // variants already own. There is no catch here, so a throw would end the run.
                allocator.FailAllAllocations();
                loose[i].swap(loose[j]);
                allocator.StopFailing();
                std::swap(looseModel[i], looseModel[j]);
                break;
            }
            default: {  // copy construction
                const std::size_t i = key % 3;
                if (failAt != 0) {
                    allocator.FailNthAllocation(failAt);
                }
                try {
                    const variant copy(loose[i]);
                    // A copy that throws leaves no object to look at; what remains to check is the
                    // unchanged source below and the block counts at the end.
                    FUZZ_CHECK(Describe(copy) == looseModel[i]);
                } catch (const std::bad_alloc&) {
                }
                allocator.StopFailing();
                break;
            }
        }
        // All three are checked after each operation, not just the one touched, so a change
        // leaking through shared storage shows at once.
        for (std::size_t i = 0; i < 3; ++i) {
            FUZZ_CHECK(Describe(loose[i]) == looseModel[i]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    doubles::CountingAllocator allocator;
    Probe probe;
    Run(input, allocator, probe);
    // Run has returned by now, so the enumerator, the variants and the bag are destroyed, in that
    // order, and anything still outstanding is a leak.
    fuzz::CheckBalanced(allocator);
    FUZZ_CHECK(probe.references() == 0 && probe.release_underflows() == 0);
    return 0;
}

/*
 * Records each Scan, runs the test's hook on the record, and only then picks the answer.
 */
#include "tests/doubles/scan_session_double.h"

namespace doubles {

vyn::result_t VYN_CALL ScanSessionDouble::Scan(IIO* ioObject, const ScanSettings* scanSettings,
                                               vyn::IObject* userContext, vyn::IPropertyBag* propertyBag,
                                               IScanCallbacks* callbacks, IYields* yields) {
    const auto* named = dynamic_cast<const DoubleObject*>(ioObject);
    Log("Scan(" + (named != nullptr ? named->name() : std::string("?")) + ")");
    // Null settings are recorded as default ones; the pointers are kept without a reference.
    m_calls.push_back(Call{ioObject, scanSettings != nullptr ? *scanSettings : ScanSettings(), userContext,
                           propertyBag, callbacks, yields});
    if (m_hook) {
        m_hook(m_calls.back());
    }
    // Chosen after the hook, so an answer queued by the hook can serve this very call.
    if (m_answers.empty()) {
        return Scripted("Scan");
    }
    const vyn::result_t answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

}  // namespace doubles

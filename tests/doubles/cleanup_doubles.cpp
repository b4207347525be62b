/*
 * Implements the calls through which a cleanup pulls entries from the host, gets an object from
 * each entry and reports events back, with every call logged before its scripted answer is given.
 */
#include "tests/doubles/cleanup_doubles.h"

namespace doubles {

vyn::result_t VYN_CALL CleanupEntryDouble::GetObject(vyn::IObject** object) {
    Log("GetObject");
    if (vyn::Failed(m_answer)) {
        return m_answer;
    }
    if (m_object != nullptr) {
        m_object->AddRef();
    }
    *object = m_object;
    return m_answer;
}

vyn::result_t VYN_CALL CleanupEnumeratorDouble::Next(ICleanupEntry** entry) {
    Log("Next");
    ++m_calls;
    if (m_steps.empty()) {
        return m_endCode;
    }
    // Copied, not referenced, because pop_front destroys the queued element while the step is
    // still in use.
    const Step step = m_steps.front();
    m_steps.pop_front();
    if (vyn::Failed(step.code)) {
        if (step.entry != nullptr) {
            *entry = step.entry;
        }
        return step.code;
    }
    if (step.entry != nullptr) {
        step.entry->AddRef();
    }
    *entry = step.entry;
    return step.code;
}

vyn::result_t VYN_CALL CleanupCallbacksDouble::OnCleanupEvent(std::uint32_t reserved,
                                                              const CleanupEventRecord* event) {
    Log("OnCleanupEvent");
    // The record is copied, so events() stays readable after the caller's record is gone.
    m_events.push_back({reserved, *event});
    return Scripted("OnCleanupEvent");
}

}  // namespace doubles

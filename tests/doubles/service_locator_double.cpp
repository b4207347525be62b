/*
 * Answers interface requests from three per-id maps that the test fills. GetInterface records the
 * request and passes it to Lookup, which picks the answer; the scripting methods clear an id
 * before setting it, so an id sits in at most one map.
 */
#include "tests/doubles/service_locator_double.h"

#include <utility>

namespace doubles {

vyn::result_t VYN_CALL ServiceLocatorDouble::GetInterface(vyn::iid_t iid, std::uint64_t parameter,
                                                          void** out) {
    // Recorded here rather than in Lookup, so an override of Lookup still gets its requests
    // logged.
    m_requests.push_back({iid, parameter});
    return Lookup(iid, parameter, out);
}

vyn::result_t ServiceLocatorDouble::Lookup(vyn::iid_t iid, std::uint64_t parameter, void** out) {
    auto handler = m_handlers.find(iid);
    if (handler != m_handlers.end()) {
        // The handler alone sets the out pointer and takes the caller's reference.
        return handler->second(parameter, out);
    }
    auto refusal = m_refusals.find(iid);
    if (refusal != m_refusals.end()) {
        *out = nullptr;
        return refusal->second;
    }
    auto served = m_served.find(iid);
    if (served != m_served.end()) {
        // The reference goes through the IObject pointer because the served one is an untyped
        // void*.
        served->second.object->AddRef();
        *out = served->second.pointer;
        return vyn::sOk;
    }
    *out = nullptr;
    return m_defaultCode;
}

void ServiceLocatorDouble::Serve(vyn::iid_t iid, void* interfacePointer, vyn::IObject* object) {
    // Without this, an earlier refusal would still win over the new service.
    Forget(iid);
    m_served[iid] = Served{interfacePointer, object};
}

void ServiceLocatorDouble::Refuse(vyn::iid_t iid, vyn::result_t code) {
    Forget(iid);
    m_refusals[iid] = code;
}

void ServiceLocatorDouble::Handle(vyn::iid_t iid, Handler handler) {
    Forget(iid);
    m_handlers[iid] = std::move(handler);
}

void ServiceLocatorDouble::Forget(vyn::iid_t iid) {
    m_handlers.erase(iid);
    m_refusals.erase(iid);
    m_served.erase(iid);
}

std::size_t ServiceLocatorDouble::requests_for(vyn::iid_t iid) const {
    std::size_t count = 0;
    for (const Request& request : m_requests) {
        count += request.iid == iid ? 1 : 0;
    }
    return count;
}

}  // namespace doubles

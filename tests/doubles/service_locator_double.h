#pragma once
// The service locator double: a hand-written fake of vyn::IServiceLocator that
// serves the interfaces a test hands it, refuses chosen ids with chosen codes,
// and records every request.
//
// Reference counting as TestOwnedObject. A served interface gets one AddRef
// per successful request, which the caller owns.
// Answer order for an id: a handler, then a refusal, then a served interface,
// then the default code (vyn::eNotFound, with the out pointer cleared).
// Later doubles extend it (a service registry, say) by deriving and
// overriding Lookup, or by installing a handler per id.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "tests/doubles/test_owned_object.h"
#include "vyn/rtl/service_locator.h"

namespace doubles {

class ServiceLocatorDouble : public TestOwnedObject<vyn::IServiceLocator> {
public:
    struct Request {
        vyn::iid_t iid;
        std::uint64_t parameter;
    };
    using Handler = std::function<vyn::result_t(std::uint64_t parameter, void** out)>;

    ServiceLocatorDouble() = default;
    ServiceLocatorDouble(const ServiceLocatorDouble&) = delete;
    ServiceLocatorDouble& operator=(const ServiceLocatorDouble&) = delete;
    virtual ~ServiceLocatorDouble() = default;

    vyn::result_t VYN_CALL GetInterface(vyn::iid_t iid, std::uint64_t parameter, void** out) override;

    // --- script ----------------------------------------------------------------
    // Serves service under its interface's id (T::IID). The double keeps no
    // reference of its own: the test keeps the service alive.
    template <class T>
    void Serve(T* service) {
        Serve(T::IID, static_cast<void*>(service), static_cast<vyn::IObject*>(service));
    }
    // Serves interfacePointer under iid; object is the same object seen as
    // IObject, for the reference handed out with it.
    void Serve(vyn::iid_t iid, void* interfacePointer, vyn::IObject* object);
    // Requests for iid answer code (and a null out pointer) until Forget(iid).
    void Refuse(vyn::iid_t iid, vyn::result_t code);
    // Requests for iid are answered by handler until Forget(iid).
    void Handle(vyn::iid_t iid, Handler handler);
    // Drops what was scripted for iid.
    void Forget(vyn::iid_t iid);
    // The answer for ids nothing was scripted for.
    void SetDefaultCode(vyn::result_t code) { m_defaultCode = code; }

    // --- observation -----------------------------------------------------------
    const std::vector<Request>& requests() const { return m_requests; }
    std::size_t requests_for(vyn::iid_t iid) const;

protected:
    // The answer to one request once it has been recorded.
    virtual vyn::result_t Lookup(vyn::iid_t iid, std::uint64_t parameter, void** out);

private:
    struct Served {
        void* pointer;
        vyn::IObject* object;
    };

    std::map<vyn::iid_t, Handler> m_handlers;
    std::map<vyn::iid_t, vyn::result_t> m_refusals;
    std::map<vyn::iid_t, Served> m_served;
    vyn::result_t m_defaultCode = vyn::eNotFound;
    std::vector<Request> m_requests;
};

}  // namespace doubles

#include "vyn/rtl/event_subscription.h"

#include "vyn/rtl/error_handling/exception_conversion.h"
#include "vyn/rtl/objptr.h"

namespace vyn {

EventSubscription::~EventSubscription() {
    if (m_link != nullptr) {
        IObject* const link = m_link;
        m_link = nullptr;
        link->Release();
    }
    if (m_source != nullptr) {
        IEventSource* const source = m_source;
        m_source = nullptr;
        source->Release();
    }
}

std::uint32_t VYN_CALL EventSubscription::AddRef() {
    return m_refCount.Add();
}

std::uint32_t VYN_CALL EventSubscription::Release() {
    const std::uint32_t count = m_refCount.Remove();
    if (count == 0) {
        // May destroy the owner and this sink with it: only the local is used after.
        Detach();
    }
    return count;
}

result_t VYN_CALL EventSubscription::QueryInterface(iid_t iid, void** out) {
    // The answer goes through the caller's pointer: refuse one that is missing.
    if (out == nullptr) {
        return eInvalidArgument;
    }
    if (iid != IEventSink::IID && iid != IObject::IID) {
        return eInterfaceNotSupported;
    }
    AddRef();
    *out = static_cast<IEventSink*>(this);
    return sOk;
}

result_t VYN_CALL EventSubscription::OnEvent1(std::uint32_t /*eventId*/, IObject* /*data*/) {
    return sOk;
}

result_t VYN_CALL EventSubscription::OnEvent2(std::uint32_t /*eventId*/, IObject* /*data*/) {
    return sOk;
}

result_t VYN_CALL EventSubscription::OnEvent3(std::uint32_t eventId, IObject* data) try {
    return m_handler->HandleEvent(eventId, data);
} catch (...) {
    // The source is the host's: nothing thrown by the owner reaches it.
    return ExceptionToResultCode();
}

result_t VYN_CALL EventSubscription::OnEvent4(std::uint32_t /*eventId*/, IObject* /*data*/) {
    return sOk;
}

void EventSubscription::Link(IObject* owner) noexcept {
    if (owner != nullptr) {
        owner->AddRef();
    }
    IObject* const old = m_link;
    m_link = owner;
    if (old != nullptr) {
        old->Release();
    }
}

result_t EventSubscription::Subscribe(IServiceLocator* locator) {
    objptr_t<IEventSource> source;
    const result_t found = locator->GetInterface(IEventSource::IID, 0, AsOut(source.Ref()));
    if (found != sOk) {
        return found;
    }
    // A locator that answers success without a source would have us call
    // through a null pointer next.
    if (!source) {
        return eUnexpected;
    }
    source->AddRef();
    IEventSource* const old = m_source;
    m_source = source.Get();
    if (old != nullptr) {
        old->Release();
    }
    const result_t subscribed = m_source->Subscribe(this);
    if (subscribed != sOk) {
        Unsubscribe();
    }
    return subscribed;
}

result_t EventSubscription::Unsubscribe() {
    if (m_source == nullptr) {
        return sFalse;
    }
    // Cleared first: the source's answer may come after the owner is gone.
    IEventSource* const source = m_source;
    m_source = nullptr;
    const result_t result = source->Unsubscribe(this);
    source->Release();
    return result;
}

void EventSubscription::Detach() noexcept {
    if (m_link == nullptr) {
        return;
    }
    // The link may hold the owner's last reference: a temporary one keeps the
    // owner (and this sink) whole while the member is cleared.
    IObject* const keep = m_link;
    keep->AddRef();
    m_link = nullptr;
    keep->Release();
    keep->Release();
}

}  // namespace vyn

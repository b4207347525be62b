#pragma once
// Event subscriptions: how an object hears the host's events.
//
// vyn::EventSubscription is a small sink object embedded in its owner, with a
// count of its own. It subscribes itself to the host's vyn::IEventSource and
// passes the third event on to its owner. While the source may call it, the
// sink keeps its owner alive through the link: one reference on the owner.
// The owner's final Release (vyn::ConstructedObject, vyn/rtl/object_factory.h)
// breaks that cycle when only the link is left: it unsubscribes, the source
// gives the sink up, the sink's count falls to 0, the sink releases the link
// and with it the owner.
//
// An owner built by a factory derives from vyn::EventSinkObject over its
// interfaces, handles the event and subscribes in its initialisation step:
//
//   class Service : public vyn::EventSinkObject<IService> {
//   public:
//       explicit Service(vyn::IServiceLocator* locator) : EventSinkObject(locator) {}
//       vyn::result_t Init(vyn::IServiceLocator*) { return SubscribeEvents(); }
//   protected:
//       vyn::result_t OnEvent(std::uint32_t eventId, vyn::IObject* data) override;
//   };

#include <cstdint>

#include "vyn/rtl/detail/reference_count.h"
#include "vyn/rtl/event_sink.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/object_factory.h"
#include "vyn/rtl/service_locator.h"

namespace vyn {

// What the owner of a subscription does with the event it hears.
class EventHandler {
public:
    virtual result_t HandleEvent(std::uint32_t eventId, IObject* data) = 0;

protected:
    ~EventHandler() = default;
};

class EventSubscription final : public IEventSink {
public:
    explicit EventSubscription(EventHandler& handler) noexcept : m_handler(&handler) {}
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    // Releases the link, then the source.
    ~EventSubscription();

    // The sink's own count. Its last Release detaches the owner; the sink
    // itself is part of the owner and never freed on its own.
    std::uint32_t VYN_CALL AddRef() override;
    std::uint32_t VYN_CALL Release() override;
    // The sink for 0 and IEventSink::IID; other ids leave out as it was.
    result_t VYN_CALL QueryInterface(iid_t iid, void** out) override;

    // The third event goes to the owner's handler; the others are answered 0.
    result_t VYN_CALL OnEvent1(std::uint32_t eventId, IObject* data) override;
    result_t VYN_CALL OnEvent2(std::uint32_t eventId, IObject* data) override;
    result_t VYN_CALL OnEvent3(std::uint32_t eventId, IObject* data) override;
    result_t VYN_CALL OnEvent4(std::uint32_t eventId, IObject* data) override;

    // Keeps one reference on owner as the link, in place of any earlier one.
    void Link(IObject* owner) noexcept;
    // Subscribes the sink to the source the locator serves. Only 0 is
    // success: the sink is unsubscribed again after any other answer, which is
    // returned.
    result_t Subscribe(IServiceLocator* locator);
    // 1 (vyn::sFalse) when not subscribed, else the source's answer.
    result_t Unsubscribe();
    // Releases the link. The owner may be destroyed by it: touch nothing of
    // it (this sink included) afterwards.
    void Detach() noexcept;

    bool linked() const noexcept { return m_link != nullptr; }
    bool subscribed() const noexcept { return m_source != nullptr; }
    // Whether anyone (the source above all) still holds a reference on the sink.
    bool held() const noexcept { return m_refCount.Held(); }

private:
    EventHandler* m_handler;
    IEventSource* m_source = nullptr;
    detail::ReferenceCount m_refCount{0};
    IObject* m_link = nullptr;
};

namespace detail {
template <class First, class... Rest>
struct FirstOf {
    using type = First;
};
}  // namespace detail

// The base of a factory-made class that owns an event subscription: its
// interfaces, the subscription, then the host's three services. Destroyed
// in the reverse order: link, source, locator, tracer, allocator.
template <class... Interfaces>
class EventSinkObject : public ModuleClass<Interfaces...>, private EventHandler {
public:
    // The construction template's final Release asks these (see
    // vyn::ConstructedObject): whether the link holds a reference, and to
    // give it up.
    bool HoldsReleaseLink() const noexcept { return m_subscription.linked(); }
    void BreakReleaseLink() {
        // After a failed Unsubscribe the link goes at once only when nobody
        // holds the sink: it lives inside this object, so a holder left (a
        // source that did not let go) keeps it, and its last release of the
        // sink detaches.
        if (m_subscription.Unsubscribe() != sOk && !m_subscription.held()) {
            m_subscription.Detach();
        }
    }

protected:
    explicit EventSinkObject(IServiceLocator* locator)
        : ModuleClass<Interfaces...>(locator), m_subscription(*this) {}
    ~EventSinkObject() = default;

    // Links the object to its sink and subscribes the sink with the object's
    // own locator. Call it once the object is complete (its initialisation
    // step), never from the constructor.
    result_t SubscribeEvents() {
        using Primary = typename detail::FirstOf<Interfaces...>::type;
        m_subscription.Link(static_cast<Primary*>(this));
        return m_subscription.Subscribe(this->GetServiceLocator());
    }

    // The third event of the sink; its answer goes back to the source.
    virtual result_t OnEvent(std::uint32_t eventId, IObject* data) = 0;

    EventSubscription& subscription() noexcept { return m_subscription; }
    const EventSubscription& subscription() const noexcept { return m_subscription; }

private:
    result_t HandleEvent(std::uint32_t eventId, IObject* data) final { return OnEvent(eventId, data); }

    EventSubscription m_subscription;
};

}  // namespace vyn

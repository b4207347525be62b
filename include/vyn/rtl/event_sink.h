#pragma once
// The host's event source and the sink the module subscribes to it. The
// source is the host's; the sink is what the module hands it.

#include <cstdint>

#include "vyn/rtl/config.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/result_code.h"

namespace vyn {

// Four event operations, called by the host's source. What each event's
// arguments mean is the host's and the owner's business; the sink passes
// them on unchanged.
struct IEventSink : IObject {
    static constexpr iid_t IID = 0xb56b8ad2;
    virtual result_t VYN_CALL OnEvent1(std::uint32_t eventId, IObject* data) = 0;
    virtual result_t VYN_CALL OnEvent2(std::uint32_t eventId, IObject* data) = 0;
    virtual result_t VYN_CALL OnEvent3(std::uint32_t eventId, IObject* data) = 0;
    virtual result_t VYN_CALL OnEvent4(std::uint32_t eventId, IObject* data) = 0;
};

// Sends host events to the sinks subscribed to it; keeps a reference to
// each subscribed sink until it is unsubscribed.
struct IEventSource : IObject {
    static constexpr iid_t IID = 0xb5ca0316;
    virtual result_t VYN_CALL Subscribe(IEventSink* sink) = 0;
    virtual result_t VYN_CALL Unsubscribe(IEventSink* sink) = 0;
};

}  // namespace vyn

#pragma once
// The host's side of a multi-object cleanup: the objects it names, the entries
// that hand them out, the enumerator over the entries, and the cleanup
// callbacks that receive the events.
//
// Reference counting and logging as DoubleObject. Logged operations:
// "<entry>.GetObject", "<enumerator>.Next", "<callbacks>.OnCleanupEvent".

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "tests/doubles/double_object.h"

namespace doubles {

// An object the host names for cleanup; it has no operation of its own.
class HostObjectDouble : public DoubleObject, public vyn::IObject {
public:
    HostObjectDouble(EventLog& log, std::string name) : DoubleObject(log, std::move(name)) {}

    DOUBLES_OBJECT_OPERATIONS({vyn::IObject::IID, static_cast<vyn::IObject*>(this)})
};

// Hands out its object (with a reference) or answers a scripted failure;
// object may be null to hand out a null object with success.
class CleanupEntryDouble : public DoubleObject, public ICleanupEntry {
public:
    CleanupEntryDouble(EventLog& log, std::string name, vyn::IObject* object, vyn::result_t answer = vyn::sOk)
        : DoubleObject(log, std::move(name)), m_object(object), m_answer(answer) {}

    DOUBLES_OBJECT_OPERATIONS({ICleanupEntry::IID, static_cast<ICleanupEntry*>(this)})
    vyn::result_t VYN_CALL GetObject(vyn::IObject** object) override;

private:
    vyn::IObject* m_object;
    vyn::result_t m_answer;
};

// Answers Next from a queue of steps, each a code and the entry handed out
// with it (with a reference; null is handed out as null), then with the end
// code (vyn::eNotFound unless set). A failing step hands out nothing: its
// entry, if any, is left in the out parameter without a reference, as a
// faulty peer might leave one.
class CleanupEnumeratorDouble : public DoubleObject, public ICleanupObjectEnumerator {
public:
    explicit CleanupEnumeratorDouble(EventLog& log) : DoubleObject(log, "enumerator") {}

    DOUBLES_OBJECT_OPERATIONS({ICleanupObjectEnumerator::IID, static_cast<ICleanupObjectEnumerator*>(this)})
    vyn::result_t VYN_CALL Next(ICleanupEntry** entry) override;

    void QueueEntry(ICleanupEntry* entry, vyn::result_t code = vyn::sOk) { m_steps.push_back({code, entry}); }
    void SetEndCode(vyn::result_t code) { m_endCode = code; }
    std::size_t calls() const { return m_calls; }

private:
    struct Step {
        vyn::result_t code;
        ICleanupEntry* entry;
    };
    std::deque<Step> m_steps;
    vyn::result_t m_endCode = vyn::eNotFound;
    std::size_t m_calls = 0;
};

// Keeps every event record it receives; answers the scripted
// "OnCleanupEvent" code.
class CleanupCallbacksDouble : public DoubleObject, public ICleanupCallbacks {
public:
    struct Event {
        std::uint32_t reserved;
        CleanupEventRecord record;
    };

    explicit CleanupCallbacksDouble(EventLog& log) : DoubleObject(log, "callbacks") {}

    DOUBLES_OBJECT_OPERATIONS({ICleanupCallbacks::IID, static_cast<ICleanupCallbacks*>(this)})
    vyn::result_t VYN_CALL OnCleanupEvent(std::uint32_t reserved, const CleanupEventRecord* event) override;

    const std::vector<Event>& events() const { return m_events; }

private:
    std::vector<Event> m_events;
};

}  // namespace doubles

#pragma once
// One log of calls shared by every host and engine double of a test, so that
// a test can assert the order of calls across host, module and engines (for
// example: the engine object is released before its module is unloaded).

#include <cstddef>
#include <string>
#include <vector>

namespace doubles {

class EventLog {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    void Add(std::string event) {
        if (m_recording) {
            m_events.push_back(std::move(event));
        }
    }
    // Events are dropped from now on: a benchmark that runs the doubles
    // millions of times keeps no list that grows with them.
    void StopRecording() { m_recording = false; }
    void Clear() { m_events.clear(); }
    const std::vector<std::string>& events() const { return m_events; }

    // Index of the first event equal to `event`, or npos.
    std::size_t IndexOf(const std::string& event) const;
    bool Contains(const std::string& event) const { return IndexOf(event) != npos; }
    std::size_t Count(const std::string& event) const;
    // True when both events happened and the first `earlier` precedes the
    // first `later`.
    bool InOrder(const std::string& earlier, const std::string& later) const;
    // The events joined by "\n", for failure messages.
    std::string Dump() const;

private:
    std::vector<std::string> m_events;
    bool m_recording = true;
};

}  // namespace doubles

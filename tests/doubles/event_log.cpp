/*
 * Searches the log by comparing whole event strings, so "avengine.Init" does not match
 * "avengine.Init2", and formats values and events as text.
 */
#include "tests/doubles/event_log.h"

#include <algorithm>
#include <cstdio>

#include "tests/doubles/double_object.h"

namespace doubles {

std::size_t EventLog::IndexOf(const std::string& event) const {
    const auto it = std::find(m_events.begin(), m_events.end(), event);
    return it == m_events.end() ? npos : static_cast<std::size_t>(it - m_events.begin());
}

std::size_t EventLog::Count(const std::string& event) const {
    return static_cast<std::size_t>(std::count(m_events.begin(), m_events.end(), event));
}

// Compares first occurrences only, so a later repeat of either event changes nothing, and an event
// is never in order with itself.
bool EventLog::InOrder(const std::string& earlier, const std::string& later) const {
    const std::size_t first = IndexOf(earlier);
    const std::size_t second = IndexOf(later);
    return first != npos && second != npos && first < second;
}

std::string EventLog::Dump() const {
    std::string text;
    for (const std::string& event : m_events) {
        text += event;
        text += '\n';
    }
    return text;
}

// Pads with zeros: 0x2a becomes "0x0000002a", 10 characters plus the terminator.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(value));
    return text;
}

}  // namespace doubles

/*
 * Searches a sliding window for all patterns and reports one match per call. Feed appends the
 * chunk, picks the lowest match position, then drops the bytes no later match can start in.
 * Between calls, m_windowOffset plus the window's size equals m_next.
 */
#include "demo/avengine/pattern_search.h"

#include <algorithm>
#include <cstring>

namespace demo::avengine {

// The signatures are held by reference, so they must outlive the search and keep their patterns,
// none of which may be empty.
PatternSearch::PatternSearch(const std::vector<Signature>& signatures) : m_signatures(signatures) {
    for (const Signature& signature : signatures) {
        m_keep = std::max(m_keep, signature.pattern.size() - 1);
    }
}

void PatternSearch::Restart(std::uint64_t from) {
    m_window.clear();
    m_windowOffset = from;
    m_next = from;
}

bool PatternSearch::Feed(const std::uint8_t* data, std::size_t size, PatternMatch& match) {
    m_window.insert(m_window.end(), data, data + size);
    m_next += size;
    bool found = false;
    std::size_t best = m_window.size();
    for (std::size_t s = 0; s < m_signatures.size(); ++s) {
        const std::vector<std::uint8_t>& pattern = m_signatures[s].pattern;
        if (pattern.size() > m_window.size()) {
            continue;
        }
        const auto at = std::search(m_window.begin(), m_window.end(), pattern.begin(), pattern.end());
        const std::size_t position = static_cast<std::size_t>(at - m_window.begin());
        // The strict comparison lets the earlier signature win when two match at the same
        // position.
        if (at != m_window.end() && position < best) {
            best = position;
            match.signature = s;
            match.offset = m_windowOffset + position;
            found = true;
        }
    }
    // Keep what a later pattern could still start in: the bytes behind a
    // match's first byte, or the tail of the window.
    std::size_t drop = found ? best + 1 : (m_window.size() > m_keep ? m_window.size() - m_keep : 0);
    m_window.erase(m_window.begin(), m_window.begin() + static_cast<std::ptrdiff_t>(drop));
    // With 100 bytes in the window and m_keep 9, no match drops 91; a match at 40 drops 41, and
    // the 59 left are searched again by the next call.
    m_windowOffset += drop;
    return found;
}

}  // namespace demo::avengine

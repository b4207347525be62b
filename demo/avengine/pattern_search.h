#pragma once
// Finds the signatures' patterns in an object read chunk by chunk. A pattern
// may straddle two chunks: the search keeps the last bytes of the previous
// chunk (one fewer than the longest pattern) in front of the next one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "demo/avengine/signature_base.h"

namespace demo::avengine {

struct PatternMatch {
    std::size_t signature = 0;
    std::uint64_t offset = 0;
};

class PatternSearch {
public:
    explicit PatternSearch(const std::vector<Signature>& signatures);

    // Starts again at offset `from` of the object (after a cure, behind the
    // overwritten bytes).
    void Restart(std::uint64_t from);
    // The next chunk, which starts where the previous one ended (or at the
    // restart offset). True with the earliest match that ends in this chunk;
    // the search then goes on behind that match's first byte.
    bool Feed(const std::uint8_t* data, std::size_t size, PatternMatch& match);
    // Where the next chunk starts.
    std::uint64_t NextOffset() const { return m_next; }

private:
    const std::vector<Signature>& m_signatures;
    std::size_t m_keep = 0;
    std::vector<std::uint8_t> m_window;
    std::uint64_t m_windowOffset = 0;
    std::uint64_t m_next = 0;
};

}  // namespace demo::avengine

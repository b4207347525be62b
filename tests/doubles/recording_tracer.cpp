/*
 * Lends heap blocks to a trace writer and turns each committed block into a stored record. The map
 * m_lent, keyed by block address, ties the steps together: a start adds an entry, a growth moves
 * it to a new block, and a commit removes it and frees the block. A pointer without an entry is
 * therefore misuse, which is counted and refused. The text and check queries read only committed
 * records.
 */
#include "tests/doubles/recording_tracer.h"

#include <cstring>

namespace doubles {

namespace {

// ParseCheck finds its way by these two literals, so they must match the text of a failed-check
// record character for character.
constexpr char kFailedResult[] = ") failed: result = ";
constexpr char kSeparator[] = "),(";

}  // namespace

RecordingTracer::~RecordingTracer() {
    // Frees the blocks that were lent but never committed.
    for (auto& entry : m_lent) {
        delete[] entry.first;
    }
}

vyn::result_t VYN_CALL RecordingTracer::GetRecordBuffer(std::uint32_t level, char** buffer,
                                                        std::size_t size) {
    // Kept ahead of every test below, so refused and faulty requests are listed too.
    if (m_keepRequests) {
        m_requests.push_back({level, size});
    }
    if (buffer == nullptr) {
        ++m_protocolFaults;
        return vyn::eInvalidArgument;
    }
    if (level == vyn::kTraceGrow) {
        auto found = m_lent.find(*buffer);
        if (found == m_lent.end()) {
            ++m_protocolFaults;
            return vyn::eInvalidArgument;
        }
        // Refused growths count as well. After 3 growths, RefuseNthGrowth(1) sets the mark to 4,
        // so the next one fails and the fifth passes. The initial mark of 0 never matches, as the
        // count is at least 1 here.
        ++m_growths;
        if (m_refuseGrowth || m_growths == m_refuseGrowthAt) {
            // The old block stays lent and the caller's pointer is unchanged, so the writer can
            // still commit what it has.
            return vyn::eOutOfMemory;
        }
        char* grown = new char[size];
        // After a refused growth the writer starts again from nothing and may
        // ask for less than it holds; only what fits is kept.
        std::memcpy(grown, found->first, size < found->second.size ? size : found->second.size);
        // Takes the starting level from the old entry, since the request itself carries only the
        // growth marker. It must be read before the erase, which invalidates the iterator.
        const Lent lent{found->second.level, size};
        delete[] found->first;
        m_lent.erase(found);
        m_lent.emplace(grown, lent);
        *buffer = grown;
        return vyn::sOk;
    }
    // A leftover pointer at a start is counted as a fault, but the request is still answered.
    if (*buffer != nullptr) {
        ++m_protocolFaults;
    }
    if (m_refusedLevels.count(level) != 0) {
        return vyn::eNotFound;
    }
    char* block = new char[size];
    // A nonzero fill makes bytes the writer skipped show up in the record instead of passing for
    // terminators.
    std::memset(block, 0xa5, size);
    m_lent.emplace(block, Lent{level, size});
    *buffer = block;
    return vyn::sOk;
}

vyn::result_t VYN_CALL RecordingTracer::CommitRecord(char* buffer, std::size_t length) {
    auto found = m_lent.find(buffer);
    if (found == m_lent.end()) {
        ++m_protocolFaults;
        return vyn::eInvalidArgument;
    }
    if (length > found->second.size) {
        ++m_protocolFaults;
        // Clamped so that the copy stays inside the block: committing 70 bytes of a 64-byte block
        // counts one fault and stores 64.
        length = found->second.size;
    }
    // The text is copied by length, so embedded zero bytes survive, and it must be copied before
    // the block is freed.
    m_records.push_back({found->second.level, std::string(buffer, length)});
    delete[] found->first;
    m_lent.erase(found);
    return vyn::sOk;
}

std::vector<std::string> RecordingTracer::texts() const {
    std::vector<std::string> out;
    for (const Record& record : m_records) {
        out.push_back(record.text);
    }
    return out;
}

std::vector<std::string> RecordingTracer::texts(std::uint32_t level) const {
    std::vector<std::string> out;
    for (const Record& record : m_records) {
        if (record.level == level) {
            out.push_back(record.text);
        }
    }
    return out;
}

std::vector<ParsedCheck> RecordingTracer::checks() const {
    std::vector<ParsedCheck> out;
    for (const Record& record : m_records) {
        // Records of another form are skipped, so positions here need not match those in
        // records().
        if (auto parsed = ParseCheck(record.text)) {
            out.push_back(*parsed);
        }
    }
    return out;
}

// The file ends at the first ':' that is followed by a (possibly negative)
// line number and '('; the condition is what lies between the last "),(" and
// the last ") failed: result = ", so expressions may hold parentheses.
std::optional<ParsedCheck> RecordingTracer::ParseCheck(const std::string& text) {
    const std::size_t tail = text.rfind(kFailedResult);
    if (tail == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t separator = text.rfind(kSeparator, tail);
    if (separator == std::string::npos) {
        return std::nullopt;
    }
    for (std::size_t colon = text.find(':'); colon != std::string::npos && colon < separator;
         colon = text.find(':', colon + 1)) {
        std::size_t pos = colon + 1;
        if (pos < text.size() && text[pos] == '-') {
            ++pos;
        }
        const std::size_t digitsBegin = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            ++pos;
        }
        // The bracket must lie before the separator, or the expression length computed below would
        // wrap around.
        if (pos == digitsBegin || pos >= text.size() || text[pos] != '(' || pos > separator) {
            continue;
        }
        ParsedCheck parsed;
        parsed.file = text.substr(0, colon);
        parsed.line = std::stoi(text.substr(colon + 1, pos - colon - 1));
        parsed.expression = text.substr(pos + 1, separator - pos - 1);
        const std::size_t conditionBegin = separator + std::strlen(kSeparator);
        parsed.condition = text.substr(conditionBegin, tail - conditionBegin);
        parsed.value = text.substr(tail + std::strlen(kFailedResult));
        return parsed;
    }
    return std::nullopt;
}

}  // namespace doubles

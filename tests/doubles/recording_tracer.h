#pragma once
// The tracer double: a hand-written fake of vyn::ITracer that lends real
// buffers, keeps every committed record with its level, and lets a test refuse
// levels or growth to see how the code under test copes.
//
// Reference counting as TestOwnedObject: a balanced run ends at 0. Each growth hands out a fresh block and
// frees the old one, so a writer that keeps using a stale buffer shows under the sanitizer. Misuse (commit of
// an unknown buffer, a length beyond what was lent, growth of a buffer not lent) is counted in
// protocol_faults().

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/doubles/test_owned_object.h"
#include "vyn/rtl/tracer.h"

namespace doubles {

// A failed-check record taken apart: file:line(expression),(condition) failed: result = value
struct ParsedCheck {
    std::string file;
    int line = 0;
    std::string expression;
    std::string condition;
    std::string value;
};

class RecordingTracer : public TestOwnedObject<vyn::ITracer> {
public:
    struct Record {
        std::uint32_t level;
        std::string text;
    };
    struct Request {
        std::uint32_t level;  // vyn::kTraceGrow for a growth
        std::size_t size;
    };

    RecordingTracer() = default;
    RecordingTracer(const RecordingTracer&) = delete;
    RecordingTracer& operator=(const RecordingTracer&) = delete;
    virtual ~RecordingTracer();

    vyn::result_t VYN_CALL GetRecordBuffer(std::uint32_t level, char** buffer, std::size_t size) override;
    vyn::result_t VYN_CALL CommitRecord(char* buffer, std::size_t length) override;

    // --- script ----------------------------------------------------------------
    // Starts of this level are refused (answer vyn::eNotFound) until accepted again.
    void RefuseLevel(std::uint32_t level) { m_refusedLevels.insert(level); }
    void AcceptLevel(std::uint32_t level) { m_refusedLevels.erase(level); }
    // Every growth from now on is refused (answer vyn::eOutOfMemory).
    void RefuseGrowth(bool refuse = true) { m_refuseGrowth = refuse; }
    // Only the nth growth from now on (1 = the next) is refused.
    void RefuseNthGrowth(std::size_t nth) { m_refuseGrowthAt = m_growths + nth; }
    // Requests are no longer kept in requests(): a benchmark that traces
    // millions of times keeps no list that grows with them.
    void StopKeepingRequests() { m_keepRequests = false; }

    // --- observation -----------------------------------------------------------
    const std::vector<Record>& records() const { return m_records; }
    // Texts of the committed records, in commit order.
    std::vector<std::string> texts() const;
    // Texts of the committed records of one level.
    std::vector<std::string> texts(std::uint32_t level) const;
    // Every GetRecordBuffer call, refused ones included.
    const std::vector<Request>& requests() const { return m_requests; }
    // Buffers lent and not yet committed.
    std::size_t open_records() const { return m_lent.size(); }
    std::size_t protocol_faults() const { return m_protocolFaults; }

    // The committed records that parse as failed-check records.
    std::vector<ParsedCheck> checks() const;
    // Takes one record's text apart; nullopt when it is no failed-check record.
    static std::optional<ParsedCheck> ParseCheck(const std::string& text);

private:
    struct Lent {
        std::uint32_t level;
        std::size_t size;
    };

    std::set<std::uint32_t> m_refusedLevels;
    bool m_refuseGrowth = false;
    std::size_t m_growths = 0;
    std::size_t m_refuseGrowthAt = 0;
    std::map<char*, Lent> m_lent;
    std::vector<Record> m_records;
    std::vector<Request> m_requests;
    bool m_keepRequests = true;
    std::size_t m_protocolFaults = 0;
};

}  // namespace doubles

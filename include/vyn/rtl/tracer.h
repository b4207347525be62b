#pragma once
// The host's tracer. A trace record is one UTF-8 line in a buffer that the
// tracer lends: the module asks for a buffer of a level, writes into it, asks
// for more room when it runs out, and hands it back with the length written.

#include <cstddef>
#include <cstdint>

#include "vyn/rtl/object.h"

namespace vyn {

// Levels the module writes at; the tracer decides which of them it records.
constexpr std::uint32_t kTraceError = 300;
constexpr std::uint32_t kTraceWarning = 500;
constexpr std::uint32_t kTraceInfo = 700;
// Passed in place of a level to enlarge the buffer already lent.
constexpr std::uint32_t kTraceGrow = 1000;

// Size of the buffer asked for when a record starts.
constexpr std::size_t kTraceInitialSize = 512;

struct ITracer : IObject {
    static constexpr iid_t IID = 0x6ef3329b;
    // With a level, *buffer null and a size: start a record and lend a buffer
    // of at least size bytes. With kTraceGrow, the lent *buffer and a larger
    // size: enlarge it, keeping its contents. 0 means granted.
    virtual result_t VYN_CALL GetRecordBuffer(std::uint32_t level, char** buffer, std::size_t size) = 0;
    // Takes the lent buffer back with the number of bytes written; the record
    // is complete. The module does not look at the answer.
    virtual result_t VYN_CALL CommitRecord(char* buffer, std::size_t length) = 0;
};

}  // namespace vyn

#pragma once
// The catch dispatch that every interface operation of the module ends in: no
// exception leaves an operation; the one in flight becomes a result code and,
// with a tracer at hand, one record at level 300 with its text.
//
// In one line at the end of an operation:
//     catch (...) { return vyn::ManageException(GetTracer()); }
// or around the whole body:
//     return vyn::CallAndConvert(GetTracer(), [&] { ...; return vyn::sOk; });
//
// Codes, first match wins: contract::RequireViolation 0x80000073,
// contract::InvariantViolation 0x80000074, contract::EnsureViolation
// 0x80000075, ResultCodeException its own code (any success code becomes
// 0x80000040, so a failed operation never answers success), any other
// Exception 0x80000072, std::bad_alloc and std::length_error 0x80000041, any
// other std::exception 0x80000072, anything else 0x80000072 and no record.

#include <cstdint>

#include "vyn/rtl/result_code.h"
#include "vyn/rtl/service_locator.h"
#include "vyn/rtl/tracer.h"

namespace vyn {

// Where a dispatch writes: tracer may be null (nothing is written); context is
// placed before the exception's text (null for none).
struct ExceptionTraceContext {
    ITracer* tracer;
    const char* context;
    std::uint32_t level;
};

// Each of these must be called inside a catch handler. None of them throws:
// a record that cannot be built costs the record its text, never the code.
// Without an exception in flight they answer eUnexpected.

// The code only; writes nothing.
result_t ExceptionToResultCode() noexcept;
// The code, after the record (for the standard and framework exceptions).
result_t TraceAndConvertException(const ExceptionTraceContext& trace) noexcept;
// Takes the tracer from the locator (parameter 0); without one, the code only.
result_t ManageException(IServiceLocator* locator, const char* context) noexcept;
result_t ManageException(ITracer* tracer, std::uint32_t level, const char* context) noexcept;
// Level 300; the form the implementation classes use from their handlers.
result_t ManageException(ITracer* tracer, const char* context = nullptr) noexcept;
result_t ManageException() noexcept;

// What a scan-level operation (the scan engine and its factory, and the
// sessions and scanners they make) answers for the result of its work: 0 for
// any success, a cancellation (vyn::eOperationCanceled) unchanged, and
// vyn::eUnspecifiedError for every other failure. Applied to a converted
// exception as well, which is how a success-coded exception's eUnexpected
// also becomes vyn::eUnspecifiedError there.
constexpr result_t NarrowScanResult(result_t code) noexcept {
    if (VYN_SUCCEEDED(code)) {
        return sOk;
    }
    return code == eOperationCanceled ? eOperationCanceled : eUnspecifiedError;
}

// Runs body (which answers a result_t) and converts whatever it throws.
template <class Body>
result_t CallAndConvert(ITracer* tracer, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return ManageException(tracer);
    }
}

}  // namespace vyn

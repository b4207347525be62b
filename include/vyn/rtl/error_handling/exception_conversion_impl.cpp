#include "vyn/rtl/error_handling/exception_conversion.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "vyn/rtl/error_handling/exceptions.h"
#include "vyn/rtl/error_handling/trace.h"

namespace vyn {

namespace {

// One record: the context, then what writeText puts; answers code. The tracer
// refusing the record changes nothing but the record.
template <class WriteText>
result_t Traced(const ExceptionTraceContext* trace, result_t code, const WriteText& writeText) noexcept {
    if (trace == nullptr) {
        return code;
    }
    TraceRecord record(trace->tracer, trace->level);
    if (!record) {
        return code;
    }
    TraceStream stream(record);
    if (trace->context != nullptr) {
        stream << trace->context;
    }
    writeText(stream);
    stream.Commit();
    return code;
}

// A framework exception's record holds its full text. Building that text
// allocates, and it runs inside the caller's catch handler exactly when memory
// may be gone; the class name then stands in for it, so the record is still
// handed back and nothing leaves the dispatch.
result_t Traced(const ExceptionTraceContext* trace, const Exception& exception, result_t code) noexcept {
    return Traced(trace, code, [&](TraceStream& stream) {
        try {
            stream << exception;
        } catch (...) {
            stream << exception.what();
        }
    });
}

// A standard exception's record holds what() ("(null)" for none).
result_t TracedWhat(const ExceptionTraceContext* trace, const char* what, result_t code) noexcept {
    return Traced(trace, code, [&](TraceStream& stream) { stream << what; });
}

result_t Dispatch(const ExceptionTraceContext* trace) noexcept {
    if (!std::current_exception()) {
        return eUnexpected;
    }
    try {
        throw;
    } catch (const contract::RequireViolation& e) {
        return Traced(trace, e, eRequireViolation);
    } catch (const contract::InvariantViolation& e) {
        return Traced(trace, e, eInvariantViolation);
    } catch (const contract::EnsureViolation& e) {
        return Traced(trace, e, eEnsureViolation);
    } catch (const ResultCodeException& e) {
        // A success code here would make a failed operation answer success.
        return Traced(trace, e, VYN_SUCCEEDED(e.code()) ? eUnexpected : e.code());
    } catch (const Exception& e) {
        return Traced(trace, e, eUnknownException);
    } catch (const std::bad_alloc& e) {
        return TracedWhat(trace, e.what(), eOutOfMemory);
    } catch (const std::length_error& e) {
        return TracedWhat(trace, e.what(), eOutOfMemory);
    } catch (const std::exception& e) {
        return TracedWhat(trace, e.what(), eUnknownException);
    } catch (...) {
        return eUnknownException;
    }
}

}  // namespace

result_t ExceptionToResultCode() noexcept {
    return Dispatch(nullptr);
}

result_t TraceAndConvertException(const ExceptionTraceContext& trace) noexcept {
    return Dispatch(&trace);
}

result_t ManageException(IServiceLocator* locator, const char* context) noexcept {
    void* tracer = nullptr;
    if (locator == nullptr) {
        return ExceptionToResultCode();
    }
    if (!VYN_SUCCEEDED(locator->GetInterface(ITracer::IID, 0, &tracer)) || tracer == nullptr) {
        // A locator may hand out a reference along with its failure; it is
        // given back unused, since a refused tracer writes no record.
        if (tracer != nullptr) {
            static_cast<ITracer*>(tracer)->Release();
        }
        return ExceptionToResultCode();
    }
    ITracer* const held = static_cast<ITracer*>(tracer);
    const result_t code = TraceAndConvertException(ExceptionTraceContext{held, context, kTraceError});
    held->Release();
    return code;
}

result_t ManageException(ITracer* tracer, std::uint32_t level, const char* context) noexcept {
    return TraceAndConvertException(ExceptionTraceContext{tracer, context, level});
}

result_t ManageException(ITracer* tracer, const char* context) noexcept {
    return ManageException(tracer, kTraceError, context);
}

result_t ManageException() noexcept {
    return ExceptionToResultCode();
}

}  // namespace vyn

/*
 * Checks what a catch-all handler answers when it turns the current exception into a result code
 * and, given a tracer, one text record. Dispatched throws inside a real try block and calls the
 * conversion from its handler, and the table of cases supplies throwers, expected codes and
 * expected texts to several tests. Recording doubles for the tracer and the service locator then
 * show what was written and whether references and record buffers were given back. The remaining
 * tests cover text that cannot be built, calls outside a handler and the narrowing of scan
 * results.
 */
#include "vyn/rtl/error_handling/exception_conversion.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "tests/doubles/recording_tracer.h"
#include "tests/doubles/service_locator_double.h"
#include "vyn/rtl/error_handling/exceptions.h"

namespace {

using doubles::RecordingTracer;
using doubles::ServiceLocatorDouble;

// A standard exception whose what() gives no text at all.
struct NullWhat : std::exception {
    // A null here would be undefined behaviour if passed straight to std::string, so the
    // conversion has to test for it. The case table expects the text "(null)".
    const char* what() const noexcept override { return nullptr; }
};

// A framework exception whose text cannot be built, as when memory runs out
// inside the handler.
template <class Thrown>
struct UnprintableException : vyn::ExceptionBase<UnprintableException<Thrown>, vyn::ResultCodeException> {
    UnprintableException(vyn::result_t code)
        : vyn::ExceptionBase<UnprintableException<Thrown>, vyn::ResultCodeException>("u", 1, code) {}
    // Fails while the first exception is still being handled. The code handed to the constructor
    // must survive this second throw.
    vyn::wstring_t description() const override { throw Thrown(); }
};

// Throws from raise and answers what dispatch gives inside the handler.
vyn::result_t Dispatched(const std::function<void()>& raise, const std::function<vyn::result_t()>& dispatch) {
    try {
        raise();
    } catch (...) {
        // The conversion has to be called from within the handler, because the exception is
        // current only until this block is left.
        return dispatch();
    }
    // Reached when raise returns normally. The sOk below also differs from the failure codes in
    // the case table, so such a case fails twice.
    ADD_FAILURE() << "nothing raised";
    return vyn::sOk;
}

// Must stay defined before the case table: objects of one source file are initialized in order of
// definition, and the table keeps this string's c_str() pointer.
const std::string kTracerFailure =
    "GetInterfaceException - 0x8000004c (Not found): iid = 0x6ef3329b. "
    "At include/vyn/rtl/error_handling/../objclient(110) ";

// One thrown exception with the code and the text expected for it. The text is given without a
// context prefix, so a test can add its own.
struct Case {
    const char* name;
    std::function<void()> raise;
    vyn::result_t code;
    const char* text;  // null: no record
};

// The code column holds the answer, while the text keeps the code that was thrown. A thrown
// 0x00000001 is therefore answered as 0x80000040 but still traced as "0x00000001 (False)".
// length_error shares the out-of-memory answer 0x80000041 with bad_alloc; other standard
// exceptions and non-class values end at 0x80000072.
const Case kCases[] = {
    {"require", [] { throw vyn::contract::RequireViolation("c", 1); }, 0x80000073,
     "RequireViolation - . At c(1) "},
    {"invariant", [] { throw vyn::contract::InvariantViolation("c", 2); }, 0x80000074,
     "InvariantViolation - . At c(2) "},
    {"ensure", [] { throw vyn::contract::EnsureViolation("c", 3); }, 0x80000075,
     "EnsureViolation - . At c(3) "},
    {"contract base", [] { throw vyn::contract::Exception("c", 4); }, 0x80000072,
     "ContractException - . At c(4) "},
    {"result code", [] { throw vyn::ResultCodeException("r", 5, vyn::eOperationCanceled); }, 0x80000051,
     "ResultCodeException - 0x80000051 (Operation cancelled). At r(5) "},
    {"result code 0", [] { throw vyn::ResultCodeException("r", 6, vyn::sOk); }, 0x80000040,
     "ResultCodeException - 0x00000000 (No error). At r(6) "},
    // Every success code is mapped, so that a failure never answers success.
    {"result code 1", [] { throw vyn::ResultCodeException("r", 7, vyn::sFalse); }, 0x80000040,
     "ResultCodeException - 0x00000001 (False). At r(7) "},
    {"result code max success", [] { throw vyn::ResultCodeException("r", 8, 0x7fffffff); }, 0x80000040,
     "ResultCodeException - 0x7fffffff (Unknown result code). At r(8) "},
    {"get interface",
     [] {
         throw vyn::GetInterfaceException(vyn::ITracer::IID, vyn::kGetInterfaceSourceFile,
                                          vyn::kGetInterfaceLine, vyn::eNotFound);
     },
     0x8000004c, kTracerFailure.c_str()},
    {"get interface with 0",
     [] {
         // The mapping of success codes holds for the derived exception too: 0 is answered as
         // 0x80000040, and the requested id 1 still appears in the text.
         throw vyn::GetInterfaceException(1, vyn::kGetInterfaceSourceFile, vyn::kGetInterfaceLine, vyn::sOk);
     },
     0x80000040,
     "GetInterfaceException - 0x00000000 (No error): iid = 0x00000001. "
     "At include/vyn/rtl/error_handling/../objclient(110) "},
    {"check failed", [] { throw vyn::CheckFailedException("a", 42); }, 0x80000072,
     "CheckFailedException - . At a(42) "},
    {"bad_alloc", [] { throw std::bad_alloc(); }, 0x80000041, "std::bad_alloc"},
    {"length_error", [] { throw std::length_error("too long"); }, 0x80000041, "too long"},
    {"bad_cast", [] { throw std::bad_cast(); }, 0x80000072, "std::bad_cast"},
    {"runtime_error", [] { throw std::runtime_error("odd"); }, 0x80000072, "odd"},
    {"out_of_range", [] { throw std::out_of_range("index"); }, 0x80000072, "index"},
    {"null what", [] { throw NullWhat(); }, 0x80000072, "(null)"},
    {"int", [] { throw 5; }, 0x80000072, nullptr},
    {"c text", [] { throw "text"; }, 0x80000072, nullptr},
};

TEST(ExceptionConversion, CodesAndRecordsOfEveryClause) {
    for (const Case& c : kCases) {
        // Each thrower runs four times per case, so it must throw afresh on each call and keep no
        // state.
        EXPECT_EQ(Dispatched(c.raise, [] { return vyn::ExceptionToResultCode(); }), c.code) << c.name;
        EXPECT_EQ(Dispatched(c.raise, [] { return vyn::ManageException(); }), c.code) << c.name;

        // A new tracer per case keeps the records of one case out of the next. The two traced
        // calls below share it, so the record with the context comes first and the plain one
        // second.
        RecordingTracer tracer;
        const vyn::result_t withContext = Dispatched(c.raise, [&] {
            return vyn::TraceAndConvertException(
                vyn::ExceptionTraceContext{&tracer, "ctx: ", vyn::kTraceError});
        });
        // Leaves level and context at their defaults; the check below shows these to be the error
        // level and no prefix.
        const vyn::result_t without = Dispatched(c.raise, [&] { return vyn::ManageException(&tracer); });
        EXPECT_EQ(withContext, c.code) << c.name;
        EXPECT_EQ(without, c.code) << c.name;
        // An int or a character pointer offers no text to the conversion, so no record is written
        // at all, not even one with the bare context.
        if (c.text == nullptr) {
            EXPECT_TRUE(tracer.records().empty()) << c.name;
        } else {
            EXPECT_EQ(tracer.texts(vyn::kTraceError),
                      (std::vector<std::string>{std::string("ctx: ") + c.text, c.text}))
                << c.name;
            // The text check above looks at the error level alone. Counting all records also rules
            // out extra ones at other levels.
            EXPECT_EQ(tracer.records().size(), 2u) << c.name;
        }
        EXPECT_EQ(tracer.references(), 0u) << c.name;
        // A buffer obtained from the tracer must be committed, or it would stay open here.
        EXPECT_EQ(tracer.open_records(), 0u) << c.name;
    }
}

TEST(ExceptionConversion, RefusedOrMissingTracerStillAnswersTheCode) {
    RecordingTracer refusing;
    // A tracer that hands out no buffer at this level may cost the record, but must not change the
    // answered code.
    refusing.RefuseLevel(vyn::kTraceError);
    for (const Case& c : kCases) {
        EXPECT_EQ(
            Dispatched(c.raise, [&] { return vyn::ManageException(&refusing, vyn::kTraceError, "ctx: "); }),
            c.code)
            << c.name;
        // The cast selects the tracer overload, since ManageException also accepts a service
        // locator pointer.
        EXPECT_EQ(
            Dispatched(c.raise, [] { return vyn::ManageException(static_cast<vyn::ITracer*>(nullptr)); }),
            c.code)
            << c.name;
    }
    EXPECT_TRUE(refusing.records().empty());
    EXPECT_EQ(refusing.references(), 0u);
}

TEST(ExceptionConversion, ThroughTheLocatorsTracer) {
    const char kContext[] = "Exception during object construction: ";
    RecordingTracer tracer;
    ServiceLocatorDouble locator;
    locator.Serve(static_cast<vyn::ITracer*>(&tracer));
    EXPECT_EQ(
        Dispatched([] { throw std::bad_alloc(); }, [&] { return vyn::ManageException(&locator, kContext); }),
        vyn::eOutOfMemory);
    EXPECT_EQ(tracer.texts(vyn::kTraceError),
              (std::vector<std::string>{"Exception during object construction: "
                                        "std::bad_alloc"}));
    // One lookup is enough for one exception. The size is asserted first because the next two
    // lines index the list.
    ASSERT_EQ(locator.requests().size(), 1u);
    EXPECT_EQ(locator.requests()[0].iid, vyn::ITracer::IID);
    EXPECT_EQ(locator.requests()[0].parameter, 0u);
    EXPECT_EQ(tracer.references(), 0u) << "the locator's reference is released";
    EXPECT_EQ(locator.references(), 0u);

    // A locator without a tracer: the same codes, nothing written.
    ServiceLocatorDouble bare;
    // The conversion runs inside a handler, so a failed lookup must not replace the code of the
    // exception being handled.
    bare.Refuse(vyn::ITracer::IID, vyn::eNotFound);
    for (const Case& c : kCases) {
        EXPECT_EQ(Dispatched(c.raise, [&] { return vyn::ManageException(&bare, kContext); }), c.code)
            << c.name;
    }
    EXPECT_EQ(
        Dispatched([] { throw 1; },
                   [] { return vyn::ManageException(static_cast<vyn::IServiceLocator*>(nullptr), "x"); }),
        vyn::eUnknownException);
    // A locator that claims success without handing an interface out.
    bare.Handle(vyn::ITracer::IID, [](std::uint64_t, void** out) {
        *out = nullptr;
        // Success alone does not prove that there is a tracer. The pointer has to be tested as
        // well, or this null would be called through.
        return vyn::sOk;
    });
    EXPECT_EQ(
        Dispatched([] { throw std::bad_alloc(); }, [&] { return vyn::ManageException(&bare, kContext); }),
        vyn::eOutOfMemory);
}

TEST(ExceptionConversion, TracerHandedOutWithAFailureIsReleasedUnused) {
    // A misbehaving locator stores a referenced tracer and still answers a
    // failure: the answer rules (untraced conversion), but the reference it
    // handed out must not leak.
    const vyn::result_t kFailures[] = {vyn::eNotFound, vyn::eInterfaceNotSupported, vyn::eUnexpected};
    for (const vyn::result_t failure : kFailures) {
        RecordingTracer tracer;
        ServiceLocatorDouble locator;
        locator.Handle(vyn::ITracer::IID, [&](std::uint64_t, void** out) {
            // Stands for the reference that travels with a handed-out interface. It raises the
            // count to 1, and the conversion owes one release for it.
            tracer.AddRef();
            *out = static_cast<vyn::ITracer*>(&tracer);
            return failure;
        });
        EXPECT_EQ(Dispatched([] { throw std::bad_alloc(); },
                             [&] { return vyn::ManageException(&locator, "ctx: "); }),
                  vyn::eOutOfMemory)
            << std::hex << failure;
        EXPECT_TRUE(tracer.records().empty()) << std::hex << failure;
        EXPECT_EQ(tracer.references(), 0u) << std::hex << failure;
        // A count of 0 shows that the reference was given back, and no underflow shows that it was
        // not given back twice.
        EXPECT_EQ(tracer.release_underflows(), 0u) << std::hex << failure;
    }
}

// A class name that is no UTF-8.
struct BadlyNamedException : vyn::ExceptionBase<BadlyNamedException, vyn::Exception> {
    BadlyNamedException() : vyn::ExceptionBase<BadlyNamedException, vyn::Exception>("n", 1) {}
    // The byte 0xff occurs in no valid UTF-8 text. The escape ends before the N, which is not a
    // hexadecimal digit.
    const char* what() const noexcept override { return "Badly\xffNamed"; }
};

// Text that cannot be converted is written as the fixed conversion-error
// text; text that cannot be built for want of memory (or any other failure)
// leaves the class name in its place.
TEST(ExceptionConversion, TextThatCannotBeBuiltCostsOnlyTheText) {
    const std::string kConversionError = "ctx: <Exception display text conversion error>";
    struct Row {
        const char* name;
        std::function<void()> raise;
        vyn::result_t code;
        std::string text;
    };
    // The kind of second failure decides the text: bad_alloc and int leave the class name, while
    // bad_cast counts as a conversion failure and gives the fixed text. The code still comes from
    // the first exception, so eAccessDenied stays eAccessDenied and a thrown sFalse becomes
    // eUnexpected.
    const Row rows[] = {
        {"bad_alloc while describing", [] { throw UnprintableException<std::bad_alloc>(vyn::eAccessDenied); },
         vyn::eAccessDenied, "ctx: ResultCodeException"},
        {"success code while describing", [] { throw UnprintableException<std::bad_alloc>(vyn::sFalse); },
         vyn::eUnexpected, "ctx: ResultCodeException"},
        {"non-standard throw while describing", [] { throw UnprintableException<int>(vyn::eNotFound); },
         vyn::eNotFound, "ctx: ResultCodeException"},
        {"conversion failure while describing",
         [] { throw UnprintableException<std::bad_cast>(vyn::eNotFound); }, vyn::eNotFound, kConversionError},
        {"file name that is no UTF-8", [] { throw vyn::CheckFailedException("\xff", 1); },
         vyn::eUnknownException, kConversionError},
        {"class name that is no UTF-8", [] { throw BadlyNamedException(); }, vyn::eUnknownException,
         kConversionError},
    };
    for (const Row& row : rows) {
        RecordingTracer tracer;
        EXPECT_EQ(Dispatched(row.raise, [&] { return vyn::ManageException(&tracer, "ctx: "); }), row.code)
            << row.name;
        // Asserted, not merely expected, because the next line reads the first record.
        ASSERT_EQ(tracer.records().size(), 1u) << row.name;
        EXPECT_EQ(tracer.records()[0].text, row.text) << row.name;
        EXPECT_EQ(tracer.open_records(), 0u) << row.name;
        EXPECT_EQ(tracer.references(), 0u) << row.name;
    }
}

TEST(ExceptionConversion, OneLineForAWholeOperation) {
    RecordingTracer tracer;
    // A returned success code passes unchanged and writes nothing, whereas a thrown sFalse is
    // answered as eUnexpected.
    EXPECT_EQ(vyn::CallAndConvert(&tracer, [] { return vyn::sFalse; }), vyn::sFalse);
    EXPECT_EQ(
        vyn::CallAndConvert(
            &tracer, []() -> vyn::result_t { throw vyn::ResultCodeException("op", 3, vyn::eInvalidState); }),
        vyn::eInvalidState);
    // The tracer served both calls, so a single text shows that the call that returned normally
    // left no record.
    EXPECT_EQ(tracer.texts(),
              (std::vector<std::string>{"ResultCodeException - 0x8000006a (Invalid state). At op(3) "}));
}

TEST(ExceptionConversion, OutsideAHandlerAnswersUnexpected) {
    RecordingTracer tracer;
    // A bare rethrow with no current exception ends in std::terminate, so the conversion must
    // notice this state and answer a code instead.
    EXPECT_EQ(vyn::ExceptionToResultCode(), vyn::eUnexpected);
    EXPECT_EQ(vyn::ManageException(&tracer), vyn::eUnexpected);
    EXPECT_TRUE(tracer.records().empty());
}

// The one narrowing of every scan-level operation: its callers (the scan
// engine's catch dispatch, the factory's CreateScanEngine and its fallback)
// rely on exactly these answers.
TEST(NarrowScanResult, CancellationPassesEveryOtherFailureIsOneCodeAndSuccessIsZero) {
    struct Row {
        vyn::result_t code;
        vyn::result_t narrowed;
    };
    // The values sit at the edges of the rule. 0x7fffffff is the highest success code and becomes
    // 0; 0x80000050 and 0x80000052 are the neighbours of the cancellation code 0x80000051 and must
    // not pass as cancellation; 0xffffffff is the highest failure.
    const Row rows[] = {
        {vyn::sOk, vyn::sOk},
        {vyn::sFalse, vyn::sOk},
        {0x7fffffff, vyn::sOk},
        {vyn::eOperationCanceled, vyn::eOperationCanceled},
        {vyn::eUnspecifiedError, vyn::eUnspecifiedError},
        {vyn::eUnexpected, vyn::eUnspecifiedError},
        {vyn::eInvalidArgument, vyn::eUnspecifiedError},
        {vyn::eOutOfMemory, vyn::eUnspecifiedError},
        {vyn::eUnknownException, vyn::eUnspecifiedError},
        {0x80000050, vyn::eUnspecifiedError},
        {0x80000052, vyn::eUnspecifiedError},
        {0xffffffff, vyn::eUnspecifiedError},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(vyn::NarrowScanResult(row.code), row.narrowed) << std::hex << row.code;
    }
    // Compiles only while the function can be evaluated at compile time, so losing constexpr
    // breaks the build.
    static_assert(vyn::NarrowScanResult(vyn::eOperationCanceled) == vyn::eOperationCanceled);
}

}  // namespace

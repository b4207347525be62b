#pragma once
// The framework's exceptions. Inside an implementation a failure travels as
// one of these; at the interface boundary the catch dispatch turns it into a
// result code and a trace record built from its full text.
//
//   std::exception
//   └ Exception                       file, line, description, nested copy
//     ├ ResultCodeException           + result code
//     │ └ GetInterfaceException       + interface id
//     ├ CheckFailedException
//     └ contract::Exception
//       ├ contract::RequireViolation
//       ├ contract::EnsureViolation
//       └ contract::InvariantViolation
//
// Each concrete class sits on ExceptionBase<Class, Base>, which gives it the
// copy (Clone) and the rethrow (Throw) that keep its dynamic type.

#include <cstdint>
#include <exception>

#include "vyn/rtl/basic_string.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/result_code.h"

namespace vyn {

// Where every failed interface request says it comes from, whichever code
// asked: the request helper's header and its line.
constexpr const char* kGetInterfaceSourceFile = "include/vyn/rtl/error_handling/../objclient";
constexpr std::uint32_t kGetInterfaceLine = 110;

class Exception : public std::exception {
public:
    // file is a static text that is not copied.
    Exception(const char* file, std::uint32_t line);
    Exception(const char* file, std::uint32_t line, const wstring_t& description,
              const Exception* nested = nullptr);
    // Copies the description (sharing its allocator) and clones the nested exception.
    Exception(const Exception& other);
    Exception& operator=(const Exception&) = delete;
    ~Exception() override;

    // A new string; here the stored description.
    virtual wstring_t description() const;
    // Raises a copy with this object's dynamic type.
    virtual void Throw() const = 0;
    // A copy with this object's dynamic type, from operator new; the caller deletes it.
    virtual Exception* Clone() const = 0;

    // what(), " - ", the description, ". At ", the file, "(", the line, ") ".
    // Allocates: std::bad_alloc, or std::bad_cast for a name that is no UTF-8.
    wstring_t full_text() const;

    const char* file() const noexcept { return m_file; }
    std::uint32_t line() const noexcept { return m_line; }
    const Exception* nested() const noexcept { return m_nested; }

private:
    const char* m_file;
    std::uint32_t m_line;
    wstring_t m_description;
    Exception* m_nested;
};

template <class Derived, class Base>
class ExceptionBase : public Base {
public:
    using Base::Base;

    void Throw() const override { throw static_cast<const Derived&>(*this); }
    Exception* Clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

class ResultCodeException : public ExceptionBase<ResultCodeException, Exception> {
public:
    ResultCodeException(const char* file, std::uint32_t line, result_t code);
    ResultCodeException(const char* file, std::uint32_t line, result_t code, const wstring_t& description);

    const char* what() const noexcept override;
    // "[stored description: ]0x%08x (code text)"
    wstring_t description() const override;

    result_t code() const noexcept { return m_code; }

private:
    result_t m_code;
};

// A locator or object refused an interface; raised at the fixed origin above.
class GetInterfaceException : public ExceptionBase<GetInterfaceException, ResultCodeException> {
public:
    GetInterfaceException(iid_t iid, const char* file, std::uint32_t line, result_t code);

    const char* what() const noexcept override;
    // The result-code description, then ": iid = 0x%08x".
    wstring_t description() const override;

    iid_t iid() const noexcept { return m_iid; }

private:
    iid_t m_iid;
};

class CheckFailedException : public ExceptionBase<CheckFailedException, Exception> {
public:
    CheckFailedException(const char* file, std::uint32_t line);

    const char* what() const noexcept override;
};

namespace contract {

// Contract violations: the module raises none itself, but the dispatch answers
// each with a code of its own when one arrives from elsewhere.
class Exception : public ExceptionBase<contract::Exception, vyn::Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override;
};

class RequireViolation : public ExceptionBase<RequireViolation, contract::Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override;
};

class EnsureViolation : public ExceptionBase<EnsureViolation, contract::Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override;
};

class InvariantViolation : public ExceptionBase<InvariantViolation, contract::Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override;
};

}  // namespace contract
}  // namespace vyn

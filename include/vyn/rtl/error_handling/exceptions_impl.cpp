/*
 * Builds the text of the module's exceptions from a source position, an optional description and,
 * for some types, a result code. full_text() goes through the virtual what() and description(), so
 * a derived class changes the whole line by overriding those two. The description overrides call
 * their base first and append their own part, which puts the most general text in front. A nested
 * exception is held as an owned clone that is deleted with its holder, and full_text() does not
 * include it.
 */
#include "vyn/rtl/error_handling/exceptions.h"

#include "vyn/rtl/result_code_text.h"
#include "vyn/rtl/text_conversion.h"

namespace vyn {

// --- Exception -----------------------------------------------------------------

Exception::Exception(const char* file, std::uint32_t line)
    : m_file(file), m_line(line), m_description(), m_nested(nullptr) {}

Exception::Exception(const char* file, std::uint32_t line, const wstring_t& description,
                     const Exception* nested)
    : m_file(file), m_line(line), m_description(description), m_nested(nullptr) {
    // The caller keeps its nested exception. This object owns a separate clone, so the original
    // may be destroyed first.
    if (nested != nullptr) {
        m_nested = nested->Clone();
    }
}

Exception::Exception(const Exception& other)
    : std::exception(other),
      m_file(other.m_file),
      m_line(other.m_line),
      m_description(other.m_description),
      m_nested(nullptr) {
    // Copying the pointer itself would make both destructors delete the same object, so the copy
    // gets its own clone.
    if (other.m_nested != nullptr) {
        m_nested = other.m_nested->Clone();
    }
}

Exception::~Exception() {
    delete m_nested;
}

wstring_t Exception::description() const {
    return m_description;
}

wstring_t Exception::full_text() const {
    wstring_t text = text::ToWideString(what());
    text += u" - ";
    text += description();
    text += u". At ";
    text += text::ToWideString(m_file);
    text += u"(";
    // The line reads as a signed number, as "%d" gives it.
    const std::int32_t line = static_cast<std::int32_t>(m_line);
    const std::uint32_t magnitude = line < 0 ? 0u - m_line : m_line;
    const IntegerDigits digits(magnitude, 10, false);
    const FormatSpec plain{0, 10, -1, 1, u' ', false};
    FormatInteger(text, plain, digits.digits(), digits.digit_count(), u"-", line < 0 ? 1 : 0);
    text += u") ";
    return text;
}

// --- ResultCodeException ---------------------------------------------------------

ResultCodeException::ResultCodeException(const char* file, std::uint32_t line, result_t code)
    : ExceptionBase(file, line), m_code(code) {}

ResultCodeException::ResultCodeException(const char* file, std::uint32_t line, result_t code,
                                         const wstring_t& description)
    : ExceptionBase(file, line, description), m_code(code) {}

const char* ResultCodeException::what() const noexcept {
    return "ResultCodeException";
}

wstring_t ResultCodeException::description() const {
    wstring_t text = Exception::description();
    // A stored description "open" gives "open: code (text)"; an empty one starts directly at the
    // code, without a separator.
    if (!text.empty()) {
        text += u": ";
    }
    text += text::ToWideString(FormatResultCode(m_code));
    text += u" (";
    text += GetResultCodeText(m_code);
    text += u")";
    return text;
}

// --- GetInterfaceException -------------------------------------------------------

GetInterfaceException::GetInterfaceException(iid_t iid, const char* file, std::uint32_t line, result_t code)
    : ExceptionBase(file, line, code), m_iid(iid) {}

const char* GetInterfaceException::what() const noexcept {
    return "GetInterfaceException";
}

wstring_t GetInterfaceException::description() const {
    wstring_t text = ResultCodeException::description();
    text += u": ";
    FormatText(text, FormatSpec{0, 10, -1, 1, u' ', false}, u"iid = 0x");
    // The "0x" is already in the text, so only the digits are formatted here, zero-filled to
    // eight: 0x1234 ends the text as "iid = 0x00001234".
    FormatUnsigned(text, FormatSpec{8, 16, -1, 1, u'0', false}, m_iid);
    return text;
}

// --- the rest ----------------------------------------------------------------------

CheckFailedException::CheckFailedException(const char* file, std::uint32_t line)
    : ExceptionBase(file, line) {}

const char* CheckFailedException::what() const noexcept {
    return "CheckFailedException";
}

namespace contract {

const char* Exception::what() const noexcept {
    return "ContractException";
}
const char* RequireViolation::what() const noexcept {
    return "RequireViolation";
}
const char* EnsureViolation::what() const noexcept {
    return "EnsureViolation";
}
const char* InvariantViolation::what() const noexcept {
    return "InvariantViolation";
}

}  // namespace contract
}  // namespace vyn

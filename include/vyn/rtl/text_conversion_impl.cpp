#include "vyn/rtl/text_conversion.h"

#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "uefi_runtime/rt_wchar.h"

namespace vyn {
namespace {

constexpr std::uint32_t kLargestFill = 0xFFFF;

// The fill run goes through resize so that it grows the string like every
// other lengthening; a fill that is no 16-bit unit is skipped uncounted.
std::size_t AppendFill(wstring_t& target, const FormatSpec& spec, std::size_t pad) {
    if (pad == 0 || spec.fill > kLargestFill) {
        return 0;
    }
    target.resize(target.size() + pad, static_cast<wchar>(spec.fill));
    return pad;
}

std::size_t PadFor(const FormatSpec& spec, std::size_t taken) {
    if (spec.width <= 0 || static_cast<std::size_t>(spec.width) <= taken) {
        return 0;
    }
    return static_cast<std::size_t>(spec.width) - taken;
}

// Bytes of the next character at pos, or 0 where mbrtowc refuses it. A zero
// byte is a character of one byte with the unit 0.
std::size_t DecodeNext(const char* pos, const char* last, wchar& unit) {
    if (*pos == 0) {
        unit = 0;
        return 1;
    }
    const std::size_t left = static_cast<std::size_t>(last - pos);
    rt_mbstate_t state{};
    rt_wchar_t decoded = 0;
    const std::size_t used = RT_C(mbrtowc)(&decoded, pos, left, &state);
    if (used == 0 || used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) ||
        used > left) {
        return 0;
    }
    unit = decoded;
    return used;
}

// offset + count, refused like any other length past the string's limit
// where the sum would wrap.
std::size_t EndOfRun(std::size_t offset, std::size_t count) {
    if (count > ~std::size_t(0) - offset) {
        throw std::length_error("vyn::basic_string_t::reserve_extra()");
    }
    return offset + count;
}

}  // namespace

std::size_t FormatText(wstring_t& target, const FormatSpec& spec, const wchar* text) {
    std::size_t taken = 0;
    if (text != nullptr && spec.precision != 0) {
        const std::size_t most =
            spec.precision < 0 ? ~std::size_t(0) : static_cast<std::size_t>(spec.precision);
        while (taken < most && text[taken] != 0) {
            ++taken;
        }
    }
    const std::size_t pad = PadFor(spec, taken);
    std::size_t written = 0;
    if (spec.align >= 0) {
        written += AppendFill(target, spec, pad);
    }
    target.append(text, taken);
    written += taken;
    if (spec.align < 0) {
        written += AppendFill(target, spec, pad);
    }
    return written;
}

std::size_t FormatInteger(wstring_t& target, const FormatSpec& spec, const wchar* digits,
                          std::size_t digitCount, const wchar* prefix, std::size_t prefixCount) {
    const std::size_t pad = PadFor(spec, prefixCount + digitCount);
    std::size_t written = prefixCount + digitCount;
    if (spec.align > 0) {
        written += AppendFill(target, spec, pad);
    }
    target.append(prefix, prefixCount);
    if (spec.align == 0) {
        written += AppendFill(target, spec, pad);
    }
    target.append(digits, digitCount);
    if (spec.align < 0) {
        written += AppendFill(target, spec, pad);
    }
    return written;
}

IntegerDigits::IntegerDigits(std::uint32_t value, std::int32_t radix, bool showbase) noexcept
    : m_buffer(), m_first(kBufferSize), m_prefix(u""), m_prefixCount(0) {
    static constexpr wchar kDigits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
    const std::uint32_t base = radix >= 2 && radix <= 36 ? static_cast<std::uint32_t>(radix) : 10;
    do {
        m_buffer[--m_first] = kDigits[value % base];
        value /= base;
    } while (value != 0);
    if (showbase && base == 16) {
        m_prefix = u"0x";
        m_prefixCount = 2;
    } else if (showbase && base == 8) {
        m_prefix = u"0";
        m_prefixCount = 1;
    }
}

std::size_t FormatUnsigned(wstring_t& target, const FormatSpec& spec, std::uint32_t value) {
    const IntegerDigits spelt(value, spec.radix, spec.showbase);
    return FormatInteger(target, spec, spelt.digits(), spelt.digit_count(), spelt.prefix(),
                         spelt.prefix_count());
}

namespace text {

result_t ConvertMultibyteToWide(const char* first, const char* last, wstring_t& target, std::size_t offset) {
    // First pass: count and check, so a refused text leaves target untouched.
    std::size_t count = 0;
    for (const char* pos = first; pos != last; ++count) {
        wchar unit = 0;
        const std::size_t used = DecodeNext(pos, last, unit);
        if (used == 0) {
            return eInvalidArgument;
        }
        pos += used;
    }
    // New positions, those before offset included, start as 0.
    target.resize(EndOfRun(offset, count), 0);
    wchar* out = target.data() + offset;
    for (const char* pos = first; pos != last; ++out) {
        pos += DecodeNext(pos, last, *out);
    }
    return sOk;
}

result_t ConvertWideToWide(const wchar* first, const wchar* last, wstring_t& target, std::size_t offset) {
    const std::size_t count = static_cast<std::size_t>(last - first);
    // The old block stays readable while the units are copied, in case they
    // come from target itself.
    const std::size_t end = EndOfRun(offset, count);
    const auto copy = [&] {
        if (count != 0) {
            std::memmove(target.data() + offset, first, count * sizeof(wchar));
        }
    };
    if (end <= target.size()) {
        // Cut after copying: the new terminator may sit inside the source.
        copy();
        target.resize(end, 0);
        return sOk;
    }
    // Growing: the new positions lie past the old end, outside any source
    // inside target, and the guard keeps an old block readable.
    detail::storage_guard guard;
    target.reserve_extra(&guard, end - target.size());
    target.resize(end, 0);
    copy();
    return sOk;
}

wstring_t ToWideString(const char* first, std::size_t length) {
    wstring_t result;
    if (ConvertMultibyteToWide(first, first + length, result, 0) != sOk) {
        throw std::bad_cast();
    }
    return result;
}

wstring_t ToWideString(const char* text) {
    if (text == nullptr) {
        return wstring_t();
    }
    return ToWideString(text, string_t::text_length(text));
}

wstring_t ToWideString(const std::string& text) {
    return ToWideString(text.data(), text.size());
}

}  // namespace text
}  // namespace vyn

#include "uefi_runtime/rt_wchar.h"

#include "uefi_runtime/rt_errno.h"
#include "uefi_runtime/rt_string.h"

namespace {

constexpr size_t kConversionError = static_cast<size_t>(-1);

// Decodes one UTF-8 sequence from at most n bytes. Answers its length (1 to 4)
// and the code point, or 0 when the sequence is invalid or cut by n.
size_t DecodeSequence(const unsigned char* s, size_t n, uint32_t& codePoint) {
    if (n == 0) {
        return 0;
    }
    const unsigned char lead = s[0];
    const size_t length = rt::Utf8SequenceLength(lead);
    if (length == 1) {
        codePoint = lead;
        return 1;
    }
    if (length == 0 || n < length) {
        return 0;
    }
    // The lead's payload: the bits below its length marker.
    uint32_t value = lead & (0xFFu >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (s[i] & 0x3F);
    }
    // Overlong forms and surrogate values pass on purpose: text written by
    // lenient producers must still convert. Paths refuse them on their own.
    if (value >= 0x110000) {
        return 0;
    }
    codePoint = value;
    return length;
}

}  // namespace

size_t RT_C(mbrtowc)(rt_wchar_t* pwc, const char* s, size_t n, rt_mbstate_t*) {
    if (s == nullptr) {
        return 0;
    }
    // n is checked before *s is read: no byte beyond the caller's n is touched.
    if (n == 0) {
        RT_ERRNO = RT_EILSEQ;
        return kConversionError;
    }
    if (*s == 0) {
        return 0;
    }
    uint32_t codePoint = 0;
    const size_t used = DecodeSequence(reinterpret_cast<const unsigned char*>(s), n, codePoint);
    if (used == 0 || codePoint > 0xFFFF) {
        RT_ERRNO = RT_EILSEQ;
        return kConversionError;
    }
    if (pwc != nullptr) {
        *pwc = static_cast<rt_wchar_t>(codePoint);
    }
    return used;
}

size_t RT_C(wcrtomb)(char* s, rt_wchar_t wc, rt_mbstate_t*) {
    if (s == nullptr) {
        return 0;
    }
    const uint32_t v = wc;
    if (v < 0x80) {
        s[0] = static_cast<char>(v);
        return 1;
    }
    if (v < 0x800) {
        s[0] = static_cast<char>(0xC0 | (v >> 6));
        s[1] = static_cast<char>(0x80 | (v & 0x3F));
        return 2;
    }
    // Surrogate units are written each on its own: a unit is all this
    // function sees.
    s[0] = static_cast<char>(0xE0 | (v >> 12));
    s[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    s[2] = static_cast<char>(0x80 | (v & 0x3F));
    return 3;
}

extern "C" rt_wint_t RT_C(btowc)(int c) {
    // EOF goes through mbrtowc like any other value: its byte 0xFF is refused.
    const char byte = static_cast<char>(static_cast<unsigned char>(c));
    // The zero byte is the null wide character; mbrtowc alone would answer 0
    // bytes used for it.
    if (byte == 0) {
        return 0;
    }
    rt_wchar_t wc = 0;
    return RT_C(mbrtowc)(&wc, &byte, 1, nullptr) == 1 ? wc : RT_WEOF;
}

extern "C" int RT_C(wctob)(rt_wint_t wc) {
    // A value beyond 16 bits is no unit; narrowing it could alias an ASCII code.
    if (wc > 0xFFFF) {
        return RT_EOF;
    }
    char bytes[3];
    if (RT_C(wcrtomb)(bytes, static_cast<rt_wchar_t>(wc), nullptr) != 1) {
        return RT_EOF;
    }
    return static_cast<unsigned char>(bytes[0]);
}

namespace rt {

size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 0;
}

bool DecodeUtf8CodePoint(Utf8Cursor& cursor, uint32_t& codePoint) {
    uint32_t value = 0;
    const size_t used =
        DecodeSequence(reinterpret_cast<const unsigned char*>(cursor.pos), cursor.left, value);
    if (used == 0) {
        return false;
    }
    codePoint = value;
    cursor.pos += used;
    cursor.left -= used;
    return true;
}

bool EncodeUtf16Unit(Utf16Cursor& cursor, uint32_t codePoint) {
    if (codePoint >= 0x10000 || cursor.left == 0) {
        return false;
    }
    *cursor.pos = static_cast<rt_wchar_t>(codePoint);
    ++cursor.pos;
    --cursor.left;
    return true;
}

PathConversion Utf8PathToUtf16(const char* s, rt_wchar_t* buffer, rt_wchar_t* end) {
    // The smallest code point each sequence length may carry.
    static const uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (s == nullptr) {
        s = "";
    }
    Utf8Cursor in{s, RT_C(strlen)(s)};
    Utf16Cursor out{buffer, buffer != nullptr && end > buffer ? static_cast<size_t>(end - buffer) : 0};
    while (in.left > 0) {
        const size_t before = in.left;
        uint32_t codePoint = 0;
        if (!DecodeUtf8CodePoint(in, codePoint)) {
            return PathConversion::kInvalid;
        }
        if (codePoint < kShortest[before - in.left] || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return PathConversion::kIllegalSequence;
        }
        if (!EncodeUtf16Unit(out, codePoint)) {
            return PathConversion::kInvalid;
        }
    }
    if (out.left == 0) {
        return PathConversion::kInvalid;
    }
    *out.pos = 0;
    return PathConversion::kConverted;
}

bool Utf8ToUtf16(const char* s, rt_wchar_t* buffer, rt_wchar_t* end) {
    return Utf8PathToUtf16(s, buffer, end) == PathConversion::kConverted;
}

int MbrtowcAdapter(rt_wchar_t* pwc, const char* s, size_t n, rt_mbstate_t* ps) {
    return static_cast<int>(RT_C(mbrtowc)(pwc, s, n, ps));
}

int WcrtombAdapter(char* s, rt_wint_t wc, rt_mbstate_t* ps) {
    return static_cast<int>(RT_C(wcrtomb)(s, static_cast<rt_wchar_t>(wc), ps));
}

}  // namespace rt

/*
 * Turns the text of a signature base into signatures with unmasked patterns. ForEachLine hands
 * over each significant line, Fields splits it at blanks, and ParseLine checks and converts the
 * four fields. The first bad line stops the walk, and the base then holds its number and no
 * signatures.
 */
#include "demo/avengine/signature_base.h"

#include "demo/common/text_lines.h"

namespace demo::avengine {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Needs whole pairs of digits, so empty or odd-length text fails. On a bad digit, out keeps the
// bytes converted so far, so callers must not use it after false.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>& out) {
    if (text.empty() || text.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

std::vector<std::string> Fields(const char* begin, const char* end) {
    std::vector<std::string> fields;
    const char* at = begin;
    while (at < end) {
        while (at < end && IsBlank(*at)) {
            ++at;
        }
        const char* start = at;
        while (at < end && !IsBlank(*at)) {
            ++at;
        }
        if (at > start) {
            fields.emplace_back(start, at);
        }
    }
    return fields;
}

// Expects a fresh Signature: "delete" leaves curable at its default, and a failure may leave the
// other fields partly filled.
bool ParseLine(const std::vector<std::string>& fields, Signature& signature) {
    if (fields.size() != 4 || fields[0].size() > kMaxVerdictName) {
        return false;
    }
    if (fields[1] == "cure") {
        signature.curable = true;
    } else if (fields[1] != "delete") {
        return false;
    }
    std::vector<std::uint8_t> mask;
    if (!ParseHex(fields[2], mask) || mask.size() != 1 || !ParseHex(fields[3], signature.pattern)) {
        return false;
    }
    // The lower limit also keeps PatternSearch's size() - 1 from wrapping on an empty pattern.
    if (signature.pattern.size() < kMinPattern || signature.pattern.size() > kMaxPattern) {
        return false;
    }
    for (std::uint8_t& byte : signature.pattern) {
        // Undoes the masking, so the search compares plain bytes: with mask 5a, a stored 0d
        // becomes 57.
        byte = static_cast<std::uint8_t>(byte ^ mask[0]);
    }
    signature.name = fields[0];
    return true;
}

}  // namespace

ParsedBase ParseSignatureBase(const char* text, std::size_t size) {
    ParsedBase base;
    base.badLine = ForEachLine(text, size, [&](std::size_t, const char* first, const char* last) {
        Signature signature;
        if (!ParseLine(Fields(first, last), signature)) {
            return false;
        }
        base.signatures.push_back(std::move(signature));
        return true;
    });
    // Lines before the bad one were already added; dropping them keeps a half-read base from being
    // used.
    if (base.badLine != 0) {
        base.signatures.clear();
    }
    return base;
}

}  // namespace demo::avengine

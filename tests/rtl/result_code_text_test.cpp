/*
 * Checks how a result code becomes readable text. GetResultCodeDescription looks only in the
 * framework table, while GetResultCodeText turns to the platform table when the facility, bits 16
 * to 30, is 1. Known codes, the gaps between them and the full list of named codes are each run
 * through the lookups. FormatResultCode labels failures in those tests and has its own test at the
 * end.
 */
#include "vyn/rtl/result_code_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/doubles/framework_text.h"

namespace {

using doubles::Text;

// A code without an entry still gets a fixed text, and the wording tells which table was searched:
// 0x8001010a gives this one from GetResultCodeDescription and kUnknownPlatform from
// GetResultCodeText.
const char16_t* const kUnknown = u"Unknown result code";
const char16_t* const kUnknownPlatform = u"Unknown platform result code";

// description: GetResultCodeDescription; text: GetResultCodeText.
struct Row {
    vyn::result_t code;
    const char16_t* description;
    const char16_t* text;
};

TEST(ResultCodeText, FrameworkAndPlatformTables) {
    // The facility picks the table and the whole code picks the entry. 0x80010102 has facility 1
    // and lies 2 above the first platform code 0x80010100, so it reads "File not found".
    // 0x00010100 has facility 1 too, but without the failure bit it matches no entry and gets the
    // platform fallback.
    const Row rows[] = {
        {0x00000000, u"No error", u"No error"},
        {0x00000001, u"False", u"False"},
        {0x00000002, kUnknown, kUnknown},
        {0x80000001, u"Interface not supported", u"Interface not supported"},
        {0x80000044, u"Buffer too small", u"Buffer too small"},
        {0x80000051, u"Operation cancelled", u"Operation cancelled"},
        {0x80000076, u"Meta information not found", u"Meta information not found"},
        {0x80000180, u"Property not found", u"Property not found"},
        {0x80000221, u"Operation timeout", u"Operation timeout"},
        // Around and beyond the ends of the table.
        {0x80000000, kUnknown, kUnknown},
        {0x80000222, kUnknown, kUnknown},
        {0xffffffff, kUnknown, kUnknown},
        {0x7fffffff, kUnknown, kUnknown},
        // Facility 1: the platform table, only through GetResultCodeText.
        {0x80010100, kUnknown, u"Unspecified platform error"},
        {0x80010102, kUnknown, u"File not found"},
        {0x80010109, kUnknown, u"Invalid path name"},
        {0x8001010a, kUnknown, kUnknownPlatform},
        {0x8001010c, kUnknown, kUnknownPlatform},
        {0x8001010f, kUnknown, kUnknownPlatform},
        {0x80010110, kUnknown, u"Cannot open an anonymous level security token"},
        {0x80010111, kUnknown, u"Password is invalid"},
        {0x80010112, kUnknown, u"Module not found"},
        {0x80010113, kUnknown, kUnknownPlatform},
        {0x800100ff, kUnknown, kUnknownPlatform},  // below the first: index wraps
        {0x00010100, kUnknown, kUnknownPlatform},  // success values of facility 1 too
        {0x00010000, kUnknown, kUnknownPlatform},
        {0x7fff0102, kUnknown, kUnknown},  // facility 0x7fff
        {0x00020000, kUnknown, kUnknown},  // facility 2 reads the framework table
        {0x80020102, kUnknown, kUnknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(vyn::FormatResultCode(row.code));
        // Wrapping the result in a string compares the characters; two bare pointers would be
        // compared by address.
        EXPECT_EQ(std::u16string(vyn::GetResultCodeDescription(row.code)), row.description);
        const vyn::wstring_t text = vyn::GetResultCodeText(row.code);
        EXPECT_EQ(Text(text), row.text);
        // The text comes back with no allocator attached.
        EXPECT_EQ(text.get_allocator(), nullptr);
    }
}

TEST(ResultCodeText, GapsInTheFrameworkTableReadUnknown) {
    // First and last code of each gap, both included; 0x8000004e is a gap of a single code.
    const vyn::result_t gaps[][2] = {
        {0x80000002, 0x8000003f}, {0x80000047, 0x80000049}, {0x8000004e, 0x8000004e},
        {0x80000052, 0x80000056}, {0x8000005f, 0x80000061}, {0x8000006d, 0x80000070},
        {0x80000073, 0x80000075}, {0x80000077, 0x8000017f}, {0x80000181, 0x80000220},
    };
    for (const auto& gap : gaps) {
        // The inclusive bound works because no gap ends at 0xffffffff, where the unsigned counter
        // would wrap to 0 and the loop would not end.
        for (vyn::result_t code = gap[0]; code <= gap[1]; ++code) {
            EXPECT_EQ(std::u16string(vyn::GetResultCodeDescription(code)), kUnknown)
                << vyn::FormatResultCode(code);
        }
    }
}

// Every named framework code has a text of its own.
TEST(ResultCodeText, EveryNamedCodeHasItsOwnText) {
    // Nothing ties this list to the header, so a newly named code is covered only once it is added
    // here by hand.
    const vyn::result_t named[] = {
        vyn::sOk,
        vyn::sFalse,
        vyn::eInterfaceNotSupported,
        vyn::eUnexpected,
        vyn::eOutOfMemory,
        vyn::eNotSupported,
        vyn::eNotImplemented,
        vyn::eBufferTooSmall,
        vyn::eAccessDenied,
        vyn::eInvalidArgument,
        vyn::eNotMatched,
        vyn::eUnspecifiedError,
        vyn::eNotFound,
        vyn::eFound,
        vyn::eLocked,
        vyn::eNotLocked,
        vyn::eOperationCanceled,
        vyn::eMethodNotFound,
        vyn::eStackIsEmpty,
        vyn::eMediaError,
        vyn::eInvalidSignature,
        vyn::eInvalidVersion,
        vyn::eInvalidSize,
        vyn::eInvalidType,
        vyn::eInvalidIndex,
        vyn::eOutOfSpace,
        vyn::eNotReady,
        vyn::eLessThan,
        vyn::eMoreThan,
        vyn::eProhibited,
        vyn::eAlreadyDone,
        vyn::eNeedReboot,
        vyn::eBasesCorrupted,
        vyn::eInvalidState,
        vyn::eNotInitialized,
        vyn::eInsufficientResources,
        vyn::eInvalidResult,
        vyn::eUnknownException,
        vyn::eMetaInformationNotFound,
        vyn::ePropertyNotFound,
        vyn::eOperationTimeout,
    };
    // Equal texts collapse into one entry, so two codes sharing a text make the final size smaller
    // than the list.
    std::set<std::u16string> texts;
    for (vyn::result_t code : named) {
        const std::u16string text = vyn::GetResultCodeDescription(code);
        // Needed beside the size check: a single code reading the fallback text would still count
        // as distinct.
        EXPECT_NE(text, kUnknown) << vyn::FormatResultCode(code);
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), sizeof(named) / sizeof(named[0]));
}

TEST(ResultCodeText, FormatIsZeroFilledLowerCaseHex) {
    // Eight digits follow the 0x whatever the value: 1 is filled with seven zeros, while
    // 0xabcdef12 needs none and shows the letter case.
    const struct {
        vyn::result_t code;
        const char* text;
    } rows[] = {
        {0x80000051, "0x80000051"}, {0, "0x00000000"},          {1, "0x00000001"},
        {0xabcdef12, "0xabcdef12"}, {0xffffffff, "0xffffffff"}, {0x00010100, "0x00010100"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(vyn::FormatResultCode(row.code), row.text);
    }
}

}  // namespace

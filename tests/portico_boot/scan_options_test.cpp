/*
 * Converts scan settings between ScanOptions and ProcessIoSettings in both directions and checks
 * the result word by word. Ten consecutive 32-bit host words pair with ten scattered offsets in
 * the engine record, so one loop index ties HostWords(options)[i] to kEngineOffsets[i]. Marker
 * values written before a Convert reveal crossed pairs and overwritten engine-only words. The name
 * strings are checked separately, with inline, heap and empty text and with an allocation that
 * fails.
 */
#include "antimalware/ravel/portico_boot/source/scan_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/framework_text.h"

namespace {

// The engines read the record as raw bytes, so the tests do too.
std::uint32_t WordAt(const ProcessIoSettings& settings, std::size_t offset) {
    // memcpy takes the four bytes in the machine's own order without needing an aligned pointer.
    // Nothing checks the offset, so callers must keep offset + 4 within the record.
    std::uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&settings) + offset, sizeof(word));
    return word;
}

void SetWordAt(ProcessIoSettings& settings, std::size_t offset, std::uint32_t word) {
    std::memcpy(reinterpret_cast<unsigned char*>(&settings) + offset, &word, sizeof(word));
}

using doubles::Text;

// Offsets of the ten mirrored engine words, in the order of the host's words
// objectType, option2 ... option10.
constexpr std::size_t kEngineOffsets[] = {0x38, 0x3C, 0x40, 0x44, 0x48, 0x50, 0x4C, 0x64, 0x68, 0xD8};

// Engine words no host word mirrors; a conversion must leave them alone.
constexpr std::size_t kEngineOnlyOffsets[] = {0x54, 0x58, 0x5C, 0x60, 0xD0, 0xD4, 0xDC};

// The returned pointer is indexed 0 to 9, which relies on the ten words lying side by side: first
// to last must be 36 bytes apart. It is valid only while options lives.
std::uint32_t* HostWords(ScanOptions& options) {
    static_assert(offsetof(ScanOptions, option10) - offsetof(ScanOptions, objectType) == 9 * 4);
    return &options.objectType;
}

TEST(ScanOptionsTest, DefaultsOfBothRecords) {
    ScanOptions options;
    EXPECT_EQ(0u, options.objectName.size());
    EXPECT_EQ(7u, options.objectName.capacity());
    const std::uint32_t hostDefaults[] = {0, 0, 255, 255, 1, 0, 5, 5, 0, 0};
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(hostDefaults[i], HostWords(options)[i]) << "host word " << i;
    }

    ProcessIoSettings settings;
    EXPECT_EQ(224u, WordAt(settings, 0x00));
    EXPECT_EQ(0u, settings.m_objectName.size());
    // These differ from the host defaults at indexes 3, 6 and 7 (offsets 0x44, 0x4C and 0x64), so
    // converting default options still has to change three engine words.
    const std::uint32_t engineDefaults[] = {0, 0, 255, 0, 1, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(engineDefaults[i], WordAt(settings, kEngineOffsets[i])) << std::hex << kEngineOffsets[i];
    }
    for (std::size_t offset : kEngineOnlyOffsets) {
        EXPECT_EQ(0u, WordAt(settings, offset)) << std::hex << offset;
    }
    EXPECT_EQ(0u, settings.m_engineText70.size());
    EXPECT_EQ(0u, settings.m_engineTextA0.size());
}

TEST(ScanOptionsTest, DefaultHostOptionsIntoFreshEngineRecord) {
    ScanOptions options;
    ProcessIoSettings settings;
    ASSERT_EQ(vyn::sOk, Convert(nullptr, options, settings));

    // 0x4C carries option7 (5), 0x50 carries option6 (0).
    const std::uint32_t expected[] = {0, 0, 255, 255, 1, 0, 5, 5, 0, 0};
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(expected[i], WordAt(settings, kEngineOffsets[i])) << std::hex << kEngineOffsets[i];
    }
    for (std::size_t offset : kEngineOnlyOffsets) {
        EXPECT_EQ(0u, WordAt(settings, offset)) << std::hex << offset;
    }
    EXPECT_EQ(224u, WordAt(settings, 0x00));
}

TEST(ScanOptionsTest, EveryWordLandsAtItsPairedOffsetAndComesBack) {
    ScanOptions options;
    options.objectName = u"\\EFI\\Boot\\bootx64.efi";
    for (std::uint32_t i = 0; i < 10; ++i) {
        HostWords(options)[i] = 0x1000u + i;  // distinct, so a crossed pair shows
    }

    ProcessIoSettings settings;
    for (std::size_t offset : kEngineOnlyOffsets) {
        // The offset is part of the marker, for example 0xA5000054 at 0x54, so a cleared word and
        // two swapped words would both show.
        SetWordAt(settings, offset, 0xA5000000u | static_cast<std::uint32_t>(offset));
    }
    settings.m_engineText70 = u"engine-a";
    settings.m_engineTextA0 = u"engine-b";

    ASSERT_EQ(vyn::sOk, Convert(nullptr, options, settings));
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(0x1000u + i, WordAt(settings, kEngineOffsets[i])) << std::hex << kEngineOffsets[i];
    }
    // This pair runs against address order: option6 is 0x1005 and goes to 0x50, while option7 is
    // 0x1006 and goes to the lower 0x4C.
    EXPECT_EQ(options.option6, WordAt(settings, 0x50));
    EXPECT_EQ(options.option7, WordAt(settings, 0x4C));
    for (std::size_t offset : kEngineOnlyOffsets) {
        EXPECT_EQ(0xA5000000u | offset, WordAt(settings, offset)) << std::hex << offset;
    }
    EXPECT_EQ(u"engine-a", Text(settings.m_engineText70));
    EXPECT_EQ(u"engine-b", Text(settings.m_engineTextA0));
    EXPECT_EQ(u"\\EFI\\Boot\\bootx64.efi", Text(settings.m_objectName));
    EXPECT_EQ(224u, WordAt(settings, 0x00));

    ScanOptions back;
    ASSERT_EQ(vyn::sOk, Convert(nullptr, settings, back));
    EXPECT_EQ(u"\\EFI\\Boot\\bootx64.efi", Text(back.objectName));
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(0x1000u + i, HostWords(back)[i]) << "host word " << i;
    }
    EXPECT_EQ(224u, WordAt(settings, 0x00));
}

TEST(ScanOptionsTest, EngineRecordIntoHostOptionsReadsThePairedOffsets) {
    ProcessIoSettings settings;
    for (std::size_t i = 0; i < 10; ++i) {
        // Filling the record directly, without the other Convert, keeps a mistake made the same
        // way in both directions from cancelling out.
        SetWordAt(settings, kEngineOffsets[i], 0x2000u + static_cast<std::uint32_t>(i));
    }
    settings.m_objectName = u"nested";
    ScanOptions options;
    options.objectName = u"old name that is longer than the inline buffer";

    ASSERT_EQ(vyn::sOk, Convert(nullptr, settings, options));
    EXPECT_EQ(u"nested", Text(options.objectName));
    for (std::uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(0x2000u + i, HostWords(options)[i]) << "host word " << i;
    }
}

TEST(ScanOptionsTest, NamesOfEveryLengthAreCopiedWhole) {
    // "exactly" has 7 characters and just fills the inline buffer; the names of 22 and 300 need a
    // heap block. The empty name must clear the target's "previous" and not be skipped as nothing
    // to copy.
    const std::u16string names[] = {u"", u"short", u"exactly", u"one longer than inline",
                                    std::u16string(300, u'x')};
    for (const std::u16string& name : names) {
        ScanOptions options;
        options.objectName = name.c_str();
        ProcessIoSettings settings;
        settings.m_objectName = u"previous";
        ASSERT_EQ(vyn::sOk, Convert(nullptr, options, settings));
        EXPECT_EQ(name, Text(settings.m_objectName));

        ScanOptions back;
        back.objectName = u"previous";
        ASSERT_EQ(vyn::sOk, Convert(nullptr, settings, back));
        EXPECT_EQ(name, Text(back.objectName));
    }
}

TEST(ScanOptionsTest, NameCopyFailureReachesTheCaller) {
    doubles::CountingAllocator allocator;
    ScanOptions options;
    // The name gets its own block here, before the failure is armed, so the allocation that fails
    // is the one Convert makes. The throw also shows that the copy draws on the source's
    // allocator, since settings was built without one.
    options.objectName = vyn::wstring_t(u"a name that needs a heap block", &allocator);
    allocator.FailNthAllocation(1);

    ProcessIoSettings settings;
    EXPECT_THROW(Convert(nullptr, options, settings), std::bad_alloc);
}

}  // namespace

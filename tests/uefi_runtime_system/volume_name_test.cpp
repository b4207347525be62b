#include "uefi_runtime/volume_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

EFI_HANDLE HandleAt(std::uintptr_t value) {
    return reinterpret_cast<EFI_HANDLE>(value);
}

TEST(VolumeName, WhatIsFormattedParsesBackToTheSameHandle) {
    for (std::uintptr_t value : {std::uintptr_t{1}, std::uintptr_t{0x7E1D2A98}, ~std::uintptr_t{0}}) {
        CHAR16 name[rt::kVolumeNameUnits + 2] = {};
        ASSERT_EQ(rt::FormatVolumeName(HandleAt(value), name, name + rt::kVolumeNameUnits + 1), 0);
        name[rt::kVolumeNameUnits] = u'\\';
        EFI_HANDLE parsed = nullptr;
        const CHAR16* rest = nullptr;
        ASSERT_TRUE(rt::ParseVolumeName(name, &parsed, &rest)) << value;
        EXPECT_EQ(parsed, HandleAt(value));
        EXPECT_EQ(rest, name + rt::kVolumeNameUnits);
    }
}

TEST(VolumeName, ParsingTakesDigitsOfEitherCaseUpToAHandlesWidth) {
    struct Row {
        const char* what;
        std::u16string text;
        bool parsed;
        std::uintptr_t handle;
        std::size_t rest;  // units read
    };
    const Row rows[] = {
        {"lower case, fewer digits", u"0x7e1d2a98\\a", true, 0x7E1D2A98, 10},
        {"no digits", u"0x\\a", true, 0, 2},
        {"sixteen digits", u"0xFFFFFFFFFFFFFFFF", true, ~std::uintptr_t{0}, 18},
        {"leading zeros beyond sixteen", u"0x00000000000000001", true, 1, 19},
        {"a seventeenth significant digit", u"0x1FFFFFFFFFFFFFFFF", false, 0, 0},
        {"upper-case prefix", u"0X12", false, 0, 0},
        {"no prefix", u"12", false, 0, 0},
    };
    for (const Row& row : rows) {
        EFI_HANDLE parsed = HandleAt(0x5555);
        const CHAR16* rest = nullptr;
        ASSERT_EQ(rt::ParseVolumeName(row.text.c_str(), &parsed, &rest), row.parsed) << row.what;
        if (row.parsed) {
            EXPECT_EQ(parsed, HandleAt(row.handle)) << row.what;
            EXPECT_EQ(rest, row.text.c_str() + row.rest) << row.what;
        } else {
            EXPECT_EQ(parsed, HandleAt(0x5555)) << row.what;
        }
    }
}

}  // namespace

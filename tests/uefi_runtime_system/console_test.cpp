#include "uefi_runtime/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/doubles/sim_firmware.h"
#include "uefi_runtime/firmware_globals.h"

namespace {

using vyn::test::SimFirmware;

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        rt::gSystemTable = fw.SystemTable();
        rt::ResetConsoleCarryForTests();
    }
    void TearDown() override {
        rt::ResetConsoleCarryForTests();
        rt::gSystemTable = nullptr;
        EXPECT_EQ(fw.LeakReport(), "");
    }
    EFI_STATUS Write(const std::string& bytes) {
        rt::FileObject* console = rt::ConsoleFile();
        UINTN size = bytes.size();
        const EFI_STATUS status = console->Write(console, &size, bytes.data());
        EXPECT_EQ(size, bytes.size());
        return status;
    }
    SimFirmware fw;
};

TEST_F(Console, WritesDecodeUtf8AcrossWritesAndShowWhatCannotBeShownAsAQuestionMark) {
    struct Case {
        const char* label;
        std::vector<std::string> writes;
        std::u16string shown;
    };
    const Case cases[] = {
        {"two-byte letter", {"\xC3\xA9"}, u"\u00E9"},
        {"letter split over two writes", {"\xC3", "\xA9"}, u"\u00E9"},
        {"euro sign split after two bytes", {"\xE2\x82", "\xAC"}, u"\u20AC"},
        {"euro sign split after one byte", {"a\xE2", "\x82\xAC", "b"}, u"a\u20ACb"},
        {"three writes of one byte each", {"\xE2", "\x82", "\xAC"}, u"\u20AC"},
        {"cut sequence abandoned for a letter", {"\xE2\x82", "A"}, u"A"},
        {"code point above the BMP", {"\xF0\x9F\x98\x80"}, u"?"},
        {"code point above the BMP split", {"\xF0\x9F", "\x98\x80"}, u"?"},
        {"line feed", {"a\n"}, u"a\r\n"},
        {"malformed byte ends the decoding", {"\xFF\x41"}, u"?"},
        {"stray continuation byte", {"x\x80yz"}, u"x?"},
        {"overlong form is accepted", {"\xC1\x81"}, u"A"},
        {"carriage return passes unchanged", {"a\r\n"}, u"a\r\r\n"},
    };
    for (const Case& c : cases) {
        SimFirmware local;
        rt::gSystemTable = local.SystemTable();
        rt::ResetConsoleCarryForTests();
        for (const std::string& bytes : c.writes) {
            EXPECT_EQ(Write(bytes), EFI_SUCCESS) << c.label;
        }
        EXPECT_EQ(local.ConsoleText(), c.shown) << c.label;
    }
    rt::gSystemTable = fw.SystemTable();
}

TEST_F(Console, ACutCharacterShowsOnlyAfterTheWriteThatCompletesIt) {
    EXPECT_EQ(Write("\xC3"), EFI_SUCCESS);
    EXPECT_TRUE(fw.ConsoleWrites().empty());
    EXPECT_EQ(Write("\xA9!"), EFI_SUCCESS);
    EXPECT_EQ(fw.ConsoleText(), u"\u00E9!");
}

TEST_F(Console, LongOutputGoesOutInRunsOf239Units) {
    EXPECT_EQ(Write(std::string(300, 'a')), EFI_SUCCESS);
    ASSERT_EQ(fw.ConsoleWrites().size(), 2u);
    EXPECT_EQ(fw.ConsoleWrites()[0].text.size(), 239u);
    EXPECT_EQ(fw.ConsoleWrites()[1].text.size(), 61u);
}

TEST_F(Console, ZeroUnitsSeparateRunsAndAreNeverOutput) {
    EXPECT_EQ(Write(std::string("ab\0cd", 5)), EFI_SUCCESS);
    ASSERT_EQ(fw.ConsoleWrites().size(), 2u);
    EXPECT_EQ(fw.ConsoleWrites()[0].text, u"ab");
    EXPECT_EQ(fw.ConsoleWrites()[1].text, u"cd");
}

TEST_F(Console, AWriterBelowTwoUnitsDropsWhatItIsGiven) {
    CHAR16 buffer[2];
    rt::ConsoleWriter writer;
    rt::ConsoleWriter::Init(writer, fw.SystemTable()->ConOut, buffer, 1);
    rt::ConsoleWriter::Put(rt::ConsoleWriter::Put(writer, u'a'), u'b');
    rt::ConsoleWriter::Flush(writer);
    EXPECT_TRUE(fw.ConsoleWrites().empty());
}

TEST_F(Console, ConsoleObjectSlots) {
    rt::FileObject* console = rt::ConsoleFile();
    UINTN size = 1;
    EXPECT_EQ(console->Write(console, nullptr, "x"), EFI_INVALID_PARAMETER);
    EXPECT_EQ(console->Write(console, &size, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(console->Close(console), EFI_SUCCESS);
    EXPECT_EQ(console->Flush(console), EFI_SUCCESS);
    char buffer[1];
    EXPECT_EQ(console->Read(console, &size, buffer), EFI_UNSUPPORTED);
    std::uint64_t position = 0;
    EXPECT_EQ(console->GetPosition(console, &position), EFI_UNSUPPORTED);
    EXPECT_EQ(console->SetPosition(console, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(console->GetInfo(console, &EFI_FILE_INFO_ID, &size, buffer), EFI_UNSUPPORTED);
    EXPECT_EQ(console->Delete(console), EFI_UNSUPPORTED);
    EXPECT_TRUE(fw.ConsoleWrites().empty());
}

TEST_F(Console, WriteConsoleStringExpandsLineFeedsAndDropsCarriageReturns) {
    rt::WriteConsoleString("x\r\n");
    EXPECT_EQ(fw.ConsoleText(), u"x\r\n");
    rt::WriteConsoleString(nullptr);
    fw.RemoveConsole();
    rt::WriteConsoleString("lost");
    EXPECT_EQ(fw.ConsoleText(), u"x\r\n");
    // Without a console a write still counts every byte as written.
    EXPECT_EQ(Write("gone"), EFI_SUCCESS);
}

}  // namespace

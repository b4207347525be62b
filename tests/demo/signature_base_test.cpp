#include "demo/avengine/signature_base.h"

#include <gtest/gtest.h>

#include <string>

namespace demo::avengine {
namespace {

ParsedBase Parse(const std::string& text) {
    return ParseSignatureBase(text.data(), text.size());
}

TEST(SignatureBaseTest, ReadsSignaturesAndDecodesPatternsWithTheirMask) {
    const ParsedBase base = Parse(
        "# verdict   action mask pattern\n"
        "\n"
        "Demo.Cure   cure   00   41424344\n"
        "  Demo.Mask\tdelete 20 61626364  \r\n"
        "Demo.Last delete ff BEBDBCBB");
    ASSERT_EQ(base.badLine, 0u);
    ASSERT_EQ(base.signatures.size(), 3u);
    EXPECT_EQ(base.signatures[0].name, "Demo.Cure");
    EXPECT_TRUE(base.signatures[0].curable);
    EXPECT_EQ(base.signatures[0].pattern, (std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}));
    EXPECT_EQ(base.signatures[1].name, "Demo.Mask");
    EXPECT_FALSE(base.signatures[1].curable);
    // Each stored byte is the pattern's byte XOR the mask.
    EXPECT_EQ(base.signatures[1].pattern, (std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}));
    EXPECT_EQ(base.signatures[2].pattern, (std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}));
}

TEST(SignatureBaseTest, ABrokenLineRejectsTheWholeBaseAndNamesTheLine) {
    struct Case {
        const char* what;
        const char* line;
    };
    const Case cases[] = {
        {"unknown action", "Demo.X heal 00 41424344"},
        {"missing pattern", "Demo.X cure 00"},
        {"extra field", "Demo.X cure 00 41424344 55"},
        {"odd hex digits", "Demo.X cure 00 4142434"},
        {"not hex", "Demo.X cure 00 4142434G"},
        {"mask of two bytes", "Demo.X cure 0000 41424344"},
        {"pattern too short", "Demo.X cure 00 414243"},
        {"verdict name longer than the module keeps inline", "Demo.Name.Too.Long cure 00 41424344"},
    };
    for (const Case& c : cases) {
        const ParsedBase base = Parse(std::string("Demo.Good cure 00 41424344\n# note\n") + c.line + "\n");
        EXPECT_EQ(base.badLine, 3u) << c.what;
        EXPECT_TRUE(base.signatures.empty()) << c.what;
    }
}

TEST(SignatureBaseTest, APatternOfTheLongestLengthIsAcceptedAndOneMoreIsNot) {
    const std::string longest(kMaxPattern * 2, 'a');
    EXPECT_EQ(Parse("Demo.Long cure 00 " + longest).signatures.size(), 1u);
    EXPECT_EQ(Parse("Demo.Long cure 00 " + longest + "aa").badLine, 1u);
}

}  // namespace
}  // namespace demo::avengine

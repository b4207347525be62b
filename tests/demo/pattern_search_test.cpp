#include "demo/avengine/pattern_search.h"

#include <gtest/gtest.h>

#include <string>

namespace demo::avengine {
namespace {

Signature Make(const char* name, const std::string& pattern) {
    Signature signature;
    signature.name = name;
    signature.pattern.assign(pattern.begin(), pattern.end());
    return signature;
}

// Feeds text in chunks of the given size; the first match, or none.
bool FirstMatch(PatternSearch& search, const std::string& text, std::size_t chunk, PatternMatch& match) {
    search.Restart(0);
    for (std::size_t at = 0; at < text.size(); at += chunk) {
        const std::size_t size = std::min(chunk, text.size() - at);
        if (search.Feed(reinterpret_cast<const std::uint8_t*>(text.data() + at), size, match)) {
            return true;
        }
    }
    return false;
}

TEST(PatternSearchTest, FindsAPatternWhereverTheChunksCutIt) {
    const std::vector<Signature> signatures = {Make("Demo.A", "MALWARE")};
    const std::string text = "0123456789abcdefMALWAREtail";
    for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) {
        PatternSearch search(signatures);
        PatternMatch match;
        ASSERT_TRUE(FirstMatch(search, text, chunk, match)) << "chunk " << chunk;
        EXPECT_EQ(match.offset, 16u) << "chunk " << chunk;
        EXPECT_EQ(match.signature, 0u);
    }
}

TEST(PatternSearchTest, TheEarliestOfTwoSignaturesInOneChunkWins) {
    const std::vector<Signature> signatures = {Make("Demo.Late", "ZZZZ"), Make("Demo.Early", "YYYY")};
    PatternSearch search(signatures);
    PatternMatch match;
    ASSERT_TRUE(FirstMatch(search, "..YYYY..ZZZZ..", 64, match));
    EXPECT_EQ(match.signature, 1u);
    EXPECT_EQ(match.offset, 2u);
}

TEST(PatternSearchTest, NothingInCleanTextAndNoMatchAcrossAGapThatWasDropped) {
    const std::vector<Signature> signatures = {Make("Demo.A", "ABCD")};
    PatternSearch search(signatures);
    PatternMatch match;
    EXPECT_FALSE(FirstMatch(search, "ABC.ABC.BCD.ABDC", 3, match));
}

TEST(PatternSearchTest, ARestartCountsOffsetsFromWhereItStarts) {
    const std::vector<Signature> signatures = {Make("Demo.A", "ABCD")};
    PatternSearch search(signatures);
    search.Restart(100);
    PatternMatch match;
    const std::string chunk = "xxABCD";
    ASSERT_TRUE(search.Feed(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), match));
    EXPECT_EQ(match.offset, 102u);
    EXPECT_EQ(search.NextOffset(), 106u);
}

}  // namespace
}  // namespace demo::avengine

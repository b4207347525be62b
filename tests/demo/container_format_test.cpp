#include "demo/avengine/container_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace demo::avengine {
namespace {

class TextSource final : public ByteSource {
public:
    explicit TextSource(std::string text) : m_text(std::move(text)) {}
    long long ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
        if (offset >= m_text.size()) {
            return 0;
        }
        const std::size_t n = std::min(size, m_text.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, m_text.data() + offset, n);
        return static_cast<long long>(n);
    }
    std::uint64_t size() const { return m_text.size(); }

private:
    std::string m_text;
};

ContainerListing List(const std::string& text) {
    TextSource source(text);
    return ListContainer(source, source.size());
}

TEST(ContainerFormatTest, ListsEveryMemberWithItsPlaceInTheFile) {
    const std::string text = "VYNPACK1\nreadme.txt 5\nhello\ntool-1_x.bin 0\n\nlast 3\nabc\n";
    const ContainerListing listing = List(text);
    ASSERT_EQ(listing.kind, ContainerKind::Container);
    ASSERT_EQ(listing.members.size(), 3u);
    EXPECT_EQ(listing.members[0].name, "readme.txt");
    EXPECT_EQ(text.substr(listing.members[0].offset, listing.members[0].size), "hello");
    EXPECT_EQ(listing.members[1].name, "tool-1_x.bin");
    EXPECT_EQ(listing.members[1].size, 0u);
    EXPECT_EQ(text.substr(listing.members[2].offset, listing.members[2].size), "abc");
}

TEST(ContainerFormatTest, AFileWithoutTheHeaderIsNoContainer) {
    EXPECT_EQ(List("VYNPACK2\nreadme.txt 5\nhello\n").kind, ContainerKind::NotContainer);
    EXPECT_EQ(List("VYNPACK").kind, ContainerKind::NotContainer);
    EXPECT_EQ(List("").kind, ContainerKind::NotContainer);
}

TEST(ContainerFormatTest, ABrokenMemberListIsMalformedAndListsNothing) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"member runs past the end", "VYNPACK1\na 10\nabc\n"},
        {"no line feed after the bytes", "VYNPACK1\na 3\nabcX"},
        {"size missing", "VYNPACK1\na \nabc\n"},
        {"name with a slash", "VYNPACK1\na/b 3\nabc\n"},
        {"name too long", "VYNPACK1\n" + std::string(kMaxMemberName + 1, 'n') + " 1\nx\n"},
        {"trailing garbage", "VYNPACK1\na 1\nx\njunk"},
    };
    for (const Case& c : cases) {
        const ContainerListing listing = List(c.text);
        EXPECT_EQ(listing.kind, ContainerKind::Malformed) << c.what;
        EXPECT_TRUE(listing.members.empty()) << c.what;
    }
    std::string many = "VYNPACK1\n";
    for (std::size_t i = 0; i <= kMaxMembers; ++i) {
        many += "m 1\nx\n";
    }
    EXPECT_EQ(List(many).kind, ContainerKind::Malformed);
}

}  // namespace
}  // namespace demo::avengine

/*
 * Lists a container's members by walking the object from front to back. ListContainer checks the
 * header, then repeats one step: ReadMemberLine parses a line, the size found there locates the
 * closing line feed, and the next line starts right behind it. The listing is all or nothing,
 * since one bad member empties it.
 */
#include "demo/avengine/container_format.h"

#include <cstring>

namespace demo::avengine {

namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// One member line at offset: "name size\n". False when it is not one.
bool ReadMemberLine(ByteSource& source, std::uint64_t offset, ContainerMember& member,
                    std::uint64_t& afterLine) {
    // The longest valid line takes 64 + 1 + 12 + 1 = 78 bytes, so a single read into these 88 can
    // hold it whole.
    std::uint8_t line[kMaxMemberName + 24];
    const long long got = source.ReadAt(offset, line, sizeof(line));
    if (got <= 0) {
        return false;
    }
    std::size_t at = 0;
    const std::size_t end = static_cast<std::size_t>(got);
    while (at < end && IsNameChar(static_cast<char>(line[at]))) {
        ++at;
    }
    if (at == 0 || at > kMaxMemberName || at >= end || line[at] != ' ') {
        return false;
    }
    member.name.assign(reinterpret_cast<const char*>(line), at);
    ++at;
    std::uint64_t size = 0;
    std::size_t digits = 0;
    // Twelve digits cannot overflow 64 bits. A thirteenth stays unread and then fails the line
    // feed check below.
    while (at < end && line[at] >= '0' && line[at] <= '9' && digits < 12) {
        size = size * 10 + (line[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0 || at >= end || line[at] != '\n') {
        return false;
    }
    member.size = size;
    // For "readme.txt 12" at offset 9 the line feed has index 13, so the data starts at 9 + 13 + 1
    // = 23 and the next line at 23 + 12 + 1 = 36.
    afterLine = offset + at + 1;
    return true;
}

}  // namespace

ContainerListing ListContainer(ByteSource& source, std::uint64_t objectSize) {
    ContainerListing listing;
    std::uint8_t magic[kContainerMagicSize];
    if (objectSize < kContainerMagicSize ||
        source.ReadAt(0, magic, kContainerMagicSize) != static_cast<long long>(kContainerMagicSize) ||
        std::memcmp(magic, kContainerMagic, kContainerMagicSize) != 0) {
        return listing;
    }
    // Set before the walk so that every early return below reports Malformed. A header with
    // nothing behind it skips the loop and becomes a Container without members.
    listing.kind = ContainerKind::Malformed;
    std::uint64_t offset = kContainerMagicSize;
    while (offset < objectSize) {
        ContainerMember member;
        std::uint64_t data = 0;
        if (listing.members.size() == kMaxMembers || !ReadMemberLine(source, offset, member, data)) {
            listing.members.clear();
            return listing;
        }
        // The member's bytes and its closing line feed lie inside the object.
        if (member.size > objectSize - data || objectSize - data - member.size < 1) {
            listing.members.clear();
            return listing;
        }
        std::uint8_t closing = 0;
        if (source.ReadAt(data + member.size, &closing, 1) != 1 || closing != '\n') {
            listing.members.clear();
            return listing;
        }
        member.offset = data;
        offset = data + member.size + 1;
        listing.members.push_back(std::move(member));
    }
    listing.kind = ContainerKind::Container;
    return listing;
}

}  // namespace demo::avengine

#pragma once
// The one container format the AV engine understands: a text header line,
// then members, each a line with its name and its size in bytes, the bytes,
// and a line feed.
//
//   VYNPACK1
//   readme.txt 12
//   hello world
//   tool.bin 4
//   ....
//
// Names are 1 to 64 characters of letters, digits, '.', '-' and '_'.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace demo::avengine {

constexpr char kContainerMagic[] = "VYNPACK1\n";
constexpr std::size_t kContainerMagicSize = sizeof(kContainerMagic) - 1;
constexpr std::size_t kMaxMemberName = 64;
constexpr std::size_t kMaxMembers = 64;

struct ContainerMember {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Reads bytes of the object at an offset; answers how many it read (0 at the
// end), or -1 when it could not read.
class ByteSource {
public:
    virtual long long ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) = 0;

protected:
    ~ByteSource() = default;
};

enum class ContainerKind {
    NotContainer,  // the object does not start with the header line
    Container,     // members listed, every one inside the object
    Malformed,     // the header is there, the member list is broken
};

struct ContainerListing {
    ContainerKind kind = ContainerKind::NotContainer;
    std::vector<ContainerMember> members;
};

ContainerListing ListContainer(ByteSource& source, std::uint64_t objectSize);

}  // namespace demo::avengine

#pragma once
// An IO object over a window of another IO object's bytes: a member of a
// container file, or the first sector of a disk image. It has a name of its
// own (its path for the module) and reads and writes through the outer object.

#include <cstdint>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "demo/common/demo_interfaces.h"
#include "demo/common/demo_object.h"
#include "vyn/rtl/basic_string.h"

namespace demo {

class WindowIo final : public Object<IoSlots, IDemoIo, IFileDescriptor> {
public:
    WindowIo(IDemoIo* outer, std::uint64_t offset, std::uint64_t size, const vyn::wchar* name);

    vyn::result_t VYN_CALL GetSize(std::uint64_t* size) override;

    vyn::result_t VYN_CALL Read(std::uint64_t offset, void* buffer, std::uint32_t size,
                                std::uint32_t* done) override;
    vyn::result_t VYN_CALL Write(std::uint64_t offset, const void* buffer, std::uint32_t size) override;

    vyn::result_t VYN_CALL GetPath(vyn::wstring_t& path) override;

private:
    vyn::objptr_t<IDemoIo> m_outer;
    std::uint64_t m_offset;
    std::uint64_t m_size;
    vyn::wstring_t m_name;
};

}  // namespace demo

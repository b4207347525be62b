/*
 * Presents a byte range of an outer IO object as an object of its own. Read and Write check the
 * request against the window, then add m_offset and forward it to the outer object, which m_outer
 * keeps alive.
 */
#include "demo/common/window_io.h"

namespace demo {

WindowIo::WindowIo(IDemoIo* outer, std::uint64_t offset, std::uint64_t size, const vyn::wchar* name)
    : m_outer(outer), m_offset(offset), m_size(size), m_name(name) {}

vyn::result_t WindowIo::GetSize(std::uint64_t* size) {
    if (size == nullptr) {
        return vyn::eInvalidArgument;
    }
    *size = m_size;
    return vyn::sOk;
}

vyn::result_t WindowIo::Read(std::uint64_t offset, void* buffer, std::uint32_t size, std::uint32_t* done) {
    if (buffer == nullptr || done == nullptr) {
        return vyn::eInvalidArgument;
    }
    *done = 0;
    if (offset >= m_size) {
        return vyn::sOk;
    }
    const std::uint64_t left = m_size - offset;
    // Clips the read at the window's end: offset 500 of a 512-byte window leaves 12 bytes, even if
    // 100 were asked for.
    const std::uint32_t wanted = left < size ? static_cast<std::uint32_t>(left) : size;
    return m_outer->Read(m_offset + offset, buffer, wanted, done);
}

vyn::result_t WindowIo::Write(std::uint64_t offset, const void* buffer, std::uint32_t size) {
    // A window never grows: the bytes after it belong to the outer object.
    if (buffer == nullptr || offset > m_size || size > m_size - offset) {
        // Testing offset first keeps m_size - offset from wrapping. An oversized write is refused
        // whole, not clipped like a read.
        return vyn::eInvalidArgument;
    }
    return m_outer->Write(m_offset + offset, buffer, size);
}

vyn::result_t WindowIo::GetPath(vyn::wstring_t& path) try {
    path = m_name;
    return vyn::sOk;
} catch (...) {
    // Copying the name may throw, and the exception must become a result code before it reaches
    // the caller.
    return vyn::eOutOfMemory;
}

}  // namespace demo

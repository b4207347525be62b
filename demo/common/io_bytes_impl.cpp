/*
 * Reads a small object into memory through its IDemoIo interface, and widens text to UTF-16 units.
 */
#include "demo/common/io_bytes.h"

#include <string>

#include "demo/common/demo_interfaces.h"
#include "demo/common/demo_object.h"

namespace demo {

vyn::result_t ReadWholeObject(IIO* io, std::uint64_t limit, std::vector<std::uint8_t>& bytes) {
    vyn::objptr_t<IDemoIo> reader = Query<IDemoIo>(io);
    std::uint64_t size = 0;
    // Query answers null for a null io, so the short circuit also keeps GetSize from being called
    // on it.
    if (!reader || VYN_FAILED(io->GetSize(&size))) {
        return vyn::eInterfaceNotSupported;
    }
    if (size > limit) {
        return vyn::eInvalidSize;
    }
    bytes.resize(static_cast<std::size_t>(size));
    std::uint64_t at = 0;
    while (at < size) {
        std::uint32_t done = 0;
        const vyn::result_t read =
            reader->Read(at, bytes.data() + at, static_cast<std::uint32_t>(size - at), &done);
        if (VYN_FAILED(read)) {
            return read;
        }
        // Without this stop, a reader that gives no more bytes would keep the loop running
        // forever. If 60 of 100 bytes arrived, the result is those 60 with sOk.
        if (done == 0) {
            break;
        }
        at += done;
    }
    bytes.resize(static_cast<std::size_t>(at));
    return vyn::sOk;
}

std::u16string Widen(const char* text, std::size_t size) {
    std::u16string wide;
    wide.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Going through unsigned char prevents sign extension where char is signed: E9 becomes
        // 00E9, not FFE9.
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
    }
    return wide;
}

std::u16string Widen(const std::string& text) {
    return Widen(text.data(), text.size());
}

}  // namespace demo

#include "uefi_runtime/image/self_relocate.h"

#include <cstdint>

namespace {

struct Rela {
    std::uint64_t offset;
    std::uint64_t info;
    std::int64_t addend;
};

constexpr std::uint32_t kRelocationNone = 0;
constexpr std::uint32_t kRelocationRelative = 8;

bool gRelocated = false;

}  // namespace

// Laid down by the linker script; reached through RIP-relative addresses,
// which are right wherever the image lies.
extern "C" char __vyn_image_base[] __attribute__((visibility("hidden")));
extern "C" const Rela __vyn_rela_begin[] __attribute__((visibility("hidden")));
extern "C" const Rela __vyn_rela_end[] __attribute__((visibility("hidden")));

namespace rt::image {

void SelfRelocate() {
    if (gRelocated) {
        return;
    }
    gRelocated = true;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(__vyn_image_base);
    for (const Rela* r = __vyn_rela_begin; r < __vyn_rela_end; ++r) {
        const std::uint32_t type = static_cast<std::uint32_t>(r->info);
        if (type == kRelocationRelative) {
            *reinterpret_cast<std::uint64_t*>(base + r->offset) =
                base + static_cast<std::uint64_t>(r->addend);
        } else if (type != kRelocationNone) {
            // The build refuses any other kind; stop rather than run wrong code.
            for (;;) {
                asm volatile("pause");
            }
        }
    }
}

}  // namespace rt::image

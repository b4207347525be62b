#pragma once
// Applies the image's own R_X86_64_RELATIVE relocations: the image is linked
// at 0 and the firmware loads it anywhere without relocating it. Must run
// before anything reads a pointer stored in the image's data; it reads none
// itself. Shared by the driver and the firmware test application.

namespace rt::image {
void SelfRelocate();
}

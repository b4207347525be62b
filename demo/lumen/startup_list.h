#pragma once
// The anti-rootkit module's start-up list: a text file on the volume that
// names, one a line, what takes part in starting the machine.
//
//   # kind       volume path
//   bootsector   /disk/boot.img
//   loader       /EFI/demo/loader.efi
//   startup      /EFI/demo/netdrv.efi
//
// "bootsector" names a disk image whose first sector is scanned as a boot
// sector; "loader" a boot loader, which is also system-critical (it must not
// be deleted); "startup" any other start-up object. Paths start with '/'.

#include <cstddef>
#include <string>
#include <vector>

namespace demo::lumen {

enum class StartupKind { BootSector, Loader, Startup };

struct StartupEntry {
    StartupKind kind = StartupKind::Startup;
    std::u16string path;
};

struct StartupList {
    std::vector<StartupEntry> entries;
    // 0 when every line was read, else the first bad line (from 1).
    std::size_t badLine = 0;
};

StartupList ParseStartupList(const char* text, std::size_t size);

// Volume paths compare without regard to ASCII case and to the kind of slash,
// as on the FAT volumes the firmware reads.
bool SameVolumePath(const char16_t* a, const char16_t* b);

}  // namespace demo::lumen

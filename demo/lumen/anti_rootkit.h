#pragma once
// The demo anti-rootkit module ("lumen.rmd"): an anti-rootkit object of class
// anti_rootkit::CLSID_ANTI_ROOTKIT that reads the start-up list from the
// volume, hands the boot sector (the first sector of a disk image the list
// names) and the start-up objects to the module's context factory, answers
// the boot loaders as system-critical, and deletes the objects of a cleanup.
//
// Built twice: as a host library, where the host calls GetObjectFactory, and
// as a UEFI image, which exports it as "vynGetObjectFactory".

#include "vyn/rtl/object_factory.h"
#include "vyn/rtl/service_locator.h"

namespace demo::lumen {

constexpr std::uint64_t kStartupListLimit = 64 * 1024;
constexpr std::uint64_t kBootSectorSize = 512;
// Appended to a disk image's path to name its boot sector.
constexpr char16_t kBootSectorSuffix[] = u":boot-sector";
// The descriptor of the start-up scan's one user-context switch.
constexpr char16_t kStartupPhase[] = u"start-up objects";

vyn::result_t VYN_CALL GetObjectFactory(vyn::IServiceLocator* locator, vyn::clsid_t clsid,
                                        vyn::IObjectFactory** factory);

}  // namespace demo::lumen

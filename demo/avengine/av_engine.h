#pragma once
// The demo AV engine module ("avengine.efi"): an engine object of class
// CLSID_AVENGINE_LORBASE that reads its signature base from the host's data
// storage and makes one engine context per object. The context reads the
// object in chunks (asking between two chunks whether it should stop),
// reports every pattern it finds as a detection, overwrites the pattern when
// the answer is to cure, and hands the members of a container to nested
// contexts.
//
// Built twice: as a host library, where the host calls GetObjectFactory, and
// as a UEFI image, which exports it as "vynGetObjectFactory".

#include "vyn/rtl/object_factory.h"
#include "vyn/rtl/service_locator.h"

namespace demo::avengine {

// The name of the signature base in the data storage.
constexpr char16_t kSignatureBaseName[] = u"signatures.txt";
constexpr std::uint64_t kSignatureBaseLimit = 1 << 20;

vyn::result_t VYN_CALL GetObjectFactory(vyn::IServiceLocator* locator, vyn::clsid_t clsid,
                                        vyn::IObjectFactory** factory);

}  // namespace demo::avengine

#pragma once
// The module accessor of the host build: the two engine modules are the demo
// engine libraries linked into the program, so the only modules it can hand
// out are those two, by their file names; nothing is loaded from the volume.

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "demo/common/demo_object.h"

namespace demo::host {

class LinkedModules final : public Object<quillon::service_manager::IModuleAccessor> {
public:
    vyn::result_t VYN_CALL LoadModule(const vyn::wchar* fileName, quillon::service_manager::IDataStorage* storage,
                                      quillon::service_manager::StorageLoadFlags flags,
                                      quillon::service_manager::IModule** module) override;
};

}  // namespace demo::host

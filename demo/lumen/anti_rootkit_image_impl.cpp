// What only the anti-rootkit module's UEFI image has: its export.
#include "demo/lumen/anti_rootkit.h"

extern "C" vyn::result_t VYN_CALL vynGetObjectFactory(vyn::IServiceLocator* locator, vyn::clsid_t clsid,
                                                      vyn::IObjectFactory** factory) {
    return demo::lumen::GetObjectFactory(locator, clsid, factory);
}

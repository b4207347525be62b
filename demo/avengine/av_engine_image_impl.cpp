// What only the AV engine's UEFI image has: its export.
#include "demo/avengine/av_engine.h"

extern "C" vyn::result_t VYN_CALL vynGetObjectFactory(vyn::IServiceLocator* locator, vyn::clsid_t clsid,
                                                      vyn::IObjectFactory** factory) {
    return demo::avengine::GetObjectFactory(locator, clsid, factory);
}

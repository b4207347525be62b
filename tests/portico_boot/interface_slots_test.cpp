// The host and the engine modules call and serve these interfaces by slot
// index: each row calls one slot the way a peer would and names the operation
// that must answer it.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/engine_interfaces.h"
#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/vtable_slots.h"

namespace {

using doubles::CallSlot;

struct SlotRow {
    const char* slot;
    std::function<void(doubles::HostDoubles&, doubles::EngineDoubles&)> call;
    const char* logged;
};

void PrintTo(const SlotRow& row, std::ostream* os) {
    *os << row.slot;
}

template <class Interface>
Interface* As(doubles::EngineObjectDouble& object) {
    return static_cast<Interface*>(&object);
}

const SlotRow kSlots[] = {
    {"IIOContextFactory 3",
     [](auto&, auto& e) {
         vyn::IObject* context = nullptr;
         CallSlot<vyn::result_t>(As<IIOContextFactory>(e.avengine.object), 3, static_cast<void*>(nullptr),
                                 static_cast<void*>(nullptr), IIOContextFactory::IID, &context);
     },
     "avengine.CreateObject"},
    {"IEngineInit 3",
     [](auto&, auto& e) {
         CallSlot<vyn::result_t>(As<IEngineInit>(e.avengine.object), 3, static_cast<void*>(nullptr));
     },
     "avengine.EngineInit"},
    {"IStorageObjectState 3",
     [](auto&, auto& e) {
         CallSlot<vyn::result_t>(As<IStorageObjectState>(e.avengine.object), 3, static_cast<void*>(nullptr));
     },
     "avengine.SetStorage"},
    {"IObjectState 3",
     [](auto&, auto& e) {
         CallSlot<vyn::result_t>(As<IObjectState>(e.avengine.object), 3, std::uint64_t{0});
     },
     "avengine.Verify"},
    {"IObjectState 4",
     [](auto&, auto& e) {
         CallSlot<vyn::result_t>(As<IObjectState>(e.avengine.object), 4, std::uint64_t{0});
     },
     "avengine.Init"},
    {"IAntiRootkit 3",
     [](auto&, auto& e) {
         CallSlot<vyn::result_t>(As<IAntiRootkit>(e.lumen.object), 3, static_cast<void*>(nullptr),
                                 static_cast<void*>(nullptr), static_cast<void*>(nullptr));
     },
     "lumen.StartupScan"},
    {"IAntiRootkit 8",
     [](auto&, auto& e) {
         CallSlot<vyn::result_t>(As<IAntiRootkit>(e.lumen.object), 8, static_cast<void*>(nullptr),
                                 static_cast<void*>(nullptr), static_cast<void*>(nullptr),
                                 static_cast<void*>(nullptr));
     },
     "lumen.Cleanup"},
    {"IBootSectorsEngine 3",
     [](auto&, auto& e) {
         std::uint32_t state = 0;
         CallSlot<vyn::result_t>(As<IBootSectorsEngine>(e.lumen.object), 3, static_cast<void*>(nullptr),
                                 static_cast<void*>(nullptr), &state);
     },
     "lumen.ScanBootSectors"},
    {"ISystemCriticalObjects 5",
     [](auto&, auto& e) { CallSlot<vyn::result_t>(As<ISystemCriticalObjects>(e.lumen.object), 5, u"x"); },
     "lumen.CheckObject(x)"},
    {"ISystemCriticalObjects 6",
     [](auto&, auto& e) { CallSlot<vyn::result_t>(As<ISystemCriticalObjects>(e.lumen.object), 6, u"x"); },
     "lumen.AddObject(x)"},
    {"ISystemCriticalObjects 7",
     [](auto&, auto& e) { CallSlot<vyn::result_t>(As<ISystemCriticalObjects>(e.lumen.object), 7, u"x"); },
     "lumen.RemoveObject(x)"},
    {"IEfiPathResolver 3",
     [](auto&, auto& e) {
         vyn::IObject* resolved = nullptr;
         CallSlot<vyn::result_t>(As<IEfiPathResolver>(e.lumen.object), 3, u"p", &resolved);
     },
     "lumen.ResolvePath(p)"},
    {"IEfiPathResolver 4",
     [](auto&, auto& e) {
         vyn::IObject* resolved = nullptr;
         CallSlot<vyn::result_t>(As<IEfiPathResolver>(e.lumen.object), 4, static_cast<const void*>(nullptr),
                                 &resolved);
     },
     "lumen.ResolveDevice"},
    {"IModule 3",
     [](auto&, auto& e) {
         void* address = nullptr;
         CallSlot<vyn::result_t>(static_cast<quillon::service_manager::IModule*>(&e.avengine.module), 3, "x",
                                 &address);
     },
     "avengine-module.GetSymbol(x)"},
    {"IModuleAccessor 3",
     [](auto& h, auto&) {
         quillon::service_manager::IModule* module = nullptr;
         CallSlot<vyn::result_t>(static_cast<quillon::service_manager::IModuleAccessor*>(&h.accessor), 3,
                                 u"none", static_cast<void*>(nullptr), std::uint32_t{0}, &module);
     },
     "accessor.LoadModule(none)"},
    {"IServiceRegistry 4",
     [](auto& h, auto&) {
         CallSlot<vyn::result_t>(static_cast<IServiceRegistry*>(&h.registry), 4, vyn::clsid_t{0x71d491dc});
     },
     "registry.UnregisterService(0x71d491dc)"},
    {"IYields 3", [](auto& h, auto&) { CallSlot<vyn::result_t>(static_cast<IYields*>(&h.yields), 3); },
     "yields.Yield"},
};

class InterfaceSlotTest : public doubles::HostEngineFixture<::testing::TestWithParam<SlotRow>> {};

TEST_P(InterfaceSlotTest, SlotReachesItsOperation) {
    GetParam().call(host, engines);
    ASSERT_FALSE(log.events().empty());
    EXPECT_EQ(log.events().back(), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(Slots, InterfaceSlotTest, ::testing::ValuesIn(kSlots),
                         [](const ::testing::TestParamInfo<SlotRow>& info) {
                             std::string name = info.param.slot;
                             for (char& c : name) {
                                 c = (c == ' ') ? '_' : c;
                             }
                             return name;
                         });

}  // namespace

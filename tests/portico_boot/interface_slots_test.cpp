// The host and the engine modules call and serve these interfaces by slot
// index: each row calls one slot the way a peer would and names the operation
// that must answer it.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/engine_interfaces.h"
#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "tests/doubles/cleanup_doubles.h"
#include "tests/doubles/host_doubles.h"
#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/io_object_double.h"
#include "tests/doubles/scanner_callbacks_doubles.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/objptr.h"

namespace {

using doubles::CallSlot;

// One row of the first table. The slot text is both the printed label and the source of the test
// name, call makes the slot call on the fixture's doubles, and logged is the event text that
// proves which operation ran. The call returns nothing, so these rows judge an operation by its
// log entry and not by its result code.
struct SlotRow {
    const char* slot;
    std::function<void(doubles::HostDoubles&, doubles::EngineDoubles&)> call;
    const char* logged;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as SlotRow. Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const SlotRow& row, std::ostream* os) {
    *os << row.slot;
}

// Picks the interface whose slots are to be counted. One double implements several interfaces, and
// the static_cast moves the pointer to the part of the object that belongs to the chosen one.
// Passing the object's plain address instead could index another interface's table.
template <class Interface>
Interface* As(doubles::EngineObjectDouble& object) {
    // The same double class serves both engines, so the compiler accepts a cast to an interface
    // that the other engine is meant to serve. The avengine or lumen prefix in the row's logged
    // text is what ties the row to the right object.
    return static_cast<Interface*>(&object);
}

// Indexes count from zero within each interface's own table, and its first operation sits at 3.
// Every row must have a distinct slot text, because the test names are made from it and GoogleTest
// refuses duplicates.
const SlotRow kSlots[] = {
    {"IIOContextFactory 3",
     [](auto&, auto& e) {
         // Gives the operation a real place to store its result. The row does not look at the
         // pointer afterwards; only the logged event counts.
         vyn::IObject* context = nullptr;
         // A slot index carries no parameter list to convert arguments to, so each argument is
         // written with its exact type. A bare nullptr would be deduced as std::nullptr_t, and a
         // bare 0 as int.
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
         // Slots 3 and 4 of this interface are called with identical arguments, so swapping the
         // two operations would still compile and run. Only the logged name, Verify here and Init
         // in the next row, would show the swap.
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
         // Cleanup sits at 8 because four reserved slots, 4 to 7, lie between it and StartupScan
         // at 3. Removing one of them would move Cleanup to 7 and make this row call past it.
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
         // Both resolver slots hand back an object through the last argument. They differ in the
         // first one: slot 3 takes a path that shows up in the log as p, slot 4 an untyped pointer
         // that the log leaves out.
         vyn::IObject* resolved = nullptr;
         CallSlot<vyn::result_t>(As<IEfiPathResolver>(e.lumen.object), 4, static_cast<const void*>(nullptr),
                                 &resolved);
     },
     "lumen.ResolveDevice"},
    {"IModule 3",
     [](auto&, auto& e) {
         void* address = nullptr;
         // The module is a separate double from the engine object, so As cannot take it and the
         // cast is written out. The symbol name is a narrow string, unlike the UTF-16 names passed
         // in the other rows.
         CallSlot<vyn::result_t>(static_cast<quillon::service_manager::IModule*>(&e.avengine.module), 3, "x",
                                 &address);
     },
     "avengine-module.GetSymbol(x)"},
    {"IModuleAccessor 3",
     [](auto& h, auto&) {
         quillon::service_manager::IModule* module = nullptr;
         // From here on the rows call interfaces that the host serves, so they use the first
         // lambda parameter and leave the engines alone. The logged text includes the module name,
         // which also shows that the first argument arrived intact.
         CallSlot<vyn::result_t>(static_cast<quillon::service_manager::IModuleAccessor*>(&h.accessor), 3,
                                 u"none", static_cast<void*>(nullptr), std::uint32_t{0}, &module);
     },
     "accessor.LoadModule(none)"},
    {"IServiceRegistry 3",
     [](auto& h, auto&) {
         // The count given to make_range must match the length of this array. It is a local, which
         // is enough for a range that is read during the call.
         const vyn::iid_t ids[] = {0x1};
         CallSlot<vyn::result_t>(static_cast<IServiceRegistry*>(&h.registry), 3, vyn::clsid_t{0x71d491dc},
                                 vyn::make_range(ids, 1), static_cast<vyn::IObject*>(nullptr));
     },
     "registry.RegisterService(0x71d491dc)"},
    {"IServiceRegistry 4",
     [](auto& h, auto&) {
         // Each row runs as its own test with a new fixture object, so the registration made by
         // the row above is not there to be undone. The row checks that the slot is reached with
         // this class id, not that a service was removed.
         CallSlot<vyn::result_t>(static_cast<IServiceRegistry*>(&h.registry), 4, vyn::clsid_t{0x71d491dc});
     },
     "registry.UnregisterService(0x71d491dc)"},
    {"IYields 3", [](auto& h, auto&) { CallSlot<vyn::result_t>(static_cast<IYields*>(&h.yields), 3); },
     "yields.Yield"},
};

// The fixture template is given the parameterised GoogleTest base, which lets one class supply
// both GetParam and the host, engines and log that the test body uses.
class InterfaceSlotTest : public doubles::HostEngineFixture<::testing::TestWithParam<SlotRow>> {};

TEST_P(InterfaceSlotTest, SlotReachesItsOperation) {
    GetParam().call(host, engines);
    // This has to be an ASSERT: calling back() on an empty log is undefined, so the test must stop
    // here when the slot logged nothing.
    ASSERT_FALSE(log.events().empty());
    // Compares the last event, so entries logged before the slot was called do not matter. A
    // double that logged something more after its operation's own entry would fail its row.
    EXPECT_EQ(log.events().back(), GetParam().logged);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "IIO 3" becomes
// "IIO_3". Both suites that call through slots use this function. It works on a copy, as the row's
// text is a literal that must not be written to.
std::string SlotName(const char* slot) {
    std::string name = slot;
    for (char& c : name) {
        c = (c == ' ') ? '_' : c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Slots, InterfaceSlotTest, ::testing::ValuesIn(kSlots),
                         [](const ::testing::TestParamInfo<SlotRow>& info) {
                             return SlotName(info.param.slot);
                         });

// --- the host's per-object interfaces ---------------------------------------------

// The objects the host hands the module (an object to scan, module
// information, hashes, the cleanup list and its callbacks), and an anti-rootkit
// object for its reserved slots (the shared fixture counts any call of those as
// a fault).
struct HostObjects {
    // All the doubles write to the one log passed in, so the log must outlive this object.
    // Building them must add no event, because the rows for silent slots expect the log to be
    // still empty after their call.
    explicit HostObjects(doubles::EventLog& log)
        : io(log),
          moduleInfo(log),
          provider(log, moduleInfo),
          cache(log),
          hashes(log),
          entry(log, "entry", nullptr),
          enumerator(log),
          callbacks(log),
          bootCallbacks(log),
          startupCallbacks(log),
          cachedIo(log),
          lumen(log, doubles::EngineKind::AntiRootkit) {}

    doubles::IoObjectDouble io;
    // Must stay declared before provider, whose constructor is given this object. Members are
    // built in the order of their declarations, whatever the order of the initialiser list.
    doubles::ModuleInfoDouble moduleInfo;
    doubles::ModuleInfoProviderDouble provider;
    doubles::ModuleInfoCacheControlDouble cache;
    doubles::ObjectHashProviderDouble hashes;
    doubles::CleanupEntryDouble entry;
    doubles::CleanupEnumeratorDouble enumerator;
    doubles::CleanupCallbacksDouble callbacks;
    doubles::BootSectorsCallbacksDouble bootCallbacks;
    doubles::StartupCallbacksDouble startupCallbacks;
    doubles::CachedIoFactoryDouble cachedIo;
    doubles::EngineObjectDouble lumen;
};

// Unlike SlotRow, the call here returns the operation's result, because a reserved slot that logs
// nothing can be recognised only by its answer.
struct HostObjectRow {
    const char* slot;
    std::function<vyn::result_t(HostObjects&)> call;
    // The first event the call logs; null: a reserved slot of a host double,
    // which logs nothing and answers vyn::eNotImplemented.
    const char* logged;
};

void PrintTo(const HostObjectRow& row, std::ostream* os) {
    *os << row.slot;
}

// The counterpart of As for doubles of unrelated classes. Interface comes first so that a caller
// can name it alone and leave Double to be deduced from the argument.
template <class Interface, class Double>
Interface* Of(Double& object) {
    return static_cast<Interface*>(&object);
}

// A null logged field selects the other set of checks in the test, so it must not be used for a
// slot that is expected to log. Reserved slots are called with no arguments beyond the object.
const HostObjectRow kHostObjectSlots[] = {
    {"IIO 3", [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IIO>(o.io), 3); }, nullptr},
    {"IIO 4", [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IIO>(o.io), 4); }, nullptr},
    {"IIO 5", [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IIO>(o.io), 5); }, nullptr},
    {"IIO 6", [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IIO>(o.io), 6); }, nullptr},
    {"IIO 7",
     [](HostObjects& o) {
         // GetSize is at 7 because the reserved slots 3 to 6 come first, and 3 + 4 = 7.
         std::uint64_t size = 0;
         return CallSlot<vyn::result_t>(Of<IIO>(o.io), 7, &size);
     },
     "io.GetSize"},
    {"IFileDescriptor 3",
     [](HostObjects& o) {
         // This is the same double as in the IIO rows, seen through another interface. The count
         // starts again at 3 because the cast selects that interface's own table.
         vyn::wstring_t path;
         return CallSlot<vyn::result_t>(Of<IFileDescriptor>(o.io), 3, &path);
     },
     "io.GetPath"},
    {"IModuleInfo 3",
     [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IModuleInfo>(o.moduleInfo), 3); }, nullptr},
    {"IModuleInfo 4",
     [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IModuleInfo>(o.moduleInfo), 4); }, nullptr},
    {"IModuleInfo 5",
     [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IModuleInfo>(o.moduleInfo), 5); }, nullptr},
    {"IModuleInfo 6",
     [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IModuleInfo>(o.moduleInfo), 6); }, nullptr},
    {"IModuleInfo 7",
     [](HostObjects& o) {
         SignatureInfo info;
         return CallSlot<vyn::result_t>(Of<IModuleInfo>(o.moduleInfo), 7, &info);
     },
     "module-info.GetSignatureInfo"},
    {"IModuleInfoProvider 3",
     [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IModuleInfoProvider>(o.provider), 3); }, nullptr},
    {"IModuleInfoProvider 4",
     [](HostObjects& o) {
         // The name is passed as the address of a vyn::wstring_t, not as a character pointer like
         // the paths in the resolver rows. Its text comes back in the logged event as n.
         const vyn::wstring_t name(u"n");
         vyn::objptr_t<IModuleInfo> info;
         return CallSlot<vyn::result_t>(Of<IModuleInfoProvider>(o.provider), 4, &name, info.Ref());
     },
     "module-info-provider.OpenByName(n)"},
    {"IModuleInfoProvider 5",
     [](HostObjects& o) {
         vyn::objptr_t<IModuleInfo> info;
         return CallSlot<vyn::result_t>(Of<IModuleInfoProvider>(o.provider), 5, Of<IIO>(o.io), info.Ref());
     },
     "module-info-provider.OpenByIo"},
    {"IModuleInfoCacheControl 3",
     [](HostObjects& o) {
         return CallSlot<vyn::result_t>(Of<IModuleInfoCacheControl>(o.cache), 3,
                                        Of<IModuleInfo>(o.moduleInfo));
     },
     "module-info-cache.DropCachedInfo"},
    {"IObjectHashProvider 3",
     [](HostObjects& o) {
         // The slot receives only a pointer to the first byte, so the buffer's length of 16 is not
         // passed along and has to suit what the operation writes.
         std::uint8_t hash[16] = {};
         return CallSlot<vyn::result_t>(Of<IObjectHashProvider>(o.hashes), 3, Of<IIO>(o.io), hash);
     },
     "object-hash.GetIoHash"},
    {"IObjectHashProvider 4",
     [](HostObjects& o) {
         const vyn::wstring_t name(u"n");
         std::uint8_t hash[16] = {};
         return CallSlot<vyn::result_t>(Of<IObjectHashProvider>(o.hashes), 4, &name, hash);
     },
     "object-hash.GetNameHash(n)"},
    {"ICleanupEntry 3",
     [](HostObjects& o) {
         vyn::IObject* object = nullptr;
         return CallSlot<vyn::result_t>(Of<ICleanupEntry>(o.entry), 3, &object);
     },
     "entry.GetObject"},
    {"ICleanupObjectEnumerator 3",
     [](HostObjects& o) {
         ICleanupEntry* entry = nullptr;
         return CallSlot<vyn::result_t>(Of<ICleanupObjectEnumerator>(o.enumerator), 3, &entry);
     },
     "enumerator.Next"},
    {"ICleanupCallbacks 3",
     [](HostObjects& o) {
         // The field values do not appear in the expected event. They only give the operation an
         // initialised record to point at.
         const CleanupEventRecord record{1, 2, 3};
         return CallSlot<vyn::result_t>(Of<ICleanupCallbacks>(o.callbacks), 3, std::uint32_t{0}, &record);
     },
     "callbacks.OnCleanupEvent"},
    {"IBootSectorsScannerCallbacks 3",
     [](HostObjects& o) {
         // The slot takes an untyped pointer, so the compiler cannot check what is behind it. The
         // expected event contains the text n, so the argument has to be the address of a real
         // vyn::wstring_t.
         const vyn::wstring_t name(u"n");
         vyn::objptr_t<vyn::IObject> userContext;
         return CallSlot<vyn::result_t>(Of<IBootSectorsScannerCallbacks>(o.bootCallbacks), 3,
                                        static_cast<const void*>(&name), userContext.Ref());
     },
     "boot-callbacks.GetUserContext(n)"},
    {"IBootSectorsScannerCallbacks 4",
     [](HostObjects& o) {
         // The two values differ on purpose of the check: the event must read (1,2), so exchanged
         // arguments would show up as (2,1). The first is 32 bits wide and the second 64.
         return CallSlot<vyn::result_t>(Of<IBootSectorsScannerCallbacks>(o.bootCallbacks), 4,
                                        std::uint32_t{1}, std::uint64_t{2});
     },
     "boot-callbacks.Notify(1,2)"},
    {"IStartupScannerCallbacks 3",
     [](HostObjects& o) {
         vyn::objptr_t<vyn::IObject> userContext;
         // The pointer-sized value goes first and the 32-bit one second, which the expected text
         // (5,1) confirms.
         return CallSlot<vyn::result_t>(Of<IStartupScannerCallbacks>(o.startupCallbacks), 3,
                                        std::uintptr_t{5}, std::uint32_t{1}, userContext.Ref());
     },
     "startup-callbacks.SwitchUserContext(5,1)"},
    {"IStartupScannerCallbacks 4",
     [](HostObjects& o) {
         return CallSlot<vyn::result_t>(Of<IStartupScannerCallbacks>(o.startupCallbacks), 4, std::uint32_t{1},
                                        std::uint64_t{2});
     },
     "startup-callbacks.Notify(1,2)"},
    {"ICachedIoFactory 3",
     [](HostObjects& o) {
         vyn::objptr_t<IIO> proxy;
         return CallSlot<vyn::result_t>(Of<ICachedIoFactory>(o.cachedIo), 3, Of<IIO>(o.io), proxy.Ref());
     },
     "cached-io.CreateCachedIoProxy"},
    // The reserved slots keep the later operations in place.
    {"IAntiRootkit 4", [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IAntiRootkit>(o.lumen), 4); },
     "lumen.Reserved2"},
    {"IAntiRootkit 5", [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IAntiRootkit>(o.lumen), 5); },
     "lumen.Reserved3"},
    {"IAntiRootkit 6", [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IAntiRootkit>(o.lumen), 6); },
     "lumen.Reserved4"},
    {"IAntiRootkit 7", [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<IAntiRootkit>(o.lumen), 7); },
     "lumen.Reserved5"},
    {"ISystemCriticalObjects 3",
     [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<ISystemCriticalObjects>(o.lumen), 3); },
     "lumen.Reserved1"},
    {"ISystemCriticalObjects 4",
     [](HostObjects& o) { return CallSlot<vyn::result_t>(Of<ISystemCriticalObjects>(o.lumen), 4); },
     "lumen.Reserved2"},
};

// Uses the plain parameterised base and not the shared host and engine fixture, as each test
// builds its own log and objects in its body.
class HostObjectSlotTest : public ::testing::TestWithParam<HostObjectRow> {};

TEST_P(HostObjectSlotTest, SlotReachesItsOperation) {
    // Declared before the objects so that it is destroyed after them, since they keep using it for
    // as long as they live.
    doubles::EventLog log;
    HostObjects objects(log);
    const vyn::result_t answer = GetParam().call(objects);
    // Rows with no expected event need both checks: the answer shows that the reserved slot was
    // reached, and the empty log that no real operation ran. The reserved slots of the
    // anti-rootkit object do log a name, such as lumen.Reserved2, and so take the other branch.
    if (GetParam().logged == nullptr) {
        EXPECT_EQ(answer, vyn::eNotImplemented);
        EXPECT_TRUE(log.events().empty()) << log.Dump();
    } else {
        ASSERT_FALSE(log.events().empty());
        // Compares the first event, not the last as in the suite above. The log starts empty here,
        // so the first entry comes from the called slot, and anything it logs afterwards is
        // allowed.
        EXPECT_EQ(log.events().front(), GetParam().logged);
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, HostObjectSlotTest, ::testing::ValuesIn(kHostObjectSlots),
                         [](const ::testing::TestParamInfo<HostObjectRow>& info) {
                             return SlotName(info.param.slot);
                         });

// --- interfaces nothing in the module implements or calls yet ------------------------

// No implementation and no double of these exists yet, so no call can reach
// them; their declaration order is pinned instead, and a slot row moves to a
// call through the slot once a double or an implementation is built.
struct DeclaredRow {
    // The operation text names the test and is not checked against the member pointer beside it,
    // so the two have to be kept in step by hand.
    const char* operation;
    std::size_t slot;
    std::size_t expected;
};

void PrintTo(const DeclaredRow& row, std::ostream* os) {
    *os << row.operation;
}

using doubles::SlotOf;

// SlotOf derives the index from a member pointer, so renaming an operation stops the build, while
// moving it fails its row. For example, a new operation declared just before
// IScanCallbacks::OnDetect would push that one from 9 to 10, and the rows after it would fail too.
// One added at the end changes no existing index and needs a row of its own.
const DeclaredRow kDeclaredSlots[] = {
    {"IEventSource::Subscribe", SlotOf(&vyn::IEventSource::Subscribe), 3},
    {"IEventSource::Unsubscribe", SlotOf(&vyn::IEventSource::Unsubscribe), 4},
    {"IIODeleter::Delete", SlotOf(&IIODeleter::Delete), 3},
    {"ICachedIoFactory::CreateCachedIoProxy", SlotOf(&ICachedIoFactory::CreateCachedIoProxy), 3},
    {"IBackupHandle::Commit", SlotOf(&IBackupHandle::Commit), 3},
    {"IBackupHandle::Rollback", SlotOf(&IBackupHandle::Rollback), 4},
    {"IFileBackup::Backup", SlotOf(&IFileBackup::Backup), 3},
    {"IScanCallbacks::OnObjectScanBegin", SlotOf(&IScanCallbacks::OnObjectScanBegin), 3},
    {"IScanCallbacks::OnObjectScanEnd", SlotOf(&IScanCallbacks::OnObjectScanEnd), 4},
    {"IScanCallbacks::OnProcessingError", SlotOf(&IScanCallbacks::OnProcessingError), 5},
    {"IScanCallbacks::OnObjectNotice", SlotOf(&IScanCallbacks::OnObjectNotice), 6},
    {"IScanCallbacks::OnNestedObjectOffered", SlotOf(&IScanCallbacks::OnNestedObjectOffered), 7},
    {"IScanCallbacks::OnObjectSkipped", SlotOf(&IScanCallbacks::OnObjectSkipped), 8},
    {"IScanCallbacks::OnDetect", SlotOf(&IScanCallbacks::OnDetect), 9},
    {"IScanCallbacks::OnDetectSkipped", SlotOf(&IScanCallbacks::OnDetectSkipped), 10},
    {"IScanCallbacks::GetClientAction", SlotOf(&IScanCallbacks::GetClientAction), 11},
    {"IDisinfectCallbacks::OnObjectCured", SlotOf(&IDisinfectCallbacks::OnObjectCured), 3},
    {"IDisinfectCallbacks::OnCureFailed", SlotOf(&IDisinfectCallbacks::OnCureFailed), 4},
    {"IDisinfectCallbacks::OnObjectDeleted", SlotOf(&IDisinfectCallbacks::OnObjectDeleted), 5},
    {"IDisinfectCallbacks::OnObjectDeletionFailed", SlotOf(&IDisinfectCallbacks::OnObjectDeletionFailed), 6},
    {"IDisinfectCallbacks::OnContainerDeleted", SlotOf(&IDisinfectCallbacks::OnContainerDeleted), 7},
    {"IDisinfectCallbacks::OnContainerDeletionFailed",
     SlotOf(&IDisinfectCallbacks::OnContainerDeletionFailed), 8},
    {"IEngineNotification::Notify", SlotOf(&IEngineNotification::Notify), 3},
    {"IBootSectorsScannerCallbacks::GetUserContext", SlotOf(&IBootSectorsScannerCallbacks::GetUserContext),
     3},
    {"IBootSectorsScannerCallbacks::Notify", SlotOf(&IBootSectorsScannerCallbacks::Notify), 4},
    {"IStartupScannerCallbacks::SwitchUserContext", SlotOf(&IStartupScannerCallbacks::SwitchUserContext), 3},
    {"IStartupScannerCallbacks::Notify", SlotOf(&IStartupScannerCallbacks::Notify), 4},
    {"IIOContext::ProcessIo", SlotOf(&avengine::IIOContext::ProcessIo), 3},
    {"IDetect::GetVerdict", SlotOf(&IDetect::GetVerdict), 3},
    {"IDetect::GetProperties", SlotOf(&IDetect::GetProperties), 4},
};

class DeclaredSlotTest : public ::testing::TestWithParam<DeclaredRow> {};

TEST_P(DeclaredSlotTest, OperationIsDeclaredInItsSlot) {
    // Only two numbers are compared; no object is created and nothing is called, so this pins the
    // order of declarations and says nothing about behaviour.
    EXPECT_EQ(GetParam().slot, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Slots, DeclaredSlotTest, ::testing::ValuesIn(kDeclaredSlots),
                         [](const ::testing::TestParamInfo<DeclaredRow>& info) {
                             // Each colon is replaced separately, so "IDetect::GetVerdict" becomes
                             // "IDetect__GetVerdict" with two underscores. SlotName would not do
                             // here, as it replaces only spaces and would leave the colons that
                             // GoogleTest rejects.
                             std::string name = info.param.operation;
                             for (char& c : name) {
                                 c = (c == ':') ? '_' : c;
                             }
                             return name;
                         });

}  // namespace

#pragma once
// Scriptable doubles of the two loadable engine modules: the module object the
// host's accessor hands out, its exported factory getter, the factory, and the
// engine object (AV engine) or anti-rootkit object with its state interfaces.
//
// The doubles reach back into the module only through the service locator
// handed to the factory's CreateInstance, as a real engine would. Every
// operation is logged into the shared EventLog as "<name>.<operation>" and
// answers what the test scripted for that name (vyn::sOk otherwise).
//
// Names: the AV engine's doubles are "avengine", "avengine-factory" and
// "avengine-module" (file "avengine.efi"); the anti-rootkit module's are
// "lumen", "lumen-factory" and "lumen-module" (file "lumen.rmd").

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "antimalware/ravel/portico_boot/source/engine_interfaces.h"
#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "antimalware/ravel/portico_boot/source/scan_options.h"
#include "tests/doubles/anti_rootkit_scans.h"
#include "tests/doubles/double_object.h"
#include "tests/doubles/object_factory_double.h"
#include "vyn/rtl/object_factory.h"
#include "vyn/rtl/property_bag.h"
#include "vyn/rtl/service_locator.h"

namespace doubles {

enum class EngineKind { AvEngine, AntiRootkit };

class EngineObjectDouble;
class DetectDouble;

// What one step of an engine script sees: the locator the engine was handed
// for the object, the object and its settings.
struct EngineRun {
    EngineObjectDouble& engine;
    vyn::IServiceLocator* locator;
    IIO* io;
    const ProcessIoSettings* settings;
    std::string object;  // the object's name, narrowed, for the log
};

// One step of what the AV engine does with an object. Its answer is logged as
// "avengine.<object>:<label>=<answer>". A step that stops the object ends
// the script when it answers anything but 0; the context then answers
// 0x80000051 if that was the step's answer (a real engine stops there too).
struct EngineStep {
    std::string label;
    std::function<vyn::result_t(EngineRun&)> run;
    bool stopsUnlessZero = false;
};
using EngineScript = std::vector<EngineStep>;

// An inner object the engine hands to a nested context.
struct NestedObject {
    IIO* io;
    std::u16string name;
    std::uint32_t objectType = 0;
};

namespace engine_steps {
// Raises one event of IIOProcessingEvents or IIOProcessingEvents2 by its
// operation name ("OnObjectCheck", "OnProcessingError", "OnObjectNotice",
// ...); argument is the one argument the event reads (flags, value, code).
// OnObjectCheck stops the object unless it answers 0.
EngineStep Event(const std::string& name, std::uint64_t argument = 0);
// Asks the interrupt check; stops the object unless it answers 0 (or, with
// stops false, goes on whatever it answers).
EngineStep CheckInterrupted(bool stops = true);
EngineStep Detect(DetectDouble& detect);
// Asks the locator for an id and lets the interface go again.
EngineStep Query(vyn::iid_t iid);
// Asks the locator for an id and keeps the interface past the scan, until
// EngineObjectDouble::DropKept.
EngineStep Keep(vyn::iid_t iid);
// Asks the locator's context factory for one context (logged
// "<object>:CreateObject=<answer>") and hands it each object in turn (logged
// "<object>:ProcessIo(<name>)=<answer>"); answers the last answer. With
// keepContext the context is kept past the scan.
EngineStep Nested(std::vector<NestedObject> objects, vyn::iid_t contextId = avengine::IIOContext::IID,
                  bool keepContext = false);
}  // namespace engine_steps

// The engine object (AV engine: IIOContextFactory primary, IEngineInit,
// IStorageObjectState, IObjectState) or the anti-rootkit object (IAntiRootkit
// primary, IBootSectorsEngine, ISystemCriticalObjects, IEfiPathResolver,
// IStorageObjectState, IObjectState). Logged operations: "EngineInit",
// "SetStorage", "Verify", "Init", "CreateObject", "StartupScan", "Cleanup",
// "ScanBootSectors", "CheckObject", "AddObject", "RemoveObject",
// "ResolvePath", "ResolveDevice".
class EngineObjectDouble : public DoubleObject,
                           public IIOContextFactory,
                           public IEngineInit,
                           public IStorageObjectState,
                           public IObjectState,
                           public IAntiRootkit,
                           public IBootSectorsEngine,
                           public ISystemCriticalObjects,
                           public IEfiPathResolver {
public:
    EngineObjectDouble(EventLog& log, EngineKind kind);
    ~EngineObjectDouble() override;

    std::uint32_t VYN_CALL AddRef() override { return AddRefImpl(); }
    std::uint32_t VYN_CALL Release() override { return ReleaseImpl(); }
    vyn::result_t VYN_CALL QueryInterface(vyn::iid_t iid, void** out) override;

    vyn::result_t VYN_CALL CreateObject(vyn::IServiceLocator* locator, vyn::IPropertyBag* properties,
                                        vyn::iid_t contextId, vyn::IObject** context) override;
    vyn::result_t VYN_CALL Init(const void* engineSettings) override;
    vyn::result_t VYN_CALL SetStorage(quillon::service_manager::IDataStorage* storage) override;
    vyn::result_t VYN_CALL Verify(std::uint64_t flags) override;
    vyn::result_t VYN_CALL Init(std::uint64_t flags) override;
    vyn::result_t VYN_CALL StartupScan(vyn::IServiceLocator* locator, vyn::IPropertyBag* properties,
                                       const StartupScanParams* params) override;
    vyn::result_t VYN_CALL Reserved2() override { return Unexpected("Reserved2"); }
    vyn::result_t VYN_CALL Reserved3() override { return Unexpected("Reserved3"); }
    vyn::result_t VYN_CALL Reserved4() override { return Unexpected("Reserved4"); }
    vyn::result_t VYN_CALL Reserved5() override { return Unexpected("Reserved5"); }
    vyn::result_t VYN_CALL Cleanup(vyn::IServiceLocator* locator, const void* objects, void* reserved,
                                   const CleanupParams* params) override;
    vyn::result_t VYN_CALL ScanBootSectors(vyn::IServiceLocator* locator, const BootSectorsScanParams* params,
                                           std::uint32_t* state) override;
    vyn::result_t VYN_CALL Reserved1() override { return Unexpected("Reserved1"); }
    vyn::result_t VYN_CALL CheckObject(const vyn::wchar* path) override;
    vyn::result_t VYN_CALL AddObject(const vyn::wchar* path) override;
    vyn::result_t VYN_CALL RemoveObject(const vyn::wchar* path) override;
    vyn::result_t VYN_CALL ResolvePath(const vyn::wchar* efiPath, vyn::IObject** resolved) override;
    vyn::result_t VYN_CALL ResolveDevice(const void* devicePath, vyn::IObject** resolved) override;

    EngineKind kind() const { return m_kind; }
    vyn::clsid_t clsid() const;
    vyn::iid_t primary_iid() const;
    // The object as its primary interface.
    vyn::IObject* primary();

    // Kept from the factory's CreateInstance with one reference, given up when
    // the object's count falls back to 0.
    vyn::IServiceLocator* locator() const { return m_locator; }
    void TakeLocator(vyn::IServiceLocator* locator);
    // What the engine would do when it polls for cancellation: ask its locator
    // for IInterruptChecker and call it. Logged as "PollInterrupt".
    vyn::result_t PollInterrupt();

    // Runs in place of the scripted answer while the module's cleanup call is
    // in progress (with the call's arguments), so a test can look at the
    // object list or call back into the module through the locator.
    using CleanupScript = std::function<vyn::result_t(vyn::IServiceLocator* locator, const void* objects,
                                                      void* reserved, const CleanupParams* params)>;
    void ScriptCleanup(CleanupScript script) { m_cleanupScript = std::move(script); }

    // The boot-sector and start-up scans, scripted as steps; each answers the
    // scripted "StartupScan" or "ScanBootSectors" code unless a step stops it.
    AntiRootkitScans& scans() { return m_scans; }

    const void* engine_settings() const { return m_engineSettings; }
    quillon::service_manager::IDataStorage* storage() const { return m_storage; }
    std::uint64_t verify_flags() const { return m_verifyFlags; }
    std::uint64_t init_flags() const { return m_initFlags; }
    // Calls of slots the module must never call.
    std::size_t unexpected_calls() const { return m_unexpectedCalls; }

    // --- the AV engine's contexts ---------------------------------------------
    // CreateObject with a locator hands out a context of the engine's own
    // (unless "CreateObject" is scripted to fail, or AnswerWithoutPointer'd);
    // the context keeps the locator until its last release. Its ProcessIo
    // (logged "ProcessIo(<object>)") runs the script of the object's name in
    // the settings, then answers what "ProcessIo(<object>)" is scripted to.
    void Script(const std::string& objectName, EngineScript script) {
        m_scripts[objectName] = std::move(script);
    }
    // Runs one object's script: the contexts' ProcessIo.
    vyn::result_t RunScript(vyn::IServiceLocator* locator, IIO* io, const ProcessIoSettings* settings);
    // The bag the engine hands with its nested-context requests.
    vyn::PropertyBag& nested_bag() { return m_nestedBag; }
    // The size word of the settings records the Nested step hands its
    // contexts (a faulty engine's, when it is not ProcessIoSettings::kStructSize).
    void SetNestedSettingsSize(std::uint32_t size) { m_nestedSettingsSize = size; }
    std::uint32_t nested_settings_size() const { return m_nestedSettingsSize; }
    // Interfaces and contexts kept past the scan by Keep and Nested steps.
    void KeepObject(vyn::IObject* object) { m_kept.push_back(object); }
    void KeepContext(avengine::IIOContext* context) { m_keptContexts.push_back(context); }
    const std::vector<avengine::IIOContext*>& kept_contexts() const { return m_keptContexts; }
    std::size_t kept_objects() const { return m_kept.size(); }
    vyn::IObject* kept(std::size_t index) const { return m_kept.at(index); }
    // Gives up everything kept, contexts first.
    void DropKept();
    // References the engine holds on the module's objects: kept interfaces,
    // kept contexts, and the locators its live contexts hold.
    std::size_t module_references() const { return m_kept.size() + m_liveContexts; }
    std::size_t live_contexts() const { return m_liveContexts; }
    void ContextGone() { --m_liveContexts; }
    // Logs "<object>:<event>".
    void LogStep(const std::string& object, const std::string& event) { Log(object + ":" + event); }

protected:
    void OnLastRelease() override;

private:
    vyn::result_t Unexpected(const char* operation);

    std::map<std::string, EngineScript> m_scripts;
    vyn::PropertyBag m_nestedBag;
    std::uint32_t m_nestedSettingsSize = ProcessIoSettings::kStructSize;
    std::vector<vyn::IObject*> m_kept;
    std::vector<avengine::IIOContext*> m_keptContexts;
    std::size_t m_liveContexts = 0;

    EngineKind m_kind;
    vyn::IServiceLocator* m_locator = nullptr;
    const void* m_engineSettings = nullptr;
    quillon::service_manager::IDataStorage* m_storage = nullptr;
    std::uint64_t m_verifyFlags = ~0ull;
    std::uint64_t m_initFlags = ~0ull;
    std::size_t m_unexpectedCalls = 0;
    CleanupScript m_cleanupScript;
    AntiRootkitScans m_scans;
};

// The factory behind the module's getter: the shared factory double, scripted
// to hand out the engine object's primary interface. CreateInstance is logged
// as "CreateInstance" and gives the engine object the locator it was handed.
class EngineFactoryDouble : public ObjectFactoryDouble {
public:
    EngineFactoryDouble(EventLog& log, std::string name, EngineObjectDouble& object);

    vyn::result_t VYN_CALL CreateInstance(vyn::IServiceLocator* locator, vyn::iid_t iid, void** out) override;

    const std::string& name() const { return m_name; }

private:
    EventLog* m_log;
    std::string m_name;
    EngineObjectDouble* m_object;
};

// The module object. GetSymbol (logged as "GetSymbol(<symbol>)") hands out
// the module's factory getter for "vynGetObjectFactory"; the getter is logged
// on the module as "vynGetObjectFactory(<class id>)" and answers the factory
// for the object's class id. AnswerWithoutPointer("GetSymbol") or
// ("vynGetObjectFactory") makes either answer success with a null pointer.
// The module counts as unloaded once it was loaded and its last reference is
// gone.
class EngineModuleDouble : public DoubleObject, public quillon::service_manager::IModule {
public:
    using FactoryGetter = vyn::result_t(VYN_CALL*)(vyn::IServiceLocator* locator, vyn::clsid_t clsid,
                                                   vyn::IObjectFactory** factory);

    EngineModuleDouble(EventLog& log, std::string name, std::string fileName, EngineFactoryDouble& factory,
                       EngineObjectDouble& object);
    ~EngineModuleDouble() override;

    DOUBLES_OBJECT_OPERATIONS({quillon::service_manager::IModule::IID,
                               static_cast<quillon::service_manager::IModule*>(this)})
    vyn::result_t VYN_CALL GetSymbol(const char* name, quillon::service_manager::ptr_t* address) override;

    const std::string& file_name() const { return m_fileName; }
    // Counted by the module accessor each time it hands this module out.
    void MarkLoaded() { ++m_loads; }
    std::size_t loads() const { return m_loads; }
    bool loaded() const { return m_loads != 0 && references() != 0; }
    bool unloaded() const { return m_loads != 0 && references() == 0; }

    vyn::result_t GetFactory(vyn::IServiceLocator* locator, vyn::clsid_t clsid,
                             vyn::IObjectFactory** factory);

private:
    std::string m_fileName;
    EngineFactoryDouble* m_factory;
    EngineObjectDouble* m_object;
    std::size_t m_loads = 0;
};

// One engine module with its factory and object, named by its kind.
struct EngineModuleDoubles {
    EngineModuleDoubles(EventLog& log, EngineKind kind);

    EngineObjectDouble object;
    EngineFactoryDouble factory;
    EngineModuleDouble module;
};

// A detection as the AV engine hands it over. GetVerdict (logged
// "<name>.GetVerdict") notes how the record arrived, then fills it with what
// the test set, unless "GetVerdict" is scripted to fail (the record is then
// left as it was). GetProperties is logged, fills the bag as set and answers
// what was scripted.
class DetectDouble : public DoubleObject, public IDetect {
public:
    explicit DetectDouble(EventLog& log, std::string name = "detect") : DoubleObject(log, std::move(name)) {}

    DOUBLES_OBJECT_OPERATIONS({IDetect::IID, static_cast<IDetect*>(this)})
    vyn::result_t VYN_CALL GetVerdict(VerdictInfo* verdict) override;
    vyn::result_t VYN_CALL GetProperties(vyn::IPropertyBag* properties) override;

    void SetVerdict(std::string name, std::uint32_t danger, std::uint32_t status, std::uint32_t thirdWord) {
        m_name = std::move(name);
        m_danger = danger;
        m_status = status;
        m_thirdWord = thirdWord;
    }
    // What GetProperties writes into the bag it is handed (nothing unless set);
    // it writes nothing when "GetProperties" is scripted to fail.
    void FillProperties(std::function<void(vyn::IPropertyBag*)> fill) { m_fill = std::move(fill); }
    // The curable property as the engine writes it: an unsigned 32-bit value.
    void SetCurable(std::uint32_t curable) {
        FillProperties([curable](vyn::IPropertyBag* bag) { vyn::set(bag, kDetectPropertyCurable, curable); });
    }
    // The size word GetVerdict writes with the verdict, as a faulty engine
    // might (untouched unless set).
    void SetVerdictSize(std::uint32_t size) { m_verdictSize = size; m_writesSize = true; }
    std::size_t verdict_calls() const { return m_verdictCalls; }
    // Whether every record so far arrived as the facade must build it: size
    // word 104, the other words 0, an empty name and an empty vector.
    bool records_arrived_empty() const { return m_recordsArrivedEmpty; }

private:
    std::string m_name;
    std::uint32_t m_danger = 0;
    std::uint32_t m_status = 0;
    std::uint32_t m_thirdWord = 0;
    std::size_t m_verdictCalls = 0;
    std::uint32_t m_verdictSize = 0;
    bool m_writesSize = false;
    bool m_recordsArrivedEmpty = true;
    std::function<void(vyn::IPropertyBag*)> m_fill;
};

}  // namespace doubles

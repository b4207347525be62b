#include "tests/doubles/engine_doubles.h"

#include <cstddef>

namespace doubles {
namespace {

std::string Narrow(const vyn::wchar* text) {
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text) {
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return narrow;
}

// A getter is a plain function, so each kind has one slot naming the module
// double whose getter it is; a test holds at most one module of each kind.
EngineModuleDouble* g_modules[2] = {nullptr, nullptr};

std::size_t Slot(EngineKind kind) {
    return kind == EngineKind::AvEngine ? 0 : 1;
}

vyn::result_t VYN_CALL AvEngineGetter(vyn::IServiceLocator* locator, vyn::clsid_t clsid,
                                      vyn::IObjectFactory** factory) {
    return g_modules[0]->GetFactory(locator, clsid, factory);
}

vyn::result_t VYN_CALL AntiRootkitGetter(vyn::IServiceLocator* locator, vyn::clsid_t clsid,
                                         vyn::IObjectFactory** factory) {
    return g_modules[1]->GetFactory(locator, clsid, factory);
}

}  // namespace

EngineObjectDouble::EngineObjectDouble(EventLog& log, EngineKind kind)
    : DoubleObject(log, kind == EngineKind::AvEngine ? "avengine" : "lumen"), m_kind(kind), m_scans(log, name()) {}

EngineObjectDouble::~EngineObjectDouble() {
    // A test that ends with the object still held has already failed its
    // balance check; do not leak the locator's reference on top of that.
    if (m_locator != nullptr) {
        m_locator->Release();
    }
}

vyn::clsid_t EngineObjectDouble::clsid() const {
    return m_kind == EngineKind::AvEngine ? CLSID_AVENGINE_LORBASE : anti_rootkit::CLSID_ANTI_ROOTKIT;
}

vyn::iid_t EngineObjectDouble::primary_iid() const {
    return m_kind == EngineKind::AvEngine ? IIOContextFactory::IID : IAntiRootkit::IID;
}

vyn::IObject* EngineObjectDouble::primary() {
    if (m_kind == EngineKind::AvEngine) {
        return static_cast<IIOContextFactory*>(this);
    }
    return static_cast<IAntiRootkit*>(this);
}

vyn::result_t VYN_CALL EngineObjectDouble::QueryInterface(vyn::iid_t iid, void** out) {
    if (m_kind == EngineKind::AvEngine) {
        return QueryImpl(iid, out,
                         {{IIOContextFactory::IID, static_cast<IIOContextFactory*>(this)},
                          {IEngineInit::IID, static_cast<IEngineInit*>(this)},
                          {IStorageObjectState::IID, static_cast<IStorageObjectState*>(this)},
                          {IObjectState::IID, static_cast<IObjectState*>(this)}});
    }
    return QueryImpl(iid, out,
                     {{IAntiRootkit::IID, static_cast<IAntiRootkit*>(this)},
                      {IBootSectorsEngine::IID, static_cast<IBootSectorsEngine*>(this)},
                      {ISystemCriticalObjects::IID, static_cast<ISystemCriticalObjects*>(this)},
                      {IEfiPathResolver::IID, static_cast<IEfiPathResolver*>(this)},
                      {IStorageObjectState::IID, static_cast<IStorageObjectState*>(this)},
                      {IObjectState::IID, static_cast<IObjectState*>(this)}});
}

vyn::result_t VYN_CALL EngineObjectDouble::CreateObject(vyn::IServiceLocator*, vyn::IPropertyBag*, vyn::iid_t,
                                                        vyn::IObject** context) {
    Log("CreateObject");
    if (context != nullptr) {
        *context = nullptr;
    }
    return Scripted("CreateObject");
}

vyn::result_t VYN_CALL EngineObjectDouble::Init(const void* engineSettings) {
    Log("EngineInit");
    m_engineSettings = engineSettings;
    return Scripted("EngineInit");
}

vyn::result_t VYN_CALL EngineObjectDouble::SetStorage(quillon::service_manager::IDataStorage* storage) {
    Log("SetStorage");
    m_storage = storage;
    return Scripted("SetStorage");
}

vyn::result_t VYN_CALL EngineObjectDouble::Verify(std::uint64_t flags) {
    Log("Verify");
    m_verifyFlags = flags;
    return Scripted("Verify");
}

vyn::result_t VYN_CALL EngineObjectDouble::Init(std::uint64_t flags) {
    Log("Init");
    m_initFlags = flags;
    return Scripted("Init");
}

vyn::result_t VYN_CALL EngineObjectDouble::StartupScan(vyn::IServiceLocator* locator, vyn::IPropertyBag* properties,
                                                       const StartupScanParams* params) {
    Log("StartupScan");
    return m_scans.RunStartupScan(locator, properties, params, Scripted("StartupScan"));
}

vyn::result_t VYN_CALL EngineObjectDouble::Cleanup(vyn::IServiceLocator* locator, const void* objects,
                                                   void* reserved, const CleanupParams* params) {
    Log("Cleanup");
    if (m_cleanupScript) {
        return m_cleanupScript(locator, objects, reserved, params);
    }
    return Scripted("Cleanup");
}

vyn::result_t VYN_CALL EngineObjectDouble::ScanBootSectors(vyn::IServiceLocator* locator,
                                                           const BootSectorsScanParams* params, std::uint32_t* state) {
    Log("ScanBootSectors");
    return m_scans.RunBootSectorsScan(locator, params, state, Scripted("ScanBootSectors"));
}

vyn::result_t VYN_CALL EngineObjectDouble::CheckObject(const vyn::wchar* path) {
    Log("CheckObject(" + Narrow(path) + ")");
    return Scripted("CheckObject");
}

vyn::result_t VYN_CALL EngineObjectDouble::AddObject(const vyn::wchar* path) {
    Log("AddObject(" + Narrow(path) + ")");
    return Scripted("AddObject");
}

vyn::result_t VYN_CALL EngineObjectDouble::RemoveObject(const vyn::wchar* path) {
    Log("RemoveObject(" + Narrow(path) + ")");
    return Scripted("RemoveObject");
}

vyn::result_t VYN_CALL EngineObjectDouble::ResolvePath(const vyn::wchar* efiPath, vyn::IObject** resolved) {
    Log("ResolvePath(" + Narrow(efiPath) + ")");
    if (resolved != nullptr) {
        *resolved = nullptr;
    }
    return Scripted("ResolvePath");
}

vyn::result_t VYN_CALL EngineObjectDouble::ResolveDevice(const void*, vyn::IObject** resolved) {
    Log("ResolveDevice");
    if (resolved != nullptr) {
        *resolved = nullptr;
    }
    return Scripted("ResolveDevice");
}

void EngineObjectDouble::TakeLocator(vyn::IServiceLocator* locator) {
    if (locator != nullptr) {
        locator->AddRef();
    }
    if (m_locator != nullptr) {
        m_locator->Release();
    }
    m_locator = locator;
}

vyn::result_t EngineObjectDouble::PollInterrupt() {
    Log("PollInterrupt");
    if (m_locator == nullptr) {
        return vyn::eNotInitialized;
    }
    void* checker = nullptr;
    const vyn::result_t found = m_locator->GetInterface(IInterruptChecker::IID, 0, &checker);
    if (vyn::Failed(found) || checker == nullptr) {
        return found;
    }
    auto* interruptChecker = static_cast<IInterruptChecker*>(checker);
    const vyn::result_t answer = interruptChecker->CheckInterrupted();
    interruptChecker->Release();
    return answer;
}

void EngineObjectDouble::OnLastRelease() {
    TakeLocator(nullptr);
}

vyn::result_t EngineObjectDouble::Unexpected(const char* operation) {
    Log(operation);
    ++m_unexpectedCalls;
    return vyn::eUnexpected;
}

EngineFactoryDouble::EngineFactoryDouble(EventLog& log, std::string name, EngineObjectDouble& object)
    : m_log(&log), m_name(std::move(name)), m_object(&object) {
    Answer(vyn::sOk, object.primary());
}

vyn::result_t VYN_CALL EngineFactoryDouble::CreateInstance(vyn::IServiceLocator* locator, vyn::iid_t iid,
                                                           void** out) {
    m_log->Add(m_name + ".CreateInstance");
    const vyn::result_t answer = ObjectFactoryDouble::CreateInstance(locator, iid, out);
    // Only an object that is handed out keeps the locator.
    if (VYN_SUCCEEDED(answer) && *out != nullptr) {
        m_object->TakeLocator(locator);
    }
    return answer;
}

EngineModuleDouble::EngineModuleDouble(EventLog& log, std::string name, std::string fileName,
                                       EngineFactoryDouble& factory, EngineObjectDouble& object)
    : DoubleObject(log, std::move(name)),
      m_fileName(std::move(fileName)),
      m_factory(&factory),
      m_object(&object) {
    g_modules[Slot(object.kind())] = this;
}

EngineModuleDouble::~EngineModuleDouble() {
    EngineModuleDouble*& slot = g_modules[Slot(m_object->kind())];
    if (slot == this) {
        slot = nullptr;
    }
}

vyn::result_t VYN_CALL EngineModuleDouble::GetSymbol(const char* name,
                                                     quillon::service_manager::ptr_t* address) {
    const std::string symbol = name != nullptr ? name : "(null)";
    Log("GetSymbol(" + symbol + ")");
    const vyn::result_t scripted = Scripted("GetSymbol");
    if (vyn::Failed(scripted)) {
        return scripted;
    }
    if (symbol != "vynGetObjectFactory") {
        return vyn::ePlatformSymbolNotFound;
    }
    if (answers_without_pointer("GetSymbol")) {
        *address = nullptr;
        return vyn::sOk;
    }
    FactoryGetter getter = m_object->kind() == EngineKind::AvEngine ? &AvEngineGetter : &AntiRootkitGetter;
    *address = reinterpret_cast<quillon::service_manager::ptr_t>(getter);
    return scripted;
}

vyn::result_t EngineModuleDouble::GetFactory(vyn::IServiceLocator*, vyn::clsid_t clsid,
                                             vyn::IObjectFactory** factory) {
    Log("vynGetObjectFactory(" + Hex(clsid) + ")");
    *factory = nullptr;
    const vyn::result_t scripted = Scripted("vynGetObjectFactory");
    if (vyn::Failed(scripted)) {
        return scripted;
    }
    if (answers_without_pointer("vynGetObjectFactory")) {
        return vyn::sOk;
    }
    if (clsid != m_object->clsid()) {
        return vyn::eNotImplemented;
    }
    return m_factory->QueryInterface(vyn::IObjectFactory::IID, reinterpret_cast<void**>(factory));
}

EngineModuleDoubles::EngineModuleDoubles(EventLog& log, EngineKind kind)
    : object(log, kind),
      factory(log, object.name() + "-factory", object),
      module(log, object.name() + "-module", kind == EngineKind::AvEngine ? "avengine.efi" : "lumen.rmd",
             factory, object) {}

vyn::result_t VYN_CALL DetectDouble::GetVerdict(VerdictInfo* verdict) {
    Log("GetVerdict");
    ++m_verdictCalls;
    if (verdict == nullptr) {
        m_recordsArrivedEmpty = false;
        return vyn::eInvalidArgument;
    }
    const bool empty = verdict->size == VerdictInfo::kSize && verdict->engineWord == 0 &&
                       verdict->detectDanger == 0 && verdict->detectStatus == 0 &&
                       verdict->thirdVerdictWord == 0 && verdict->verdictName.empty() &&
                       verdict->engineData.empty();
    m_recordsArrivedEmpty = m_recordsArrivedEmpty && empty;
    const vyn::result_t answer = Scripted("GetVerdict");
    if (VYN_FAILED(answer)) {
        return answer;
    }
    verdict->detectDanger = m_danger;
    verdict->detectStatus = m_status;
    verdict->thirdVerdictWord = m_thirdWord;
    verdict->verdictName.assign(m_name.data(), m_name.size());
    return answer;
}

vyn::result_t VYN_CALL DetectDouble::GetProperties(vyn::IPropertyBag* /*properties*/) {
    Log("GetProperties");
    return Scripted("GetProperties");
}

}  // namespace doubles

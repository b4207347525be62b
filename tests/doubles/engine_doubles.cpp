/*
 * Stands in for the two engine modules in tests, from symbol lookup down to single script steps.
 * Control enters through the module double: its symbol lookup hands out a plain getter function,
 * which finds its way back to the module through a file-wide slot and yields the factory; the
 * factory creates the engine object and gives it the service locator. From then on the engine
 * object calls out only through that locator or the one passed with a call, either when polled or
 * when a context runs the script registered for an object name. Operations log first and then take
 * their scripted answer, so the shared log shows the order of calls even when a call is scripted
 * to fail. Objects are counted by hand, so each locator, context or interface that is held needs
 * its matching release.
 */
#include "tests/doubles/engine_doubles.h"

#include <cstddef>

#include <gtest/gtest.h>

#include "vyn/rtl/objptr.h"

namespace doubles {
namespace {

// Turns wide text into plain characters for log lines and ends at the terminating zero. Anything
// from 0x80 up becomes '?', so the units 0x61, 0xE9 come out as "a?". A null pointer gives an
// empty string.
std::string Narrow(const vyn::wchar* text) {
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text) {
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return narrow;
}

// Works like Narrow but goes by the stored length, so a zero inside the text does not end it. The
// result has one character for each unit and can therefore serve as a script key.
std::string Narrow16(const vyn::wstring_t& text) {
    std::string narrow;
    for (std::size_t i = 0; i < text.size(); ++i) {
        narrow += text.data()[i] < 0x80 ? static_cast<char>(text.data()[i]) : '?';
    }
    return narrow;
}

// A getter is a plain function, so each kind has one slot naming the module
// double whose getter it is; a test holds at most one module of each kind.
EngineModuleDouble* g_modules[2] = {nullptr, nullptr};

// Index 0 belongs to the AV engine and 1 to the anti-rootkit module; the two getters below use
// these numbers directly and must agree with this mapping.
std::size_t Slot(EngineKind kind) {
    return kind == EngineKind::AvEngine ? 0 : 1;
}

// Carries no state of its own, since its address is handed out as a bare symbol. The slot is read
// at call time, so the module double must still be alive when the getter is called.
vyn::result_t VYN_CALL AvEngineGetter(vyn::IServiceLocator* locator, vyn::clsid_t clsid,
                                      vyn::IObjectFactory** factory) {
    return g_modules[0]->GetFactory(locator, clsid, factory);
}

vyn::result_t VYN_CALL AntiRootkitGetter(vyn::IServiceLocator* locator, vyn::clsid_t clsid,
                                         vyn::IObjectFactory** factory) {
    return g_modules[1]->GetFactory(locator, clsid, factory);
}

}  // namespace

// The base is built first, so name() is already valid when it is passed on to the scans member.
EngineObjectDouble::EngineObjectDouble(EventLog& log, EngineKind kind)
    : DoubleObject(log, kind == EngineKind::AvEngine ? "avengine" : "lumen"), m_kind(kind), m_scans(log, name()) {}

EngineObjectDouble::~EngineObjectDouble() {
    // A test that ends with the object still held has already failed its
    // balance check; do not leak the locator's reference on top of that.
    if (m_locator != nullptr) {
        m_locator->Release();
    }
    DropKept();
}

// The getter's class id is compared with this value, so a module answers only for the class of its
// own kind.
vyn::clsid_t EngineObjectDouble::clsid() const {
    return m_kind == EngineKind::AvEngine ? CLSID_AVENGINE_LORBASE : anti_rootkit::CLSID_ANTI_ROOTKIT;
}

vyn::iid_t EngineObjectDouble::primary_iid() const {
    return m_kind == EngineKind::AvEngine ? IIOContextFactory::IID : IAntiRootkit::IID;
}

// At least two of the bases lead to vyn::IObject, so a direct conversion would be ambiguous. Going
// through the primary interface of the kind picks one definite base.
vyn::IObject* EngineObjectDouble::primary() {
    if (m_kind == EngineKind::AvEngine) {
        return static_cast<IIOContextFactory*>(this);
    }
    return static_cast<IAntiRootkit*>(this);
}

// The class implements the interfaces of both kinds, but the table offers only those of its own
// kind: an AV engine object does not list IAntiRootkit although it inherits it. Each entry needs
// its own cast, because every base has a different address inside the object.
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

namespace {

// A context of the AV engine for one object: it keeps the locator it was made
// with (a reference on the module's object) until its last release.
class EngineContextDouble final : public avengine::IIOContext {
public:
    // The engine is held as a plain pointer without a reference, so it has to outlive its
    // contexts. The count starts at 0; CreateObject adds the first reference.
    EngineContextDouble(EngineObjectDouble& engine, vyn::IServiceLocator* locator)
        : m_engine(&engine), m_locator(locator) {
        m_locator->AddRef();
    }
    std::uint32_t VYN_CALL AddRef() override { return ++m_references; }
    std::uint32_t VYN_CALL Release() override {
        // The count is copied to a local because the members are gone after delete this.
        const std::uint32_t count = --m_references;
        if (count == 0) {
            // The locator goes back before the engine lowers its live count, and both happen
            // before the delete because both pointers are members.
            m_locator->Release();
            m_engine->ContextGone();
            delete this;
        }
        return count;
    }
    vyn::result_t VYN_CALL QueryInterface(vyn::iid_t iid, void** out) override {
        // Id 0 is accepted as well as the context's own id. Any other id clears the output and
        // takes no reference.
        if (iid == 0 || iid == avengine::IIOContext::IID) {
            AddRef();
            *out = static_cast<avengine::IIOContext*>(this);
            return vyn::sOk;
        }
        *out = nullptr;
        return vyn::eInterfaceNotSupported;
    }
    vyn::result_t VYN_CALL ProcessIo(IIO* ioObject, const ProcessIoSettings* settings) override {
        return m_engine->RunScript(m_locator, ioObject, settings);
    }

private:
    EngineObjectDouble* m_engine;
    vyn::IServiceLocator* m_locator;
    std::uint32_t m_references = 0;
};

// Fetches an interface from the locator into an owning pointer. Adopt takes over the reference
// that came with the answer, so it is released when the pointer goes out of scope. A success
// without a pointer becomes eUnexpected, which lets callers use the pointer after checking the
// code alone.
template <class Interface>
vyn::result_t Ask(vyn::IServiceLocator* locator, vyn::objptr_t<Interface>& out) {
    void* found = nullptr;
    const vyn::result_t answer = locator->GetInterface(Interface::IID, 0, &found);
    out = vyn::objptr_t<Interface>::Adopt(static_cast<Interface*>(found));
    if (VYN_SUCCEEDED(answer) && !out) {
        return vyn::eUnexpected;
    }
    return answer;
}

}  // namespace

// The output is cleared before anything can return, so a failed call leaves null rather than an
// old value. A null locator gives no context either, yet the scripted code is still returned,
// which may be a success.
vyn::result_t VYN_CALL EngineObjectDouble::CreateObject(vyn::IServiceLocator* locator, vyn::IPropertyBag*,
                                                        vyn::iid_t, vyn::IObject** context) {
    Log("CreateObject");
    if (context != nullptr) {
        *context = nullptr;
    }
    const vyn::result_t answer = Scripted("CreateObject");
    if (!VYN_SUCCEEDED(answer) || locator == nullptr || context == nullptr ||
        answers_without_pointer("CreateObject")) {
        return answer;
    }
    auto* made = new EngineContextDouble(*this, locator);
    // Paired with ContextGone in the context's last Release; live_contexts() is the difference
    // between the two.
    ++m_liveContexts;
    made->AddRef();
    *context = made;
    return answer;
}

// Looks the script up by the narrowed object name and runs its steps in order, logging each
// answer. Null settings use the name "(null)", and a name without a script goes straight to the
// scripted answer.
vyn::result_t EngineObjectDouble::RunScript(vyn::IServiceLocator* locator, IIO* io,
                                            const ProcessIoSettings* settings) {
    const std::string object =
        settings != nullptr ? std::string(Narrow16(settings->m_objectName)) : std::string("(null)");
    Log("ProcessIo(" + object + ")");
    EngineRun run{*this, locator, io, settings, object};
    const auto found = m_scripts.find(object);
    if (found != m_scripts.end()) {
        // A copy is run because a step may call back into the test or the module, and a Script
        // call for the same name would otherwise replace the vector while it is being walked.
        const EngineScript script = found->second;
        for (const EngineStep& step : script) {
            const vyn::result_t answer = step.run(run);
            LogStep(object, step.label + "=" + Hex(answer));
            // The test is against sOk, not for failure, so another success code also stops the
            // object. Cancellation is returned at once and the scripted ProcessIo answer is not
            // consulted; after any other stopping code the loop ends and the scripted answer is
            // still what the caller gets.
            if (step.stopsUnlessZero && answer != vyn::sOk) {
                if (answer == vyn::eOperationCanceled) {
                    return answer;
                }
                break;
            }
        }
    }
    return Scripted("ProcessIo(" + object + ")");
}

// Both lists are swapped into locals before anything is released, so a release that reaches back
// into this object finds them empty and nothing is released twice. A second call does nothing.
void EngineObjectDouble::DropKept() {
    std::vector<avengine::IIOContext*> contexts;
    contexts.swap(m_keptContexts);
    for (avengine::IIOContext* context : contexts) {
        context->Release();
    }
    std::vector<vyn::IObject*> kept;
    kept.swap(m_kept);
    for (vyn::IObject* object : kept) {
        object->Release();
    }
}

namespace engine_steps {

EngineStep Event(const std::string& name, std::uint64_t argument) {
    EngineStep step;
    step.label = name;
    // Only this event can end the script; the answers of the others are logged and the next step
    // runs.
    step.stopsUnlessZero = name == "OnObjectCheck";
    step.run = [name, argument](EngineRun& run) -> vyn::result_t {
        vyn::objptr_t<IIOProcessingEvents> events;
        vyn::objptr_t<IIOProcessingEvents2> events2;
        // These three names belong to the second events interface. Only the interface that is
        // needed is requested, so the locator sees one request per event, and the name lists here
        // and below must stay in step or an empty pointer would be used.
        const bool second = name == "OnObjectNotice" || name == "OnNestedObjectAnnounced" ||
                            name == "OnIgnoredNotice";
        const vyn::result_t found = second ? Ask(run.locator, events2) : Ask(run.locator, events);
        if (!VYN_SUCCEEDED(found)) {
            return found;
        }
        const auto code = static_cast<vyn::result_t>(argument);
        // The flags are cut to 32 bits, so an argument of 0x100000001 arrives as 1, while
        // OnNestedObjectOffered below receives the full value.
        if (name == "OnObjectCheck") return events->OnObjectCheck(static_cast<std::uint32_t>(argument));
        if (name == "OnNestedObjectOffered") return events->OnNestedObjectOffered(argument);
        if (name == "OnProcessingStep") return events->OnProcessingStep();
        if (name == "OnProcessingFailure2") return events->OnProcessingFailure2();
        if (name == "OnProcessingFailure3") return events->OnProcessingFailure3();
        if (name == "OnProcessingFailure4") return events->OnProcessingFailure4();
        if (name == "OnProcessingError") return events->OnProcessingError(code);
        if (name == "OnObjectCured") return events->OnObjectCured();
        if (name == "OnCureFailed") return events->OnCureFailed();
        if (name == "OnObjectSkippedByEngine") return events->OnObjectSkippedByEngine();
        if (name == "OnObjectNotice") return events2->OnObjectNotice(0x11, 0x22, argument);
        if (name == "OnNestedObjectAnnounced") return events2->OnNestedObjectAnnounced();
        if (name == "OnIgnoredNotice") return events2->OnIgnoredNotice();
        // Reached only when the locator did supply the events interface. A misspelt name then
        // fails the test rather than passing as an event that was never raised.
        ADD_FAILURE() << "no engine event " << name;
        return vyn::eNotImplemented;
    };
    return step;
}

EngineStep CheckInterrupted(bool stops) {
    EngineStep step;
    step.label = "CheckInterrupted";
    step.stopsUnlessZero = stops;
    // If the locator has no checker, its error becomes the step's answer, and with stops set that
    // ends the script just as an interrupt would.
    step.run = [](EngineRun& run) -> vyn::result_t {
        vyn::objptr_t<IInterruptChecker> checker;
        const vyn::result_t found = Ask(run.locator, checker);
        return VYN_SUCCEEDED(found) ? checker->CheckInterrupted() : found;
    };
    return step;
}

EngineStep Detect(DetectDouble& detect) {
    EngineStep step;
    step.label = "OnDetect(" + detect.name() + ")";
    // The detection is captured by reference and passed on without an added reference, so it must
    // live at least as long as the script that holds this step.
    step.run = [&detect](EngineRun& run) -> vyn::result_t {
        vyn::objptr_t<IDetectHandler> handler;
        const vyn::result_t found = Ask(run.locator, handler);
        return VYN_SUCCEEDED(found) ? handler->OnDetect(&detect) : found;
    };
    return step;
}

EngineStep Query(vyn::iid_t iid) {
    EngineStep step;
    step.label = "Query(" + Hex(iid) + ")";
    step.run = [iid](EngineRun& run) -> vyn::result_t {
        void* found = nullptr;
        const vyn::result_t answer = run.locator->GetInterface(iid, 0, &found);
        // The pointer decides, not the code: whatever was handed out is released, and the answer
        // is passed on unchanged.
        if (found != nullptr) {
            static_cast<vyn::IObject*>(found)->Release();
        }
        return answer;
    };
    return step;
}

EngineStep Keep(vyn::iid_t iid) {
    EngineStep step;
    step.label = "Keep(" + Hex(iid) + ")";
    step.run = [iid](EngineRun& run) -> vyn::result_t {
        void* found = nullptr;
        const vyn::result_t answer = run.locator->GetInterface(iid, 0, &found);
        if (found != nullptr) {
            // The reference from GetInterface moves into the engine's list instead of being
            // released here; DropKept gives it back.
            run.engine.KeepObject(static_cast<vyn::IObject*>(found));
        }
        return answer;
    };
    return step;
}

EngineStep Nested(std::vector<NestedObject> objects, vyn::iid_t contextId, bool keepContext) {
    EngineStep step;
    step.label = "Nested";
    // The list is copied into the step, but its io pointers are not owned, so those objects must
    // still exist when the script runs.
    step.run = [objects, contextId, keepContext](EngineRun& run) -> vyn::result_t {
        vyn::objptr_t<IIOContextFactory> factory;
        vyn::result_t answer = Ask(run.locator, factory);
        if (!VYN_SUCCEEDED(answer)) {
            return answer;
        }
        vyn::IObject* made = nullptr;
        // The factory comes from the locator, so this asks the host for a context, not the
        // engine's own CreateObject. The bag passed along belongs to the engine double.
        answer = factory->CreateObject(run.locator, &run.engine.nested_bag(), contextId, &made);
        run.engine.LogStep(run.object, "CreateObject=" + Hex(answer));
        if (!VYN_SUCCEEDED(answer) || made == nullptr) {
            return answer;
        }
        // The cast is made whatever contextId was asked for, so the object returned has to be an
        // IIOContext.
        auto context = vyn::objptr_t<avengine::IIOContext>::Adopt(static_cast<avengine::IIOContext*>(made));
        // A failing object does not stop the loop, and the last answer wins: answers of an error
        // and then sOk give sOk. With an empty list the step answers what CreateObject did.
        for (const NestedObject& object : objects) {
            ProcessIoSettings settings;
            settings.m_structSize = run.engine.nested_settings_size();
            settings.m_objectName.assign(object.name.data(), object.name.size());
            settings.m_objectType = object.objectType;
            answer = context->ProcessIo(object.io, &settings);
            run.engine.LogStep(run.object, "ProcessIo(" + std::string(Narrow16(settings.m_objectName)) +
                                               ")=" + Hex(answer));
        }
        if (keepContext) {
            // Detach gives up ownership without releasing, so the context's reference passes to
            // the engine's list. Without keepContext the owning pointer releases it when the step
            // returns.
            run.engine.KeepContext(context.Detach());
        }
        return answer;
    };
    return step;
}

}  // namespace engine_steps

// The two Init overloads log and are scripted under different names, "EngineInit" here and "Init"
// for the flags version, so a test can fail one without the other. The settings pointer is stored
// but not read.
vyn::result_t VYN_CALL EngineObjectDouble::Init(const void* engineSettings) {
    Log("EngineInit");
    m_engineSettings = engineSettings;
    return Scripted("EngineInit");
}

// Stored without a reference and before the scripted answer is taken, so storage() shows the
// pointer even after a failed call.
vyn::result_t VYN_CALL EngineObjectDouble::SetStorage(quillon::service_manager::IDataStorage* storage) {
    Log("SetStorage");
    m_storage = storage;
    return Scripted("SetStorage");
}

// The recorded flags start as all ones, so a call with flags 0 can be told from no call at all.
// The same holds for the flags version of Init.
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
    // The scripted code is taken before the scan's steps run, because it is an argument of the
    // call; a script change made by a step comes too late for this scan.
    return m_scans.RunStartupScan(locator, properties, params, Scripted("StartupScan"));
}

vyn::result_t VYN_CALL EngineObjectDouble::Cleanup(vyn::IServiceLocator* locator, const void* objects,
                                                   void* reserved, const CleanupParams* params) {
    Log("Cleanup");
    // A cleanup script replaces the scripted answer completely, so a code set for "Cleanup" has no
    // effect while one is installed.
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

// The path appears only in the log. The answer is scripted under the bare operation name, so one
// code covers all paths, unlike ProcessIo, which is scripted per object. AddObject and
// RemoveObject work the same way.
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

// The output is null whatever the scripted code, so even a success resolves to nothing.
// ResolveDevice behaves alike.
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

// The new locator gains its reference before the old one loses its own, so passing the locator
// already held cannot drop it to 0 on the way. Null just gives up the current one.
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
    // There is no locator before the factory has created the object or after its last release.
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
    // GetInterface handed over a reference, which is given back here once the answer is in hand.
    interruptChecker->Release();
    return answer;
}

// The locator is given up here and not in the destructor, because the double itself lives on after
// its count reaches 0 and would otherwise keep the module's object alive.
void EngineObjectDouble::OnLastRelease() {
    TakeLocator(nullptr);
}

// Takes no scripted answer: the reserved slots always fail, and the counter lets a test check that
// none was called.
vyn::result_t EngineObjectDouble::Unexpected(const char* operation) {
    Log(operation);
    ++m_unexpectedCalls;
    return vyn::eUnexpected;
}

// Needs a fully built engine object, since its primary interface is taken right away as the
// standing answer.
EngineFactoryDouble::EngineFactoryDouble(EventLog& log, std::string name, EngineObjectDouble& object)
    : m_log(&log), m_name(std::move(name)), m_object(&object) {
    Answer(vyn::sOk, object.primary());
}

vyn::result_t VYN_CALL EngineFactoryDouble::CreateInstance(vyn::IServiceLocator* locator, vyn::iid_t iid,
                                                           void** out) {
    m_log->Add(m_name + ".CreateInstance");
    // The shared double decides the code and the pointer. A later successful call replaces the
    // locator the engine object holds.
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
    // Registers this module for its kind's getter. The newest module takes the slot.
    g_modules[Slot(object.kind())] = this;
}

EngineModuleDouble::~EngineModuleDouble() {
    EngineModuleDouble*& slot = g_modules[Slot(m_object->kind())];
    // The slot is cleared only if it still names this module, so destroying an older double leaves
    // a newer one registered. The kind is read from the engine object, which must therefore
    // outlive the module.
    if (slot == this) {
        slot = nullptr;
    }
}

// The checks run in a fixed order: a scripted failure first, then an unknown symbol, then the null
// pointer case. An unknown name is thus refused even when the double is set to answer without a
// pointer, and on either failure the address is left untouched.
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

// The getters land here. The output is cleared first, so every early return leaves null, and a
// class id of the other kind is refused only after the scripted cases have had their say.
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

// Members are built in declaration order, object, factory, module, and each needs the ones before
// it. Destruction runs backwards, so the module can still ask the object for its kind when it
// clears its slot.
EngineModuleDoubles::EngineModuleDoubles(EventLog& log, EngineKind kind)
    : object(log, kind),
      factory(log, object.name() + "-factory", object),
      module(log, object.name() + "-module", kind == EngineKind::AvEngine ? "avengine.efi" : "lumen.rmd",
             factory, object) {}

vyn::result_t VYN_CALL DetectDouble::GetVerdict(VerdictInfo* verdict) {
    Log("GetVerdict");
    ++m_verdictCalls;
    // A call without a record is still counted, and it clears the arrival flag for good.
    if (verdict == nullptr) {
        m_recordsArrivedEmpty = false;
        return vyn::eInvalidArgument;
    }
    // Checked before anything is written, since the fill below would spoil it. A record that is
    // reused counts as not empty: if the first call wrote a danger of 3, the second sees 3 instead
    // of 0.
    const bool empty = verdict->size == VerdictInfo::kSize && verdict->engineWord == 0 &&
                       verdict->detectDanger == 0 && verdict->detectStatus == 0 &&
                       verdict->thirdVerdictWord == 0 && verdict->verdictName.empty() &&
                       verdict->engineData.empty();
    // Once false, the flag stays false, so one bad record is remembered through later good ones.
    m_recordsArrivedEmpty = m_recordsArrivedEmpty && empty;
    const vyn::result_t answer = Scripted("GetVerdict");
    if (VYN_FAILED(answer)) {
        return answer;
    }
    verdict->detectDanger = m_danger;
    verdict->detectStatus = m_status;
    verdict->thirdVerdictWord = m_thirdWord;
    verdict->verdictName.assign(m_name.data(), m_name.size());
    // The size word is overwritten only on request, and a scripted failure returns before this
    // point, so a failed call changes nothing in the record.
    if (m_writesSize) {
        verdict->size = m_verdictSize;
    }
    return answer;
}

vyn::result_t VYN_CALL DetectDouble::GetProperties(vyn::IPropertyBag* properties) {
    Log("GetProperties");
    const vyn::result_t answer = Scripted("GetProperties");
    // The fill function is optional; without one the bag stays as it came and the scripted code is
    // still returned.
    if (VYN_SUCCEEDED(answer) && m_fill) {
        m_fill(properties);
    }
    return answer;
}

}  // namespace doubles

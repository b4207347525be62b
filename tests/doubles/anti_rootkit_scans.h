#pragma once
// The anti-rootkit double's boot-sector and start-up scans, run from a script
// of steps against the service locator the module hands it, as the real
// module would: it polls for cancellation, switches the host's user context,
// sends notices, and hands objects back to the module through the context
// factory the locator serves.
//
// Logged on the anti-rootkit double's name: "<name>.CheckInterrupted",
// "<name>.SwitchUserContext", "<name>.Notify", "<name>.ProcessIo(<object
// name>)" (after the context was made) and "<name>.ContextRefused" when the
// factory makes none. A step whose interface the locator does not serve
// answers the locator's code.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "antimalware/ravel/portico_boot/source/engine_interfaces.h"
#include "antimalware/ravel/portico_boot/source/scan_options.h"
#include "tests/doubles/event_log.h"
#include "vyn/rtl/property_bag.h"
#include "vyn/rtl/service_locator.h"

namespace doubles {

struct AntiRootkitStep {
    enum class Kind { CheckInterrupted, SwitchUserContext, Notify, ProcessObject, Custom };

    explicit AntiRootkitStep(Kind stepKind) : kind(stepKind) {}

    // Asks the locator's IInterruptChecker.
    static AntiRootkitStep CheckInterrupted() { return AntiRootkitStep(Kind::CheckInterrupted); }
    // Asks the locator's IUserContextSwitch.
    static AntiRootkitStep Switch(std::uintptr_t descriptor, std::uint32_t kind) {
        AntiRootkitStep step(Kind::SwitchUserContext);
        step.descriptor = descriptor;
        step.userContextKind = kind;
        return step;
    }
    // Sends a notice through the locator's IEngineNotification.
    static AntiRootkitStep Notice(std::uint32_t code, std::uint64_t value) {
        AntiRootkitStep step(Kind::Notify);
        step.code = code;
        step.value = value;
        return step;
    }
    // Makes a context through the locator's IIOContextFactory and hands it the
    // object with its own settings record: the name and the type given, and
    // kEngineOption10 in the word the host sees as option10. A kept context is
    // not released after the object (see AntiRootkitScans::kept_contexts).
    static AntiRootkitStep Process(IIO* object, std::u16string name, std::uint32_t objectType = 0,
                                   bool keepContext = false) {
        AntiRootkitStep step(Kind::ProcessObject);
        step.object = object;
        step.name = std::move(name);
        step.objectType = objectType;
        step.keepContext = keepContext;
        return step;
    }
    static AntiRootkitStep Custom(std::function<vyn::result_t(vyn::IServiceLocator*)> run) {
        AntiRootkitStep step(Kind::Custom);
        step.custom = std::move(run);
        return step;
    }

    Kind kind;
    std::uintptr_t descriptor = 0;
    std::uint32_t userContextKind = 0;
    std::uint32_t code = 0;
    std::uint64_t value = 0;
    IIO* object = nullptr;
    std::u16string name;
    std::uint32_t objectType = 0;
    bool keepContext = false;
    std::function<vyn::result_t(vyn::IServiceLocator*)> custom;
};

class AntiRootkitScans {
public:
    // The word every handed-back object's settings carry at option10.
    static constexpr std::uint32_t kEngineOption10 = 0xa10;

    // What the last scan of its kind received.
    struct Received {
        std::size_t scans = 0;
        vyn::IServiceLocator* locator = nullptr;
        vyn::IPropertyBag* propertyBag = nullptr;
        // The start-up parameters (boot sectors: size, flags and parameter 0).
        std::uint32_t size = 0;
        std::uint32_t flags = 0;
        std::uint32_t parameter = 0;
        std::uint32_t reserved = 0;
        // The boot-sector scan's state word as it arrived.
        std::uint32_t state = ~0u;
        bool settingsGiven = false;
        ProcessIoSettings settings;
    };

    AntiRootkitScans(EventLog& log, std::string name) : m_log(&log), m_name(std::move(name)) {}
    AntiRootkitScans(const AntiRootkitScans&) = delete;
    AntiRootkitScans& operator=(const AntiRootkitScans&) = delete;
    ~AntiRootkitScans() { ReleaseKeptContexts(); }

    void ScriptStartupScan(std::vector<AntiRootkitStep> steps) { m_startupSteps = std::move(steps); }
    void ScriptBootSectorsScan(std::vector<AntiRootkitStep> steps) { m_bootSteps = std::move(steps); }
    // Whether a step that answers vyn::eOperationCanceled ends the scan with
    // that answer, as a module that honours cancellation does (default).
    void StopOnCancel(bool stop) { m_stopOnCancel = stop; }

    // The scans themselves; scripted is the double's scripted answer for the
    // operation, answered when no step stopped the scan.
    vyn::result_t RunStartupScan(vyn::IServiceLocator* locator, vyn::IPropertyBag* properties,
                                 const StartupScanParams* params, vyn::result_t scripted);
    vyn::result_t RunBootSectorsScan(vyn::IServiceLocator* locator, const BootSectorsScanParams* params,
                                     std::uint32_t* state, vyn::result_t scripted);

    const Received& startup_received() const { return m_startupReceived; }
    // Lets go of the copies of what the scans received (their texts may hold
    // blocks of the host's allocator).
    void ForgetReceived() {
        m_startupReceived = Received();
        m_bootReceived = Received();
    }
    const Received& boot_received() const { return m_bootReceived; }
    // The answer of every step so far, in order, over all scans.
    const std::vector<vyn::result_t>& step_answers() const { return m_stepAnswers; }

    // Contexts that steps kept, with one reference each; given up by
    // ReleaseKeptContexts or when the double goes.
    std::size_t kept_contexts() const { return m_keptContexts.size(); }
    // Hands another object to a kept context, after its scan has ended.
    vyn::result_t ProcessWithKept(std::size_t index, IIO* object, std::u16string name);
    void ReleaseKeptContexts();

private:
    vyn::result_t Run(vyn::IServiceLocator* locator, const std::vector<AntiRootkitStep>& steps,
                      vyn::result_t scripted);
    vyn::result_t RunStep(vyn::IServiceLocator* locator, const AntiRootkitStep& step);
    vyn::result_t ProcessObject(avengine::IIOContext* context, IIO* object, const std::u16string& name,
                                std::uint32_t objectType);
    void Log(const std::string& event) { m_log->Add(m_name + "." + event); }

    EventLog* m_log;
    std::string m_name;
    std::vector<AntiRootkitStep> m_startupSteps;
    std::vector<AntiRootkitStep> m_bootSteps;
    bool m_stopOnCancel = true;
    Received m_startupReceived;
    Received m_bootReceived;
    std::vector<vyn::result_t> m_stepAnswers;
    std::vector<avengine::IIOContext*> m_keptContexts;
    // The bag every context is made with; it outlives the contexts kept.
    vyn::PropertyBag m_contextBag;
};

}  // namespace doubles

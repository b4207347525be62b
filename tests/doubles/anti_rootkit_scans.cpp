/*
 * Plays back scripted engine scans against a service locator. Each public scan first records what
 * it was given, then Run walks the script and RunStep turns each step into one interface call
 * whose result joins a list shared by both kinds of scan. Steps that process an object obtain a
 * context from the locator's factory and either release it at once or keep its reference, so that
 * a test can use the context after the scan has returned.
 */
#include "tests/doubles/anti_rootkit_scans.h"

#include "antimalware/ravel/portico_boot/source/startup_scanner.h"
#include "tests/doubles/double_object.h"

namespace doubles {
namespace {

std::string Narrow(const std::u16string& text) {
    std::string narrow;
    for (char16_t unit : text) {
        narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return narrow;
}

// The locator's interface of type Interface, one reference; null with the
// locator's code when it has none.
template <class Interface>
Interface* Ask(vyn::IServiceLocator* locator, vyn::result_t& answer) {
    void* out = nullptr;
    answer = locator->GetInterface(Interface::IID, 0, &out);
    if (!VYN_SUCCEEDED(answer) || out == nullptr) {
        // Success with a null pointer is turned into eUnexpected, so a null return from Ask always
        // comes with a failure code in answer.
        if (VYN_SUCCEEDED(answer)) {
            answer = vyn::eUnexpected;
        }
        return nullptr;
    }
    return static_cast<Interface*>(out);
}

}  // namespace

vyn::result_t AntiRootkitScans::RunStartupScan(vyn::IServiceLocator* locator, vyn::IPropertyBag* properties,
                                               const StartupScanParams* params, vyn::result_t scripted) {
    // The record is updated in place, so scans counts up over the double's life. With null params
    // the fields taken from them keep their earlier values; settingsGiven is rewritten on each
    // scan and tells whether settings belongs to this one.
    Received& received = m_startupReceived;
    ++received.scans;
    received.locator = locator;
    received.propertyBag = properties;
    received.settingsGiven = params != nullptr && params->processIoSettings != nullptr;
    if (params != nullptr) {
        received.size = params->size;
        received.flags = params->flags;
        received.parameter = params->parameter;
        received.reserved = params->reserved;
        if (params->processIoSettings != nullptr) {
            // Copied because the caller's record need not outlive the call.
            received.settings = *params->processIoSettings;
        }
    }
    return Run(locator, m_startupSteps, scripted);
}

vyn::result_t AntiRootkitScans::RunBootSectorsScan(vyn::IServiceLocator* locator,
                                                   const BootSectorsScanParams* params, std::uint32_t* state,
                                                   vyn::result_t scripted) {
    Received& received = m_bootReceived;
    ++received.scans;
    received.locator = locator;
    // The state word is only read here; ~0u stands for a null pointer, the same value the field
    // has before any scan.
    received.state = state != nullptr ? *state : ~0u;
    received.settingsGiven = params != nullptr && params->processIoSettings != nullptr;
    if (params != nullptr) {
        received.reserved = params->reserved;
        if (params->processIoSettings != nullptr) {
            received.settings = *params->processIoSettings;
        }
    }
    return Run(locator, m_bootSteps, scripted);
}

vyn::result_t AntiRootkitScans::Run(vyn::IServiceLocator* locator, const std::vector<AntiRootkitStep>& steps,
                                    vyn::result_t scripted) {
    for (const AntiRootkitStep& step : steps) {
        const vyn::result_t answer = RunStep(locator, step);
        // Recorded before the cancellation check, so the answer that ends a scan is in the list
        // too. Other failures do not stop the loop: steps answering eNotFound, then sOk, both run,
        // and the scan still returns scripted.
        m_stepAnswers.push_back(answer);
        if (m_stopOnCancel && answer == vyn::eOperationCanceled) {
            return answer;
        }
    }
    return scripted;
}

// Each interface is asked for anew and its reference released before the step returns. When Ask
// yields null, answer already holds the code to report.
vyn::result_t AntiRootkitScans::RunStep(vyn::IServiceLocator* locator, const AntiRootkitStep& step) {
    vyn::result_t answer = vyn::sOk;
    switch (step.kind) {
        case AntiRootkitStep::Kind::CheckInterrupted: {
            Log("CheckInterrupted");
            IInterruptChecker* checker = Ask<IInterruptChecker>(locator, answer);
            if (checker != nullptr) {
                answer = checker->CheckInterrupted();
                checker->Release();
            }
            return answer;
        }
        case AntiRootkitStep::Kind::SwitchUserContext: {
            Log("SwitchUserContext");
            IUserContextSwitch* contextSwitch = Ask<IUserContextSwitch>(locator, answer);
            if (contextSwitch != nullptr) {
                answer = contextSwitch->SwitchUserContext(step.descriptor, step.userContextKind);
                contextSwitch->Release();
            }
            return answer;
        }
        case AntiRootkitStep::Kind::Notify: {
            Log("Notify");
            IEngineNotification* notification = Ask<IEngineNotification>(locator, answer);
            if (notification != nullptr) {
                answer = notification->Notify(step.code, step.value);
                notification->Release();
            }
            return answer;
        }
        case AntiRootkitStep::Kind::ProcessObject: {
            IIOContextFactory* factory = Ask<IIOContextFactory>(locator, answer);
            if (factory == nullptr) {
                Log("ContextRefused");
                return answer;
            }
            vyn::IObject* made = nullptr;
            answer = factory->CreateObject(locator, &m_contextBag, avengine::IIOContext::IID, &made);
            // The factory is needed only to make the context, so its reference goes back before
            // the result is checked and no exit path can leak it.
            factory->Release();
            if (!VYN_SUCCEEDED(answer) || made == nullptr) {
                Log("ContextRefused");
                return VYN_SUCCEEDED(answer) ? vyn::eUnexpected : answer;
            }
            // The factory hands out the context itself, as the engine expects.
            auto* context = static_cast<avengine::IIOContext*>(made);
            answer = ProcessObject(context, step.object, step.name, step.objectType);
            // The reference from CreateObject has one owner from here: the kept list, which gives
            // it up in ReleaseKeptContexts, or this step, which drops it now.
            if (step.keepContext) {
                m_keptContexts.push_back(context);
            } else {
                context->Release();
            }
            return answer;
        }
        case AntiRootkitStep::Kind::Custom:
            // The function must not be empty: calling an empty std::function throws
            // std::bad_function_call.
            return step.custom(locator);
    }
    return vyn::eUnexpected;
}

// The settings record lives on this stack frame, so the pointer passed to ProcessIo is valid only
// until that call returns.
vyn::result_t AntiRootkitScans::ProcessObject(avengine::IIOContext* context, IIO* object,
                                              const std::u16string& name, std::uint32_t objectType) {
    Log("ProcessIo(" + Narrow(name) + ")");
    ProcessIoSettings settings;
    settings.m_objectName.assign(name.data(), name.size());
    settings.m_objectType = objectType;
    settings.m_option10 = kEngineOption10;
    return context->ProcessIo(object, &settings);
}

// An index past the kept contexts throws std::out_of_range. The object type is always 0, and the
// answer goes to the caller alone, not into the step answers.
vyn::result_t AntiRootkitScans::ProcessWithKept(std::size_t index, IIO* object, std::u16string name) {
    return ProcessObject(m_keptContexts.at(index), object, name, 0);
}

void AntiRootkitScans::ReleaseKeptContexts() {
    for (avengine::IIOContext* context : m_keptContexts) {
        context->Release();
    }
    // Emptying the list makes a second call harmless, which matters because the destructor calls
    // this again.
    m_keptContexts.clear();
}

}  // namespace doubles

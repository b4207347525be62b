/*
 * Gives boot-sector and start-up callbacks one shared way to hand out user contexts and collect
 * notices. Each derived double turns its own arguments into a string key and a log text, and
 * HandOutUserContext does the rest. The registered pointers are held without a reference, so the
 * test must keep those objects alive.
 */
#include "tests/doubles/scanner_callbacks_doubles.h"

#include "vyn/rtl/basic_string.h"

namespace doubles {

vyn::result_t ScannerCallbacksDouble::QueryCallbacks(vyn::iid_t iid, void** out, vyn::iid_t ownIid,
                                                     void* own) {
    // This interface belongs to another object, so it is answered here with a reference on that
    // object.
    if (iid == IScanCallbacks::IID) {
        if (m_scanCallbacks == nullptr || hidden(IScanCallbacks::IID)) {
            *out = nullptr;
            return vyn::eInterfaceNotSupported;
        }
        m_scanCallbacks->AddRef();
        *out = m_scanCallbacks;
        return vyn::sOk;
    }
    return QueryImpl(iid, out, {{ownIid, own}});
}

vyn::result_t ScannerCallbacksDouble::HandOutUserContext(const std::string& call,
                                                         const std::string& operation, const std::string& key,
                                                         vyn::IObject** userContext) {
    Log(call);
    const vyn::result_t answer = Scripted(operation);
    // On a scripted failure the out pointer is not written and no reference is taken.
    if (!VYN_SUCCEEDED(answer)) {
        return answer;
    }
    const auto it = m_userContexts.find(key);
    // A key registered with null hands out null; the general context is used only for keys that
    // were never registered.
    vyn::IObject* handedOut = it != m_userContexts.end() ? it->second : m_userContext;
    if (handedOut != nullptr) {
        handedOut->AddRef();
    }
    *userContext = handedOut;
    return answer;
}

vyn::result_t ScannerCallbacksDouble::TakeNotice(std::uint32_t code, std::uint64_t value) {
    Log("Notify(" + std::to_string(code) + "," + std::to_string(value) + ")");
    m_notices.push_back({code, value});
    return Scripted("Notify");
}

vyn::result_t VYN_CALL BootSectorsCallbacksDouble::GetUserContext(const void* objectName,
                                                                  vyn::IObject** userContext) {
    std::string name;
    for (vyn::wchar unit : *static_cast<const vyn::wstring_t*>(objectName)) {
        // Units from 0x80 up become '?', in the log and in the lookup key alike, so a context for
        // such a name must be registered with the question marks.
        name += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return HandOutUserContext("GetUserContext(" + name + ")", "GetUserContext", name, userContext);
}

vyn::result_t VYN_CALL StartupCallbacksDouble::SwitchUserContext(std::uintptr_t descriptor,
                                                                 std::uint32_t kind,
                                                                 vyn::IObject** userContext) {
    // Only the descriptor selects the context; the kind is just logged.
    const std::string key = std::to_string(descriptor);
    return HandOutUserContext("SwitchUserContext(" + key + "," + std::to_string(kind) + ")",
                              "SwitchUserContext", key, userContext);
}

}  // namespace doubles

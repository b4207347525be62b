#pragma once
// The host's boot-sector and start-up scanner callbacks: they name the user
// context of the objects to come and receive the anti-rootkit module's
// notices. Either hands out the host's IScanCallbacks when asked for them
// (see ServeScanCallbacks).
//
// Reference counting and logging as DoubleObject. Logged operations:
// "boot-callbacks.GetUserContext(<object name>)",
// "startup-callbacks.SwitchUserContext(<descriptor>,<kind>)" and
// "<name>.Notify(<code>,<value>)"; scripting "GetUserContext",
// "SwitchUserContext" or "Notify" sets the answer (a failing user-context
// answer hands out nothing).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "tests/doubles/double_object.h"

namespace doubles {

// What both callback doubles share: the IScanCallbacks they hand out and the
// user contexts they name.
class ScannerCallbacksDouble : public DoubleObject {
public:
    using DoubleObject::DoubleObject;

    // Hands out scanCallbacks (one reference on it) for IScanCallbacks; null
    // or hidden: the query is refused.
    void ServeScanCallbacks(IScanCallbacks* scanCallbacks) { m_scanCallbacks = scanCallbacks; }
    // The user context handed out for every key that has none of its own
    // (null: none).
    void SetUserContext(vyn::IObject* userContext) { m_userContext = userContext; }
    // The user context for one object name (boot sectors) or descriptor
    // (start-up objects, written in decimal).
    void SetUserContextFor(const std::string& key, vyn::IObject* userContext) {
        m_userContexts[key] = userContext;
    }

    struct Notice {
        std::uint32_t code;
        std::uint64_t value;
    };
    const std::vector<Notice>& notices() const { return m_notices; }

protected:
    vyn::result_t QueryCallbacks(vyn::iid_t iid, void** out, vyn::iid_t ownIid, void* own);
    // Logs call, then hands out the key's user context with a reference
    // unless operation is scripted to fail.
    vyn::result_t HandOutUserContext(const std::string& call, const std::string& operation,
                                     const std::string& key, vyn::IObject** userContext);
    vyn::result_t TakeNotice(std::uint32_t code, std::uint64_t value);

private:
    IScanCallbacks* m_scanCallbacks = nullptr;
    vyn::IObject* m_userContext = nullptr;
    std::map<std::string, vyn::IObject*> m_userContexts;
    std::vector<Notice> m_notices;
};

class BootSectorsCallbacksDouble : public ScannerCallbacksDouble, public IBootSectorsScannerCallbacks {
public:
    explicit BootSectorsCallbacksDouble(EventLog& log) : ScannerCallbacksDouble(log, "boot-callbacks") {}

    std::uint32_t VYN_CALL AddRef() override { return AddRefImpl(); }
    std::uint32_t VYN_CALL Release() override { return ReleaseImpl(); }
    vyn::result_t VYN_CALL QueryInterface(vyn::iid_t iid, void** out) override {
        return QueryCallbacks(iid, out, IBootSectorsScannerCallbacks::IID,
                              static_cast<IBootSectorsScannerCallbacks*>(this));
    }
    // objectName is the engine's framework wide string of the object.
    vyn::result_t VYN_CALL GetUserContext(const void* objectName, vyn::IObject** userContext) override;
    vyn::result_t VYN_CALL Notify(std::uint32_t code, std::uint64_t value) override {
        return TakeNotice(code, value);
    }
};

class StartupCallbacksDouble : public ScannerCallbacksDouble, public IStartupScannerCallbacks {
public:
    explicit StartupCallbacksDouble(EventLog& log) : ScannerCallbacksDouble(log, "startup-callbacks") {}

    std::uint32_t VYN_CALL AddRef() override { return AddRefImpl(); }
    std::uint32_t VYN_CALL Release() override { return ReleaseImpl(); }
    vyn::result_t VYN_CALL QueryInterface(vyn::iid_t iid, void** out) override {
        return QueryCallbacks(iid, out, IStartupScannerCallbacks::IID,
                              static_cast<IStartupScannerCallbacks*>(this));
    }
    vyn::result_t VYN_CALL SwitchUserContext(std::uintptr_t descriptor, std::uint32_t kind,
                                             vyn::IObject** userContext) override;
    vyn::result_t VYN_CALL Notify(std::uint32_t code, std::uint64_t value) override {
        return TakeNotice(code, value);
    }
};

}  // namespace doubles

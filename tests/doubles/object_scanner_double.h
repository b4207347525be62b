#pragma once
// The object scanner as an engine module sees it, for tests of the demo
// engines: one object that is the service locator the engine's context is
// given and serves, through it, the scanner's interrupt check, its two event
// interfaces, its detect handler and its nested-context factory. Every call is
// logged as "scanner.<operation>"; "OnDetect" logs the verdict name
// ("scanner.OnDetect(Test.Pattern)"), and a nested context logs each object
// it is handed with its name and bytes ("scanner.Nested(pack/a.txt=hello)").
//
// Scripting: Answer("OnDetect", code), Answer("OnObjectCheck", code),
// Answer("CheckInterrupted", code) as DoubleObject; InterruptAfter(n) lets n
// interrupt checks pass and answers 0x80000051 from then on; Hide(iid) takes
// one interface out of the locator; SetParent(locator) passes every id the
// scanner does not serve on to that locator (the host's, say).

#include <cstdint>
#include <string>

#include "antimalware/ravel/portico_boot/source/engine_interfaces.h"
#include "tests/doubles/double_object.h"
#include "vyn/rtl/service_locator.h"

namespace doubles {

class ObjectScannerDouble : public DoubleObject,
                            public vyn::IServiceLocator,
                            public IIOProcessingEvents,
                            public IIOProcessingEvents2,
                            public IDetectHandler,
                            public IInterruptChecker,
                            public IIOContextFactory {
public:
    explicit ObjectScannerDouble(EventLog& log) : DoubleObject(log, "scanner") {}

    std::uint32_t VYN_CALL AddRef() override { return AddRefImpl(); }
    std::uint32_t VYN_CALL Release() override { return ReleaseImpl(); }
    vyn::result_t VYN_CALL QueryInterface(vyn::iid_t iid, void** out) override;

    vyn::result_t VYN_CALL GetInterface(vyn::iid_t iid, std::uint64_t parameter, void** out) override;

    vyn::result_t VYN_CALL OnObjectCheck(std::uint32_t objectFlags) override;
    vyn::result_t VYN_CALL OnNestedObjectOffered(std::uint64_t value) override;
    vyn::result_t VYN_CALL OnProcessingStep() override;
    vyn::result_t VYN_CALL OnProcessingFailure2() override;
    vyn::result_t VYN_CALL OnProcessingFailure3() override;
    vyn::result_t VYN_CALL OnProcessingFailure4() override;
    vyn::result_t VYN_CALL OnProcessingError(vyn::result_t code) override;
    vyn::result_t VYN_CALL OnObjectCured() override;
    vyn::result_t VYN_CALL OnCureFailed() override;
    vyn::result_t VYN_CALL OnObjectSkippedByEngine() override;

    vyn::result_t VYN_CALL OnObjectNotice(std::uint32_t first, std::uint32_t second, std::uint64_t value) override;
    vyn::result_t VYN_CALL OnNestedObjectAnnounced() override;
    vyn::result_t VYN_CALL OnIgnoredNotice() override;

    vyn::result_t VYN_CALL OnDetect(IDetect* detect) override;
    vyn::result_t VYN_CALL CheckInterrupted() override;
    vyn::result_t VYN_CALL CreateObject(vyn::IServiceLocator* locator, vyn::IPropertyBag* properties,
                                        vyn::iid_t contextId, vyn::IObject** context) override;

    void InterruptAfter(int checks) { m_checksLeft = checks; }
    void SetParent(vyn::IServiceLocator* parent) { m_parent = parent; }
    // Whether the last detect was curable by its property bag.
    bool lastDetectCurable() const { return m_lastCurable; }
    // Live nested contexts (each one counted until its last release).
    int liveContexts() const { return m_liveContexts; }

private:
    class NestedContext;

    vyn::IServiceLocator* m_parent = nullptr;
    int m_checksLeft = -1;
    bool m_lastCurable = false;
    int m_liveContexts = 0;
};

}  // namespace doubles

#pragma once
// The scan session as the boot-sector and start-up contexts call it: a
// hand-written fake that keeps what each Scan received (a copy of the scan
// settings among it) and answers from a queue, then the scripted "Scan" code.
//
// Reference counting and logging as DoubleObject: "scan-session.Scan(<name>)"
// with the name of the IO object double it was handed ("?" for another
// object). A hook set with DuringScan runs inside each Scan, as the object's
// real scan would, for example to poll the yields it was handed.

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "antimalware/ravel/portico_boot/source/scan_session.h"
#include "tests/doubles/double_object.h"

namespace doubles {

class ScanSessionDouble : public DoubleObject, public IScanSession {
public:
    struct Call {
        IIO* ioObject;
        ScanSettings scanSettings;
        vyn::IObject* userContext;
        vyn::IPropertyBag* propertyBag;
        IScanCallbacks* callbacks;
        IYields* yields;
    };
    using Hook = std::function<void(const Call& call)>;

    explicit ScanSessionDouble(EventLog& log) : DoubleObject(log, "scan-session") {}

    DOUBLES_OBJECT_OPERATIONS({IScanSession::IID, static_cast<IScanSession*>(this)})
    vyn::result_t VYN_CALL Scan(IIO* ioObject, const ScanSettings* scanSettings, vyn::IObject* userContext,
                                vyn::IPropertyBag* propertyBag, IScanCallbacks* callbacks,
                                IYields* yields) override;

    void QueueAnswer(vyn::result_t code) { m_answers.push_back(code); }
    void DuringScan(Hook hook) { m_hook = std::move(hook); }
    const std::vector<Call>& calls() const { return m_calls; }

private:
    std::deque<vyn::result_t> m_answers;
    Hook m_hook;
    std::vector<Call> m_calls;
};

}  // namespace doubles

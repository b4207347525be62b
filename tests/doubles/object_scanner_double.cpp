/*
 * Each call an engine makes ends in a log line, a scripted code or both, so a test can replay what
 * the engine told its host. An engine starts at GetInterface, which serves the double's own
 * interfaces first and then turns to the parent locator. CreateObject, reached that way, makes
 * nested contexts that write into the same log and take their ProcessIo answer from the same
 * script. The contexts also keep the live count in the scanner up to date, through a plain
 * reference, so the scanner must outlive them.
 */
#include "tests/doubles/object_scanner_double.h"

#include <vector>

#include "antimalware/ravel/portico_boot/source/scan_options.h"
#include "demo/common/demo_interfaces.h"
#include "vyn/rtl/property_bag.h"
#include "vyn/rtl/variant.h"

namespace doubles {

// Reads every object it is handed and logs its name and bytes.
class ObjectScannerDouble::NestedContext final : public avengine::IIOContext {
public:
    // The count goes up here and comes down in the last Release, so a test that ends with a
    // nonzero count has found a leaked context. The reference count still starts at 0, and the
    // creator has to add the first reference.
    explicit NestedContext(ObjectScannerDouble& scanner) : m_scanner(scanner) { ++m_scanner.m_liveContexts; }
    std::uint32_t VYN_CALL AddRef() override { return ++m_count; }
    std::uint32_t VYN_CALL Release() override {
        if (--m_count == 0) {
            // This must come before the delete, because m_scanner is a member of the object being
            // destroyed. For the same reason the branch returns a literal 0 instead of reading
            // m_count.
            --m_scanner.m_liveContexts;
            delete this;
            return 0;
        }
        return m_count;
    }
    vyn::result_t VYN_CALL QueryInterface(vyn::iid_t iid, void** out) override {
        // Id 0 is accepted as well as the context's own id, and both get the same pointer.
        if (iid != 0 && iid != avengine::IIOContext::IID) {
            *out = nullptr;
            return vyn::eInterfaceNotSupported;
        }
        *out = static_cast<avengine::IIOContext*>(this);
        AddRef();
        return vyn::sOk;
    }
    vyn::result_t VYN_CALL ProcessIo(IIO* io, const ProcessIoSettings* settings) override {
        std::string bytes;
        demo::IDemoIo* reader = nullptr;
        std::uint64_t size = 0;
        // An object that does not offer IDemoIo is still logged, with nothing after the equals
        // sign, as in "Nested(a.txt=)".
        if (io->QueryInterface(demo::IDemoIo::IID, reinterpret_cast<void**>(&reader)) == vyn::sOk &&
            io->GetSize(&size) == vyn::sOk) {
            bytes.resize(static_cast<std::size_t>(size));
            // Starts at 0 so that a read which delivers nothing leaves an empty string. The result
            // of Read is not looked at; only this count decides what is logged.
            std::uint32_t done = 0;
            reader->Read(0, bytes.data(), static_cast<std::uint32_t>(size), &done);
            // Cuts the buffer to what was really read: with a size of 5 and only 3 bytes
            // delivered, "hel" is logged without trailing zero bytes.
            bytes.resize(done);
            reader->Release();
        }
        std::string name;
        for (vyn::wchar c : settings->m_objectName) {
            // Keeps just the low part of each unit, which leaves ASCII names unchanged.
            name.push_back(static_cast<char>(c));
        }
        m_scanner.Log("Nested(" + name + "=" + bytes + ")");
        return m_scanner.Scripted("ProcessIo");
    }

private:
    ObjectScannerDouble& m_scanner;
    std::uint32_t m_count = 0;
};

vyn::result_t ObjectScannerDouble::QueryInterface(vyn::iid_t iid, void** out) {
    // Each base is a separate sub-object with its own address, so every id needs the cast to its
    // own interface before the pointer becomes void*. A new interface base needs a row here to be
    // reachable.
    return QueryImpl(iid, out,
                     {{vyn::IServiceLocator::IID, static_cast<vyn::IServiceLocator*>(this)},
                      {IIOProcessingEvents::IID, static_cast<IIOProcessingEvents*>(this)},
                      {IIOProcessingEvents2::IID, static_cast<IIOProcessingEvents2*>(this)},
                      {IDetectHandler::IID, static_cast<IDetectHandler*>(this)},
                      {IInterruptChecker::IID, static_cast<IInterruptChecker*>(this)},
                      {IIOContextFactory::IID, static_cast<IIOContextFactory*>(this)}});
}

vyn::result_t ObjectScannerDouble::GetInterface(vyn::iid_t iid, std::uint64_t parameter, void** out) {
    // A request for the locator interface itself is treated as not served, so it goes to the
    // parent if there is one. Only the not-supported code leads to the parent; another failure is
    // returned as it is.
    const vyn::result_t served = iid == vyn::IServiceLocator::IID ? vyn::eInterfaceNotSupported : QueryInterface(iid, out);
    if (served == vyn::eInterfaceNotSupported && m_parent != nullptr) {
        // The parent's code and out pointer are passed back untouched.
        return m_parent->GetInterface(iid, parameter, out);
    }
    *out = served == vyn::sOk ? *out : nullptr;
    return served;
}

// The flags are ignored; the answer comes from the script, so a test can make the engine see a
// refusal for an object.
vyn::result_t ObjectScannerDouble::OnObjectCheck(std::uint32_t) {
    Log("OnObjectCheck");
    return Scripted("OnObjectCheck");
}

vyn::result_t ObjectScannerDouble::OnNestedObjectOffered(std::uint64_t) {
    Log("OnNestedObjectOffered");
    return Scripted("OnNestedObjectOffered");
}

// From here to OnIgnoredNotice the events are pure notifications: they are logged and answer
// success whatever the test has scripted.
vyn::result_t ObjectScannerDouble::OnProcessingStep() {
    Log("OnProcessingStep");
    return vyn::sOk;
}

vyn::result_t ObjectScannerDouble::OnProcessingFailure2() {
    Log("OnProcessingFailure2");
    return vyn::sOk;
}

vyn::result_t ObjectScannerDouble::OnProcessingFailure3() {
    Log("OnProcessingFailure3");
    return vyn::sOk;
}

vyn::result_t ObjectScannerDouble::OnProcessingFailure4() {
    Log("OnProcessingFailure4");
    return vyn::sOk;
}

vyn::result_t ObjectScannerDouble::OnProcessingError(vyn::result_t code) {
    Log("OnProcessingError(" + Hex(code) + ")");
    return vyn::sOk;
}

vyn::result_t ObjectScannerDouble::OnObjectCured() {
    Log("OnObjectCured");
    return vyn::sOk;
}

vyn::result_t ObjectScannerDouble::OnCureFailed() {
    Log("OnCureFailed");
    return vyn::sOk;
}

vyn::result_t ObjectScannerDouble::OnObjectSkippedByEngine() {
    Log("OnObjectSkippedByEngine");
    return vyn::sOk;
}

vyn::result_t ObjectScannerDouble::OnObjectNotice(std::uint32_t, std::uint32_t, std::uint64_t) {
    Log("OnObjectNotice");
    return vyn::sOk;
}

vyn::result_t ObjectScannerDouble::OnNestedObjectAnnounced() {
    Log("OnNestedObjectAnnounced");
    return vyn::sOk;
}

vyn::result_t ObjectScannerDouble::OnIgnoredNotice() {
    Log("OnIgnoredNotice");
    return vyn::sOk;
}

vyn::result_t ObjectScannerDouble::OnDetect(IDetect* detect) {
    VerdictInfo verdict;
    detect->GetVerdict(&verdict);
    vyn::PropertyBag properties;
    detect->GetProperties(&properties);
    vyn::variant curable;
    std::uint32_t value = 0;
    // Curable needs the property to be present, readable as a 32-bit number and nonzero. The flag
    // is assigned on every detect, so an earlier curable one does not linger.
    m_lastCurable = properties.Get(kDetectPropertyCurable, &curable) == vyn::sOk && curable.get(value) && value != 0;
    Log("OnDetect(" + std::string(verdict.verdictName.data(), verdict.verdictName.size()) + ")");
    return Scripted("OnDetect");
}

vyn::result_t ObjectScannerDouble::CheckInterrupted() {
    // Zero is never counted below, so once reached the stop lasts until InterruptAfter is called
    // again. With InterruptAfter(2) the counter goes 2, 1, 0 over two calls and the third is
    // cancelled. The initial -1 matches neither test and means no limit.
    if (m_checksLeft == 0) {
        Log("CheckInterrupted(stop)");
        return vyn::eOperationCanceled;
    }
    if (m_checksLeft > 0) {
        --m_checksLeft;
    }
    // A check within the limit uses up one count even when the scripted answer is a failure.
    return Scripted("CheckInterrupted");
}

vyn::result_t ObjectScannerDouble::CreateObject(vyn::IServiceLocator*, vyn::IPropertyBag*, vyn::iid_t contextId,
                                                vyn::IObject** context) {
    Log("CreateObject");
    // The id is tested before anything is allocated, so a refused request does not move the live
    // count.
    if (contextId != avengine::IIOContext::IID) {
        return vyn::eInvalidArgument;
    }
    auto* made = new NestedContext(*this);
    // Raises the count from 0 to 1; the caller owns that single reference, and its Release
    // destroys the context.
    made->AddRef();
    *context = made;
    return vyn::sOk;
}

}  // namespace doubles

#pragma once
// The demo host's callbacks: what the module reports about every object,
// printed as one readable line per object when its scan ends, and the
// summary at the end.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "demo/common/demo_object.h"
#include "demo/host/host_objects.h"

namespace demo::host {

struct ReportTotals {
    std::uint32_t scanned = 0;
    std::uint32_t skipped[7] = {};  // by the module's skip reason
    std::uint32_t detected = 0;
    std::uint32_t excluded = 0;  // detections the signature exclusions let pass
    std::uint32_t cured = 0;
    std::uint32_t deleted = 0;
    std::uint32_t refused = 0;  // system-critical objects not deleted
    std::uint32_t failed = 0;   // cures or deletions that did not work
    std::uint32_t cleaned = 0;  // deleted by a cleanup
};

class ScanReport final : public Object<IScanCallbacks, IDisinfectCallbacks, IBootSectorsScannerCallbacks,
                                       IStartupScannerCallbacks, ICleanupCallbacks> {
public:
    explicit ScanReport(const HostCounters& counters) : m_counters(counters) {}

    // IScanCallbacks
    vyn::result_t VYN_CALL OnObjectScanBegin(vyn::IObject* userContext, const ObjectInfo& info,
                                             const ScanOptions& options, vyn::IPropertyBag* properties) override;
    vyn::result_t VYN_CALL OnObjectScanEnd(vyn::IObject* userContext, const ObjectInfo& info) override;
    vyn::result_t VYN_CALL OnProcessingError(vyn::IObject* userContext, const ObjectInfo& info,
                                             const vyn::result_t& code) override;
    vyn::result_t VYN_CALL OnObjectNotice(vyn::IObject*, const ObjectInfo&, std::uint64_t) override { return 0; }
    vyn::result_t VYN_CALL OnNestedObjectOffered(vyn::IObject*, const ObjectInfo&, std::uint64_t) override {
        return 0;
    }
    vyn::result_t VYN_CALL OnObjectSkipped(vyn::IObject* userContext, const ObjectInfo& info,
                                           std::uint32_t reason) override;
    vyn::result_t VYN_CALL OnDetect(vyn::IObject* userContext, const ObjectInfo& info, vyn::IObject* detect) override;
    vyn::result_t VYN_CALL OnDetectSkipped(vyn::IObject* userContext, const ObjectInfo& info, vyn::IObject* detect,
                                           std::uint32_t reason) override;
    // The host's yield point answers: go on, or cancel the scan.
    vyn::result_t VYN_CALL GetClientAction(vyn::IObject*, const ObjectInfo&) override {
        return m_yields ? m_yields->ClientAction() : vyn::sOk;
    }

    // IDisinfectCallbacks
    vyn::result_t VYN_CALL OnObjectCured(vyn::IObject* userContext, const ObjectInfo& info,
                                         vyn::IObject* detect) override;
    vyn::result_t VYN_CALL OnCureFailed(vyn::IObject* userContext, const ObjectInfo& info,
                                        vyn::IObject* detect) override;
    vyn::result_t VYN_CALL OnObjectDeleted(vyn::IObject* userContext, const ObjectInfo& info,
                                           vyn::IObject* lastDetect) override;
    vyn::result_t VYN_CALL OnObjectDeletionFailed(vyn::IObject* userContext, const ObjectInfo& info,
                                                  vyn::IObject* lastDetect) override;
    vyn::result_t VYN_CALL OnContainerDeleted(vyn::IObject* userContext, const ObjectInfo& info) override;
    vyn::result_t VYN_CALL OnContainerDeletionFailed(vyn::IObject* userContext, const ObjectInfo& info) override;

    // IBootSectorsScannerCallbacks and IStartupScannerCallbacks: every object
    // gets this report as its user context.
    vyn::result_t VYN_CALL GetUserContext(const void* objectName, vyn::IObject** userContext) override;
    vyn::result_t VYN_CALL SwitchUserContext(std::uintptr_t descriptor, std::uint32_t kind,
                                             vyn::IObject** userContext) override;
    vyn::result_t VYN_CALL Notify(std::uint32_t code, std::uint64_t value) override;

    // ICleanupCallbacks
    vyn::result_t VYN_CALL OnCleanupEvent(std::uint32_t reserved, const CleanupEventRecord* event) override;

    // The names of the cleanup list, in order, for the cleanup lines.
    void SetCleanupNames(std::vector<std::string> names) { m_cleanupNames = std::move(names); }
    // The host's yield point, which the client action asks; it outlives the report's use.
    void SetYields(HostYields* yields) { m_yields = yields; }
    const ReportTotals& totals() const { return m_totals; }
    // The lines printed so far, for the summary's check and for tests.
    const std::vector<std::string>& lines() const { return m_lines; }
    void Print(const std::string& line);
    // Whether an object of this name has already been reported in this run.
    bool Reported(const std::u16string& name) const { return m_reported.count(name) != 0; }

private:
    struct Entry {
        std::u16string name;
        std::string verdict;
        std::uint32_t skipReason = 0;
        vyn::result_t error = 0;
        bool detectExcluded = false;
        std::string excludedVerdict;
        bool cured = false;
        bool cureFailed = false;
        bool deleted = false;
        bool containerDeleted = false;
        bool deletionFailed = false;
        bool prohibited = false;
    };
    Entry* Find(const ObjectInfo& info);
    static std::string VerdictOf(vyn::IObject* detect);
    std::string Describe(const Entry& entry);

    const HostCounters& m_counters;
    HostYields* m_yields = nullptr;
    std::vector<Entry> m_open;  // objects whose scan has begun, outermost first
    ReportTotals m_totals;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_cleanupNames;
    std::set<std::u16string> m_reported;
};

const char* SkipReasonText(std::uint32_t reason);

}  // namespace demo::host

#include "demo/host/scan_report.h"

#include <algorithm>

#include "antimalware/ravel/portico_boot/source/engine_interfaces.h"
#include "demo/host/system_calls.h"
#include "vyn/rtl/result_code_text.h"

namespace demo::host {

namespace {

constexpr std::size_t kOutcomeColumn = 10;
// The verdict of a container deleted for what it holds, not for a detection
// of its own.
constexpr char kContainerOnly[] = "-";

std::string Hex(vyn::result_t code) {
    static_assert(sizeof(vyn::result_t) == 4, "codes are 32-bit");
    const char digits[] = "0123456789abcdef";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        text.push_back(digits[(static_cast<std::uint32_t>(code) >> shift) & 0xf]);
    }
    return text;
}

}  // namespace

const char* SkipReasonText(std::uint32_t reason) {
    switch (reason) {
    case 1:
        return "could not be processed";
    case 2:
        return "over the size limit";
    case 3:
        return "over the time limit";
    case 4:
        return "excluded by the settings";
    case 5:
        return "scan cancelled";
    case 6:
        return "skipped by the engine";
    default:
        return "skipped";
    }
}

void ScanReport::Print(const std::string& line) {
    m_lines.push_back(line);
    sys::Print(line + "\n");
}

ScanReport::Entry* ScanReport::Find(const ObjectInfo& info) {
    const std::u16string name(info.objectName.data(), info.objectName.size());
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
        if (it->name == name) {
            return &*it;
        }
    }
    return nullptr;
}

std::string ScanReport::VerdictOf(vyn::IObject* detect) {
    vyn::objptr_t<IDetect> verdictSource = Query<IDetect>(detect);
    if (!verdictSource) {
        return "unknown verdict";
    }
    VerdictInfo verdict;
    if (VYN_FAILED(verdictSource->GetVerdict(&verdict))) {
        return "unknown verdict";
    }
    return std::string(verdict.verdictName.data(), verdict.verdictName.size());
}

vyn::result_t ScanReport::OnObjectScanBegin(vyn::IObject*, const ObjectInfo& info, const ScanOptions&,
                                            vyn::IPropertyBag*) try {
    Entry entry;
    entry.name.assign(info.objectName.data(), info.objectName.size());
    m_open.push_back(std::move(entry));
    return 0;
} catch (...) {
    return vyn::eOutOfMemory;
}

vyn::result_t ScanReport::OnObjectScanEnd(vyn::IObject*, const ObjectInfo& info) try {
    Entry* entry = Find(info);
    if (entry == nullptr) {
        return vyn::eNotFound;
    }
    entry->prohibited = entry->prohibited || info.deletionProhibited != 0;
    const std::size_t depth = static_cast<std::size_t>(entry - m_open.data());
    std::string outcome = Describe(*entry);
    const std::size_t split = outcome.find(' ');
    std::string word = outcome.substr(0, split);
    std::string detail = split == std::string::npos ? "" : outcome.substr(split + 1);
    word.resize(std::max(word.size() + 1, kOutcomeColumn), ' ');
    std::string line = std::string(2 + 2 * depth, ' ') + word + Narrow(entry->name);
    if (!detail.empty()) {
        line += "  (" + detail + ")";
    }
    m_reported.insert(entry->name);
    m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(depth));
    Print(line);
    return 0;
} catch (...) {
    return vyn::eOutOfMemory;
}

// The object's outcome, its word first, and the totals that go with it.
std::string ScanReport::Describe(const Entry& e) {
    const bool backedUp = m_counters.backedUp.count(e.name) != 0;
    const std::string backup = backedUp ? "; backed up first" : "";
    if (e.skipReason != 0) {
        ++m_totals.skipped[e.skipReason < 7 ? e.skipReason : 0];
        std::string why = SkipReasonText(e.skipReason);
        if (e.skipReason == 1 && e.error != 0) {
            why += ", " + Hex(e.error);
        }
        return "skipped " + why;
    }
    ++m_totals.scanned;
    if (e.verdict.empty()) {
        if (e.detectExcluded) {
            ++m_totals.excluded;
            return "excluded " + e.excludedVerdict + "; detection excluded by the signature exclusions";
        }
        return "clean";
    }
    if (e.containerDeleted && e.verdict == kContainerOnly) {
        ++m_totals.deleted;
        return "deleted holds a detected object" + backup;
    }
    ++m_totals.detected;
    if (e.deleted || e.containerDeleted) {
        ++m_totals.deleted;
        return "deleted " + e.verdict + backup;
    }
    if (e.cured && !e.cureFailed) {
        ++m_totals.cured;
        return "cured " + e.verdict + backup;
    }
    if (e.prohibited && e.deletionFailed) {
        ++m_totals.refused;
        return "refused " + e.verdict + "; system-critical, not deleted";
    }
    ++m_totals.failed;
    if (m_open.size() > 1 && &e != &m_open.front()) {
        return "detected " + e.verdict + "; inside a container, handled with it";
    }
    return "detected " + e.verdict + (e.cureFailed ? "; cure failed" : "; left in place");
}

vyn::result_t ScanReport::OnProcessingError(vyn::IObject*, const ObjectInfo& info, const vyn::result_t& code) {
    if (Entry* entry = Find(info)) {
        entry->error = code;
    }
    return 0;
}

vyn::result_t ScanReport::OnObjectSkipped(vyn::IObject*, const ObjectInfo& info, std::uint32_t reason) {
    if (Entry* entry = Find(info)) {
        if (entry->skipReason == 0) {
            entry->skipReason = reason;
        }
    }
    return 0;
}

vyn::result_t ScanReport::OnDetect(vyn::IObject*, const ObjectInfo& info, vyn::IObject* detect) try {
    if (Entry* entry = Find(info)) {
        entry->verdict = VerdictOf(detect);
    }
    return 0;
} catch (...) {
    return vyn::eOutOfMemory;
}

vyn::result_t ScanReport::OnDetectSkipped(vyn::IObject*, const ObjectInfo& info, vyn::IObject* detect,
                                          std::uint32_t) try {
    if (Entry* entry = Find(info)) {
        entry->detectExcluded = true;
        entry->excludedVerdict = VerdictOf(detect);
    }
    return 0;
} catch (...) {
    return vyn::eOutOfMemory;
}

vyn::result_t ScanReport::OnObjectCured(vyn::IObject*, const ObjectInfo& info, vyn::IObject*) {
    if (Entry* entry = Find(info)) {
        entry->cured = true;
    }
    return 0;
}

vyn::result_t ScanReport::OnCureFailed(vyn::IObject*, const ObjectInfo& info, vyn::IObject*) {
    if (Entry* entry = Find(info)) {
        entry->cureFailed = true;
    }
    return 0;
}

vyn::result_t ScanReport::OnObjectDeleted(vyn::IObject*, const ObjectInfo& info, vyn::IObject*) {
    if (Entry* entry = Find(info)) {
        entry->deleted = true;
    }
    return 0;
}

vyn::result_t ScanReport::OnObjectDeletionFailed(vyn::IObject*, const ObjectInfo& info, vyn::IObject*) {
    if (Entry* entry = Find(info)) {
        entry->deletionFailed = true;
        entry->prohibited = entry->prohibited || info.deletionProhibited != 0;
    }
    return 0;
}

vyn::result_t ScanReport::OnContainerDeleted(vyn::IObject*, const ObjectInfo& info) try {
    if (Entry* entry = Find(info)) {
        entry->containerDeleted = true;
        if (entry->verdict.empty()) {
            entry->verdict = kContainerOnly;
        }
    }
    return 0;
} catch (...) {
    return vyn::eOutOfMemory;
}

vyn::result_t ScanReport::OnContainerDeletionFailed(vyn::IObject*, const ObjectInfo& info) {
    if (Entry* entry = Find(info)) {
        entry->deletionFailed = true;
        entry->prohibited = entry->prohibited || info.deletionProhibited != 0;
    }
    return 0;
}

vyn::result_t ScanReport::GetUserContext(const void*, vyn::IObject** userContext) {
    if (userContext == nullptr) {
        return vyn::eInvalidArgument;
    }
    *userContext = AsPrimary();
    AddRef();
    return 0;
}

vyn::result_t ScanReport::SwitchUserContext(std::uintptr_t, std::uint32_t, vyn::IObject** userContext) try {
    if (userContext == nullptr) {
        return vyn::eInvalidArgument;
    }
    if (*userContext != nullptr) {
        (*userContext)->Release();
    }
    *userContext = AsPrimary();
    AddRef();
    return 0;
} catch (...) {
    return vyn::eOutOfMemory;
}

vyn::result_t ScanReport::Notify(std::uint32_t, std::uint64_t) {
    return 0;
}

vyn::result_t ScanReport::OnCleanupEvent(std::uint32_t, const CleanupEventRecord* event) try {
    if (event == nullptr) {
        return vyn::eInvalidArgument;
    }
    const std::string name =
        event->value < m_cleanupNames.size() ? m_cleanupNames[event->value] : "object " + std::to_string(event->value);
    if (event->first == kCleanupObjectDeleted) {
        ++m_totals.cleaned;
        Print("  cleaned   " + name + "  (deleted by the cleanup)");
    } else {
        Print("  kept      " + name + "  (the cleanup could not delete it)");
    }
    return 0;
} catch (...) {
    return vyn::eOutOfMemory;
}

}  // namespace demo::host

#pragma once
// The trusted applications' rules as a walk over the records builds them, and
// the rule a walk of the queue finds: each record merges into the first rule
// in queue order that the lookup takes as its path, or makes a new one at the
// front (a plain path) or the back (a mask). Tests and benchmarks hold the
// service's grouping merge and indexed lookup against it.

#include <deque>
#include <vector>

#include "antimalware/ravel/excludemanager/src/trusted_apps_manager.h"
#include "vyn/rtl/path_compare.h"

namespace reference {

inline std::deque<exclude::TrustedAppRule> WalkedRules(const exclude::TrustedAppRecord* records, std::size_t count) {
    std::deque<exclude::TrustedAppRule> rules;
    for (std::size_t i = 0; i < count; ++i) {
        const exclude::TrustedAppRecord& record = records[i];
        vyn::wstring_t path = record.path;
        exclude::NormalisePath(path);
        if (path.empty()) {
            continue;
        }
        exclude::TrafficEntry entry;
        if (record.triggers & exclude::trusted::kUseAddresses) {
            entry.addresses = record.addresses;
        }
        if (record.triggers & exclude::trusted::kUsePorts) {
            entry.ports = record.ports;
        }
        const bool traffic = (record.triggers & exclude::trusted::kTrafficRule) != 0;
        exclude::TrustedAppRule* same = nullptr;
        for (exclude::TrustedAppRule& rule : rules) {
            if (same == nullptr && vyn::PathTextEquivalent(rule.path, path)) {
                same = &rule;
            }
        }
        if (same == nullptr) {
            bool wildcard = false;
            for (const vyn::wchar c : path) {
                wildcard = wildcard || c == u'*' || c == u'?';
            }
            if (wildcard) {
                rules.emplace_back();
                same = &rules.back();
            } else {
                rules.emplace_front();
                same = &rules.front();
            }
            same->path = path;
        }
        same->triggers |= record.triggers;
        if (traffic) {
            same->entries.push_back(entry);
        }
    }
    return rules;
}

inline const exclude::TrustedAppRule* WalkedFind(const std::deque<exclude::TrustedAppRule>& rules,
                                                 const vyn::wstring_t& path) {
    for (const exclude::TrustedAppRule& rule : rules) {
        if (vyn::PathCompare(path, rule.path, 0)) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace reference

#pragma once
// Bookkeeping shared by the hand-written host and engine doubles.
//
// A double is owned by the test and counted by TestOwnedCount. The Release
// that brings the count back to 0 is logged as "<name>.Released", which is
// where a real object would be destroyed (for a module: unloaded).
//
// Every interface of a double can be hidden: QueryInterface then refuses it
// as an object without that interface would; or handed out as null with
// success, as a faulty object might.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "tests/doubles/event_log.h"
#include "tests/doubles/test_owned_count.h"
#include "vyn/rtl/object.h"

namespace doubles {

class DoubleObject : public TestOwnedCount {
public:
    DoubleObject(EventLog& log, std::string name) : m_log(&log), m_name(std::move(name)) {}
    DoubleObject(const DoubleObject&) = delete;
    DoubleObject& operator=(const DoubleObject&) = delete;

    const std::string& name() const { return m_name; }
    // Scripts the answer of one operation (by its logged name); unscripted
    // operations answer vyn::sOk.
    void Answer(const std::string& operation, vyn::result_t code) { m_answers[operation] = code; }
    vyn::result_t Scripted(const std::string& operation) const {
        const auto it = m_answers.find(operation);
        return it == m_answers.end() ? vyn::sOk : it->second;
    }

    // Scripts one operation (by its scripted name) to answer vyn::sOk but hand
    // back no pointer, as a faulty peer might. Only the operations that say
    // so in their double's comment follow it.
    void AnswerWithoutPointer(const std::string& operation) { m_withoutPointer.insert(operation); }
    bool answers_without_pointer(const std::string& operation) const {
        return m_withoutPointer.count(operation) != 0;
    }

    void Hide(vyn::iid_t iid) { m_hidden.insert(iid); }
    // QueryInterface of iid answers vyn::sOk with a null pointer.
    void HandOutNull(vyn::iid_t iid) { m_handedOutNull.insert(iid); }
    void Show(vyn::iid_t iid) { m_hidden.erase(iid); }
    // QueryInterface of iid runs raise, which throws, in place of an answer;
    // an empty raise ends that again.
    void RaiseOnQuery(vyn::iid_t iid, std::function<void()> raise) {
        if (raise) {
            m_raiseOnQuery[iid] = std::move(raise);
        } else {
            m_raiseOnQuery.erase(iid);
        }
    }
    bool hidden(vyn::iid_t iid) const { return m_hidden.count(iid) != 0; }
    // Every QueryInterface of iid is logged as "<name>.QueryInterface(<iid
    // in Hex>)" before it is answered, so a test sees when it was asked.
    void LogQuery(vyn::iid_t iid) { m_loggedQueries.insert(iid); }

protected:
    virtual ~DoubleObject() = default;
    // Runs when the count falls back to 0: a double gives up what it took.
    virtual void OnLastRelease() {}

    std::uint32_t AddRefImpl() { return CountAddRef(); }
    std::uint32_t ReleaseImpl();
    // Answers id 0 with the first entry and each listed id with its pointer,
    // one reference added; refuses hidden and unlisted ids with
    // vyn::eInterfaceNotSupported and a cleared out pointer.
    vyn::result_t QueryImpl(vyn::iid_t iid, void** out,
                            std::initializer_list<std::pair<vyn::iid_t, void*>> entries);

    // Logs "<name>.<event>".
    void Log(const std::string& event) { m_log->Add(m_name + "." + event); }
    EventLog& log() { return *m_log; }

private:
    EventLog* m_log;
    std::string m_name;
    std::set<vyn::iid_t> m_hidden;
    std::set<vyn::iid_t> m_handedOutNull;
    std::set<vyn::iid_t> m_loggedQueries;
    std::set<std::string> m_withoutPointer;
    std::map<std::string, vyn::result_t> m_answers;
    std::map<vyn::iid_t, std::function<void()>> m_raiseOnQuery;
};

// "0x" and 8 lower-case hexadecimal digits, for log entries.
std::string Hex(std::uint32_t value);

inline std::uint32_t DoubleObject::ReleaseImpl() {
    const bool held = references() != 0;
    const std::uint32_t count = CountRelease();
    if (held && count == 0) {
        Log("Released");
        OnLastRelease();
    }
    return count;
}

inline vyn::result_t DoubleObject::QueryImpl(vyn::iid_t iid, void** out,
                                             std::initializer_list<std::pair<vyn::iid_t, void*>> entries) {
    if (m_loggedQueries.count(iid) != 0) {
        Log("QueryInterface(" + Hex(iid) + ")");
    }
    if (out == nullptr) {
        return vyn::eInvalidArgument;
    }
    const auto raise = m_raiseOnQuery.find(iid);
    if (raise != m_raiseOnQuery.end()) {
        raise->second();
    }
    if (m_handedOutNull.count(iid) != 0) {
        *out = nullptr;
        return vyn::sOk;
    }
    for (const auto& entry : entries) {
        const bool matches = iid == entry.first || (iid == 0 && &entry == entries.begin());
        if (matches && !hidden(entry.first)) {
            AddRefImpl();
            *out = entry.second;
            return vyn::sOk;
        }
    }
    *out = nullptr;
    return vyn::eInterfaceNotSupported;
}

// The three object operations of a double, forwarded to DoubleObject.
#define DOUBLES_OBJECT_OPERATIONS(...)                                           \
    std::uint32_t VYN_CALL AddRef() override {                                   \
        return AddRefImpl();                                                     \
    }                                                                            \
    std::uint32_t VYN_CALL Release() override {                                  \
        return ReleaseImpl();                                                    \
    }                                                                            \
    vyn::result_t VYN_CALL QueryInterface(vyn::iid_t iid, void** out) override { \
        return QueryImpl(iid, out, {__VA_ARGS__});                               \
    }

}  // namespace doubles

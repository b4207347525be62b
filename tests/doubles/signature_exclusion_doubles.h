#pragma once
// A scriptable stand-in for the signature exclusions' scanned-object excluder,
// for facade code that asks it about detections. Reference counting and
// logging as DoubleObject: "<name>.CheckExcludedByIo(<io name>)".
//
// Each IO object gets the answer scripted for it (result record and code);
// an IO object without one is not excluded. The record is written even with a
// failing code, as a faulty peer might, so a caller that reads it after a
// failure shows; an answer scripted without a record leaves it as it came. Every call is kept with a copy of what it was asked.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ravel/exclude/signature_exclusion.h"
#include "tests/doubles/double_object.h"

namespace doubles {

class ScannedObjectExcluderDouble : public DoubleObject, public exclude::IScannedObjectExcluder {
public:
    struct Answer {
        exclude::ExclusionResult result;
        vyn::result_t code;
        bool writesRecord;
    };
    struct Call {
        IIO* io;
        std::u16string objectName;
        std::uint32_t objectType;
        std::u16string verdict;
        std::uint32_t detectDanger;
        std::uint32_t detectStatus;
        std::uint32_t verdictWord3;
        bool hashProviderGiven;
        exclude::ExclusionResult arrived;  // the result record as it came in
    };

    explicit ScannedObjectExcluderDouble(EventLog& log, std::string name = "excluder")
        : DoubleObject(log, std::move(name)) {}

    DOUBLES_OBJECT_OPERATIONS({exclude::IScannedObjectExcluder::IID,
                               static_cast<exclude::IScannedObjectExcluder*>(this)})

    vyn::result_t VYN_CALL CheckExcluded(const vyn::wstring_t& /*name*/, const ScannedObjectInfo* /*info*/,
                                         exclude::signature::IObjectHashSource* /*hashProvider*/,
                                         exclude::ExclusionResult* /*result*/) override {
        ++m_unexpectedCalls;
        return vyn::eNotImplemented;
    }

    vyn::result_t VYN_CALL CheckExcludedByIo(IIO* io, const ScannedObjectInfo* info,
                                             exclude::signature::IObjectHashSource* hashProvider,
                                             exclude::ExclusionResult* result) override {
        const auto named = m_ioNames.find(io);
        Log("CheckExcludedByIo(" + (named == m_ioNames.end() ? std::string("?") : named->second) + ")");
        if (info == nullptr || result == nullptr) {
            ++m_unexpectedCalls;
            return vyn::eInvalidArgument;
        }
        m_calls.push_back(Call{io, Copy(info->objectName), info->objectType, Copy(info->verdict),
                               info->detectDanger, info->detectStatus, info->verdictWord3,
                               hashProvider != nullptr, *result});
        const auto scripted = m_answers.find(io);
        const Answer answer = scripted == m_answers.end()
                                  ? Answer{{exclude::kNotExcluded, 2, exclude::kTrustNone, 0}, vyn::sOk, true}
                                  : scripted->second;
        if (answer.writesRecord) {
            *result = answer.result;
        }
        return answer.code;
    }

    // The answer for one IO object, named for the log.
    void AnswerFor(IIO* io, std::string ioName, exclude::ExclusionResult result,
                   vyn::result_t code = vyn::sOk) {
        m_ioNames[io] = std::move(ioName);
        m_answers[io] = Answer{result, code, true};
    }
    // An answer of code alone: the result record is not written.
    void AnswerWithoutRecordFor(IIO* io, std::string ioName, vyn::result_t code = vyn::sOk) {
        m_ioNames[io] = std::move(ioName);
        m_answers[io] = Answer{{}, code, false};
    }
    // Names an IO object for the log without scripting it.
    void NameIo(IIO* io, std::string ioName) { m_ioNames[io] = std::move(ioName); }

    const std::vector<Call>& calls() const { return m_calls; }
    // Calls of CheckExcluded (the facade asks by IO object) and calls without a record.
    std::size_t unexpected_calls() const { return m_unexpectedCalls; }

private:
    static std::u16string Copy(const vyn::wstring_t& text) {
        return std::u16string(text.data(), text.size());
    }

    std::map<IIO*, std::string> m_ioNames;
    std::map<IIO*, Answer> m_answers;
    std::vector<Call> m_calls;
    std::size_t m_unexpectedCalls = 0;
};

}  // namespace doubles

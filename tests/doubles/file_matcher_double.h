#pragma once
// A stand-in for the file exclusion service's matcher, for facade code that
// asks whether an object's path is excluded. Reference counting and logging
// as DoubleObject: "files.MatchExclude(<path>,<task>)". The paths added are
// excluded; scripting "MatchExclude" makes every query fail (the answer is
// still written as excluded, as a faulty service might, so a caller that
// reads it after a failure shows).

#include <set>
#include <string>

#include "ravel/exclude/file_exclusion.h"
#include "tests/doubles/double_object.h"

namespace doubles {

class FileMatcherDouble : public DoubleObject, public exclude::files::IFileMatcher {
public:
    explicit FileMatcherDouble(EventLog& log) : DoubleObject(log, "files") {}

    DOUBLES_OBJECT_OPERATIONS({exclude::files::IFileMatcher::IID,
                               static_cast<exclude::files::IFileMatcher*>(this)})

    vyn::result_t VYN_CALL MatchExclude(const exclude::ExcludeMatchParams& query, vyn::IObject* userContext,
                                        bool* shouldExclude) override {
        const std::u16string path(query.path.data(), query.path.size());
        const std::u16string task(query.task != nullptr ? query.task : u"");
        Log("MatchExclude(" + Narrow(path) + "," + Narrow(task) + ")");
        m_lastUserContext = userContext;
        if (query.verdict != nullptr) {
            ++m_queriesWithVerdict;
        }
        const vyn::result_t answer = Scripted("MatchExclude");
        *shouldExclude = !VYN_SUCCEEDED(answer) || m_excluded.count(path) != 0;
        return answer;
    }

    void Exclude(std::u16string path) { m_excluded.insert(std::move(path)); }
    vyn::IObject* last_user_context() const { return m_lastUserContext; }
    std::size_t queries_with_verdict() const { return m_queriesWithVerdict; }

private:
    static std::string Narrow(const std::u16string& text) {
        std::string narrow;
        for (char16_t c : text) {
            narrow += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return narrow;
    }

    std::set<std::u16string> m_excluded;
    vyn::IObject* m_lastUserContext = nullptr;
    std::size_t m_queriesWithVerdict = 0;
};

}  // namespace doubles

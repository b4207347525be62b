#pragma once
// A fake of the file matcher's rule list: keeps the rules it is given and
// answers the code the test set (vyn::sOk unless set). A failing
// SetExcludeList keeps the rules it had.

#include <cstddef>

#include "antimalware/ravel/excludemanager/src/exclusion_rule.h"
#include "ravel/exclude/file_exclusion.h"
#include "tests/doubles/test_owned_object.h"
#include "vyn/rtl/vector.h"

namespace doubles {

class ExcludeListDouble : public TestOwnedObject<exclude::IExcludeList> {
public:
    vyn::result_t VYN_CALL SetExcludeList(const vyn::vector_t<exclude::detect_item_t>& rules) override {
        ++m_setCalls;
        if (!VYN_SUCCEEDED(m_answer)) {
            return m_answer;
        }
        m_rules = rules;
        return m_answer;
    }
    vyn::result_t VYN_CALL GetExcludeList(vyn::vector_t<exclude::detect_item_t>& rules) override {
        rules = m_rules;
        return vyn::sOk;
    }

    void SetAnswer(vyn::result_t code) { m_answer = code; }
    const vyn::vector_t<exclude::detect_item_t>& rules() const { return m_rules; }
    std::size_t set_calls() const { return m_setCalls; }

private:
    vyn::vector_t<exclude::detect_item_t> m_rules;
    vyn::result_t m_answer = vyn::sOk;
    std::size_t m_setCalls = 0;
};

}  // namespace doubles

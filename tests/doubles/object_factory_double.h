#pragma once
// The object factory double: records every CreateInstance call and answers it
// from a script: a code, and on success the object it was given (one
// reference added for the caller). The test owns the double and the object.

#include <vector>

#include "tests/doubles/test_owned_object.h"
#include "vyn/rtl/object_factory.h"

namespace doubles {

class ObjectFactoryDouble : public TestOwnedObject<vyn::IObjectFactory> {
public:
    struct Call {
        vyn::IServiceLocator* locator;
        vyn::iid_t iid;
        void** out;
    };

    vyn::result_t VYN_CALL CreateInstance(vyn::IServiceLocator* locator, vyn::iid_t iid,
                                          void** out) override {
        m_calls.push_back({locator, iid, out});
        if (VYN_FAILED(m_answer)) {
            *out = nullptr;
            return m_answer;
        }
        if (m_object != nullptr) {
            m_object->AddRef();
        }
        *out = m_object;
        return m_answer;
    }

    // What the next calls answer; by default vyn::sOk and no object.
    void Answer(vyn::result_t code, vyn::IObject* object = nullptr) {
        m_answer = code;
        m_object = object;
    }
    const std::vector<Call>& calls() const { return m_calls; }

private:
    vyn::result_t m_answer = vyn::sOk;
    vyn::IObject* m_object = nullptr;
    std::vector<Call> m_calls;
};

}  // namespace doubles

#pragma once
// The object scanner's interfaces as the AV engine calls them while it
// processes an object. Operations in slot order after the three object
// operations; every answer is a result code for the engine.

#include <cstdint>

#include "vyn/rtl/config.h"
#include "vyn/rtl/object.h"
#include "vyn/rtl/result_code.h"

namespace demo {

struct IIOProcessingEvents : vyn::IObject {
    static constexpr vyn::iid_t IID = 0x8d351321;
    // Asked first: 0 goes on; 0x22200001 skips the object, 0x80000051 stops.
    virtual vyn::result_t VYN_CALL OnObjectCheck(std::uint32_t objectFlags) = 0;
    virtual vyn::result_t VYN_CALL OnNestedObjectOffered(std::uint64_t value) = 0;
    virtual vyn::result_t VYN_CALL OnProcessingStep() = 0;
    virtual vyn::result_t VYN_CALL OnProcessingFailure2() = 0;
    virtual vyn::result_t VYN_CALL OnProcessingFailure3() = 0;
    virtual vyn::result_t VYN_CALL OnProcessingFailure4() = 0;
    virtual vyn::result_t VYN_CALL OnProcessingError(vyn::result_t code) = 0;
    virtual vyn::result_t VYN_CALL OnObjectCured() = 0;
    virtual vyn::result_t VYN_CALL OnCureFailed() = 0;
    virtual vyn::result_t VYN_CALL OnObjectSkippedByEngine() = 0;
};

struct IIOProcessingEvents2 : vyn::IObject {
    static constexpr vyn::iid_t IID = 0x27c73b43;
    virtual vyn::result_t VYN_CALL OnObjectNotice(std::uint32_t first, std::uint32_t second,
                                                  std::uint64_t value) = 0;
    // The next nested context serves objects the engine found inside this one.
    virtual vyn::result_t VYN_CALL OnNestedObjectAnnounced() = 0;
    virtual vyn::result_t VYN_CALL OnIgnoredNotice() = 0;
};

struct IDetectHandler : vyn::IObject {
    static constexpr vyn::iid_t IID = 0x2994635a;
    // Answers 0x22200002 to cure, 0x22200001 or 0x22200005 or 0 to leave the
    // object, 0x80000051 to stop.
    virtual vyn::result_t VYN_CALL OnDetect(vyn::IObject* detect) = 0;
};


// The engine answer codes of a detection and of the object check.
constexpr vyn::result_t kEngineLeaveObject = 0x22200001;
constexpr vyn::result_t kEngineCureObject = 0x22200002;
constexpr vyn::result_t kEngineLeaveExcluded = 0x22200005;

}  // namespace demo

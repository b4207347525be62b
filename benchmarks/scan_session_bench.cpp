// One object's scan through the scan session, with an AV engine double that
// does nothing, the host's doubles recording nothing and information tracing
// refused: the facade's own cost per object, plus what the doubles cost.
// Beside it, the engine double's context alone, for scale.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "antimalware/ravel/portico_boot/source/scan_session_impl.h"
#include "tests/doubles/engine_doubles.h"
#include "tests/doubles/file_matcher_double.h"
#include "tests/doubles/host_doubles.h"
#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/io_object_double.h"
#include "tests/doubles/signature_exclusion_doubles.h"
#include "tests/doubles/sim_firmware.h"
#include "tests/doubles/test_owned_object.h"
#include "vyn/rtl/error_handling/trace.h"
#include "vyn/rtl/objptr.h"

namespace {

struct Session {
    Session() {
        log.StopRecording();
        host.services.allocator.StopRecording();
        host.services.tracer.StopKeepingRequests();
        host.services.tracer.RefuseLevel(vyn::kTraceInfo);
        host.services.locator.Serve<exclude::files::IFileMatcher>(&files);
        host.services.locator.Serve<exclude::IScannedObjectExcluder>(&excluder);
        top.SetPath(u"/efifs/v/EFI/Boot/bootx64.efi");
        top.SetSize(100);
        excluder.NameIo(&top, "bootx64.efi");
        settings.filterMask = 0;
        settings.detectFilterMask = 0;
        settings.actionMask = 0;
        settings.scanOptions.objectType = 0x44;
        session = vyn::objptr_t<IScanSession>(
            new ScanSession(&host.services.locator, nullptr, &engines.avengine.object, &engines.lumen.object, nullptr));
    }

    vyn::result_t ScanOne() {
        return session->Scan(&top, &settings, &userContext, &bag, nullptr, &host.yields);
    }

    doubles::EventLog log;
    vyn::test::SimFirmware firmware;
    doubles::HostDoubles host{log};
    doubles::EngineDoubles engines{log};
    doubles::FileMatcherDouble files{log};
    doubles::ScannedObjectExcluderDouble excluder{log};
    doubles::IoObjectDouble top{log, "bootx64.efi"};
    doubles::IoObjectDouble bag{log, "bag"};
    doubles::TestOwnedObject<vyn::IObject> userContext;
    ScanSettings settings;
    vyn::objptr_t<IScanSession> session;
};

void ScanSessionObject(benchmark::State& state) {
    Session s;
    const vyn::result_t first = s.ScanOne();
    if (first != vyn::sOk) {
        std::fprintf(stderr, "the scan of one object answered %08x\n", static_cast<unsigned>(first));
        for (const auto& record : s.host.services.tracer.records()) {
            std::fprintf(stderr, "  %u %s\n", record.level, record.text.c_str());
        }
        std::abort();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.ScanOne());
    }
}

// What the engine double alone costs for one object: the context it makes
// and hands over, and its release.
void EngineContextAlone(benchmark::State& state) {
    Session s;
    for (auto _ : state) {
        vyn::IObject* context = nullptr;
        s.engines.avengine.object.CreateObject(&s.host.services.locator, nullptr, avengine::IIOContext::IID,
                                               &context);
        benchmark::DoNotOptimize(context);
        if (context != nullptr) {
            context->Release();
        }
    }
}

}  // namespace

BENCHMARK(ScanSessionObject);
BENCHMARK(EngineContextAlone);

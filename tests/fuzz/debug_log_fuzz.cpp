// The debug log's message and target handling over the simulated firmware:
// messages of any bytes and length, hex dumps, buffer sizes from none to
// large, targets given as volume paths (good, bad and overlong), relative
// paths found through marker files, flushes, and pool and file failures in
// between. Besides running clean: the log answers only 0 or -1, and when it
// is reset and the file layer stops, every pool block and file handle is
// back with the firmware.

#include <string>

#include "tests/doubles/file_layer_fixture.h"
#include "tests/fuzz/fuzz_check.h"
#include "uefi_runtime/debug_log.h"
#include "uefi_runtime/exit_handlers.h"

namespace {

using vyn::test::LogTargetPath;
using vyn::test::SimFirmware;

// Text without a "%", which would ask for an argument.
std::string Plain(FuzzedDataProvider& input, std::size_t max) {
    // Embedded zero bytes may stay in the text, so a caller that passes c_str() hands over only
    // the part before the first one. Swapping each "%" in place keeps the length as drawn.
    std::string text = input.ConsumeRandomLengthString(max);
    for (char& ch : text) {
        if (ch == '%') {
            ch = '#';
        }
    }
    return text;
}

// Picks one of five shapes: the existing log file, a fuzzed name on either volume, a name of 200
// to 300 letters, a path under "logs", or free text with no volume in front. Run creates the
// "logs" directory and marker.txt on the second volume alone, so the relative shape and the marker
// belong together.
std::string Path(FuzzedDataProvider& input, EFI_HANDLE first, EFI_HANDLE second) {
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            return LogTargetPath(first, "log.txt");
        case 1:
            return LogTargetPath(input.ConsumeBool() ? first : second, Plain(input, 24));
        case 2:
            return LogTargetPath(first, std::string(input.ConsumeIntegralInRange<std::size_t>(200, 300), 'a'));
        case 3:
            return "logs\\" + Plain(input, 16);
        default:
            return Plain(input, 40);
    }
}

void Run(FuzzedDataProvider& input, SimFirmware& fw) {
    const EFI_HANDLE first = fw.AddVolume();
    const EFI_HANDLE second = fw.AddVolume(u"SECOND");
    // The existing content makes a log set to this path meet a file that is already there and not
    // empty.
    fw.AddFile(first, u"log.txt", "old text\n");
    fw.AddFile(second, u"marker.txt", "");
    fw.AddDirectory(second, u"logs");
    // Each pass draws at least the byte that picks the step, so the loop ends. If the bytes run
    // out inside a step, the remaining draws give their lowest value or an empty string.
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 8)) {
            case 0:
                // The fuzzed text is an argument and not the format, so it may contain "%" without
                // asking for more arguments.
                RT_C(LogPrintf)("%s", input.ConsumeRandomLengthString(600).c_str());
                break;
            case 1:
                // Here the fuzzed text is part of the format. Plain removes its "%" signs, which
                // leaves "%d" as the only conversion, matched by the one int.
                RT_C(LogPrintf)((Plain(input, 40) + " %d").c_str(), input.ConsumeIntegral<int>());
                break;
            case 2: {
                const std::string bytes = input.ConsumeRandomLengthString(80);
                const std::string prefix = Plain(input, 8);
                // The dump gets an explicit size, so zero bytes inside the data count, and an
                // empty string gives a size of 0.
                RT_C(LogHexDump)(input.ConsumeBool() ? prefix.c_str() : nullptr, bytes.data(), bytes.size());
                break;
            }
            case 3: {
                const int flags = input.ConsumeIntegralInRange<int>(0, 3);
                // The path and marker strings have names so that the c_str() pointers stay valid
                // for the whole call.
                const std::string path = Path(input, first, second);
                const std::string marker = input.ConsumeBool() ? "marker.txt" : Plain(input, 12);
                const int set = RT_C(LogSetFile)(flags, input.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr
                                                                                                       : path.c_str(),
                                                 input.ConsumeBool() ? marker.c_str() : nullptr);
                FUZZ_CHECK(set == 0 || set == -1);
                break;
            }
            case 4: {
                // 0x8000 and 0x8001 (32768 and 32769) sit side by side, so a change of behaviour
                // just past 32 KiB is met from both sides.
                static const std::size_t kSizes[] = {0, 1, 16, 100, 4096, 0x8000, 0x8001, 0x20000};
                RT_C(LogSetBufferSize)(input.PickValueInArray(kSizes));
                break;
            }
            case 5: {
                const int flushed = RT_C(LogFlush)();
                FUZZ_CHECK(flushed == 0 || flushed == -1);
                break;
            }
            case 6:
                fw.FailPoolAllocations(input.ConsumeIntegralInRange<std::size_t>(0, 4),
                                       input.ConsumeIntegralInRange<std::size_t>(1, 2));
                break;
            case 7:
                if (input.ConsumeBool()) {
                    fw.FailFileOperation(input.ConsumeBool() ? SimFirmware::FileOp::Write : SimFirmware::FileOp::Open,
                                         EFI_DEVICE_ERROR);
                } else {
                    fw.LimitFileWrites(input.ConsumeIntegralInRange<std::size_t>(0, 64));
                }
                break;
            default: {
                const int lost = RT_C(LogHasLostMessages)();
                FUZZ_CHECK(lost == 0 || lost == -1);
                break;
            }
        }
    }
    // Pool failures asked for in the loop should not reach into the reset and shutdown that the
    // caller does next.
    fw.FailPoolAllocations(0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The firmware is declared outside the block so that it outlives the file layer and can still
    // be asked for leaks afterwards.
    SimFirmware fw;
    {
        vyn::test::RunningFileLayer layer(fw);
        FUZZ_CHECK(layer.Started());
        // The log and the exit handlers outlive a single call, and libFuzzer runs many inputs in
        // one process, so both are emptied before the run to make a result depend on its own input
        // alone.
        rt::ResetDebugLogForTests();
        rt::ClearExitHandlers();
        Run(input, fw);
        // This reset comes while the layer is still running, so that the log can give back its
        // file and buffers through it before the block ends.
        rt::ResetDebugLogForTests();
        rt::ClearExitHandlers();
    }
    const std::string leaks = fw.LeakReport();
    // The report is printed first because the check below shows only the text of its condition,
    // not what leaked.
    if (!leaks.empty()) {
        std::fprintf(stderr, "%s\n", leaks.c_str());
    }
    FUZZ_CHECK(leaks.empty());
    return 0;
}

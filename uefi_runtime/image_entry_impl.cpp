#include "uefi_runtime/image_entry.h"

#include "uefi_runtime/console.h"
#include "uefi_runtime/debug_log.h"
#include "uefi_runtime/dump_records.h"
#include "uefi_runtime/exit_handlers.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/image_seams.h"
#include "uefi_runtime/memory.h"
#include "uefi_runtime/rt_string.h"
#include "uefi_runtime/rt_wchar.h"

namespace rt {

std::int32_t gExitStatus = 0;
// Meaningful only while gExitJumpMarker equals kExitJumpArmed; at other times the frame it
// describes may be gone.
JumpBuffer gExitJumpBuffer = {};
std::uint32_t gExitJumpMarker = 0;
// Set by _Exit and not cleared by finalisation, so a later unload skips the destructors too.
std::uint32_t gQuickExitMarker = 0;
EFI_LOADED_IMAGE_PROTOCOL* gLoadedImage = nullptr;

namespace {

// Signed so that -1 means "destructor list not yet counted".
std::int64_t gDestructorCursor = -1;
// Moves together with gDestructorCursor, which counts the destructors still to run.
const std::intptr_t* gNextDestructor = nullptr;

// Non-zero once a runtime service failed to start.
EFI_STATUS gFailedStartStatus = EFI_SUCCESS;

BusyCheck gUnloadBusyCheck = nullptr;
DebugLogSink gDebugLogSink = &WriteDebugLogLine;

bool gFramesRegistered = false;
bool gFramesDeregistered = false;

// The argument vector while main runs. An exit from main leaves through the
// entry point's jump context, past the frees at the end of the call, so the
// entry point frees what is still held here.
char** gMainArgv = nullptr;
std::uint32_t gMainArgc = 0;

const char kFallbackProgramName[] = "UefiApplication";
const char kArgsOutOfMemory[] = "Args not passed due to out of memory";

// The first word is either the count or -1, which means the entries run up to a null. Both {2, a,
// b} and {-1, a, b, 0} give 2.
std::int64_t CountEntries(const std::intptr_t* list) {
    if (list[0] != -1) {
        return list[0];
    }
    std::int64_t count = 0;
    while (list[1 + count] != 0) {
        ++count;
    }
    return count;
}

void RunConstructorList() {
    const std::intptr_t* list = seams::ConstructorList();
    // Runs from the last entry to the first, the reverse of the destructor loop: {2, a, b} calls
    // b, then a. Index 0 is the count word and is not called.
    for (std::int64_t i = CountEntries(list); i > 0; --i) {
        reinterpret_cast<seams::StaticFunction>(list[i])();
    }
}

void RunFinalization() {
    RunExitHandlers();
    RunPreExitHandlers();
    // Counted on the first pass only. A later pass goes on from the cursor, and finds nothing to
    // do once it has reached 0.
    if (gDestructorCursor == -1) {
        const std::intptr_t* list = seams::DestructorList();
        gDestructorCursor = CountEntries(list);
        gNextDestructor = list + 1;
    }
    while (gDestructorCursor > 0 && gQuickExitMarker != kSkipDestructors) {
        const std::intptr_t destructor = *gNextDestructor;
        // Both cursors move before the call, because a destructor that calls exit does not come
        // back here; another pass would then start at the next one.
        --gDestructorCursor;
        ++gNextDestructor;
        reinterpret_cast<seams::StaticFunction>(destructor)();
    }
}

// Console output of the exit paths: each byte as a one-unit string, a line
// feed as carriage return and line feed, a carriage return dropped.
void OutputBytes(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out, const char* message) {
    for (const char* p = message; *p != '\0'; ++p) {
        if (*p == '\r') {
            continue;
        }
        if (*p == '\n') {
            const CHAR16 lineEnd[] = {u'\r', u'\n', 0};
            out->OutputString(out, lineEnd);
            continue;
        }
        // Going through signed char makes the result the same whether or not plain char is signed.
        // ASCII keeps its value, while a byte such as 0xE9 is sign-extended to 0xFFE9.
        const CHAR16 unit[] = {static_cast<CHAR16>(static_cast<std::int16_t>(static_cast<signed char>(*p))),
                               0};
        out->OutputString(out, unit);
    }
}

int CallMainWithFallback() {
    // main takes writable strings, so it gets a local copy of the constant, terminator included.
    char name[sizeof(kFallbackProgramName)];
    for (std::size_t i = 0; i < sizeof(name); ++i) {
        name[i] = kFallbackProgramName[i];
    }
    char* argv[] = {name, nullptr};
    return seams::CallMain(1, argv);
}

void WriteDebugLog(const char* message) {
    if (gDebugLogSink != nullptr) {
        gDebugLogSink(message);
    }
}

// Each unit on its own, surrogates unpaired: what the firmware's shell hands in
// is taken unit by unit, as wcrtomb writes it.
void Utf16UnitsToUtf8(const CHAR16* from, char* to) {
    for (; *from != 0; ++from) {
        to += RT_C(wcrtomb)(to, *from, nullptr);
    }
    *to = '\0';
}

void DeregisterExceptionFrames() {
    if (!gFramesDeregistered) {
        gFramesDeregistered = true;
        seams::DeregisterFrames();
    }
}

// Every copied argument, then the vector itself; nothing while none is held.
void FreeMainArguments() {
    char** argv = gMainArgv;
    if (argv == nullptr) {
        return;
    }
    gMainArgv = nullptr;
    for (std::uint32_t i = 0; i <= gMainArgc; ++i) {
        if (argv[i] != nullptr) {
            RT_C(free)(argv[i]);
        }
    }
    RT_C(free)(argv);
}

// Under the entry point the work runs in the entry's jump context and answers
// 0; otherwise it gets a context of its own, so that an exit inside it ends
// the work and answers the exit status.
int RunUnderExitContext(void (*work)()) {
    // Not changed after setjmp, so its value is still defined when longjmp returns here.
    const std::uint32_t remembered = gExitJumpMarker;
    if (remembered == kExitJumpArmed) {
        work();
        return 0;
    }
    gExitJumpMarker = kExitJumpArmed;
    if (RT_C(setjmp)(&gExitJumpBuffer) == 0) {
        work();
    }
    gExitJumpMarker = remembered;
    // With no exit inside the work, this is the status that was stored before.
    return gExitStatus;
}

}  // namespace

int RunStaticConstructors() {
    return RunUnderExitContext(&RunConstructorList);
}

int FinalizeRuntime(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    gSystemTable = systemTable;
    gImageHandle = imageHandle;
    return RunUnderExitContext(&RunFinalization);
}

int RunMainWithShellArgs(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    void* interface = nullptr;
    if (systemTable->BootServices->HandleProtocol(imageHandle, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID,
                                                  &interface) != EFI_SUCCESS ||
        interface == nullptr) {
        return CallMainWithFallback();
    }
    const auto* parameters = static_cast<const EFI_SHELL_PARAMETERS_PROTOCOL*>(interface);
    const std::uint32_t argc = static_cast<std::uint32_t>(parameters->Argc);
    char** argv = static_cast<char**>(RT_C(calloc)(std::size_t{argc} + 1, sizeof(char*)));
    if (argv == nullptr) {
        WriteDebugLog(kArgsOutOfMemory);
        return CallMainWithFallback();
    }
    gMainArgv = argv;
    gMainArgc = argc;
    int result = 0;
    bool copied = true;
    for (std::uint32_t i = 0; i < argc; ++i) {
        const CHAR16* argument = parameters->Argv[i];
        const std::size_t units = RT_C(wcslen)(argument);
        argv[i] = static_cast<char*>(RT_C(malloc)(units == 0 ? 1 : 4 * units + 1));
        if (argv[i] == nullptr) {
            WriteDebugLog(kArgsOutOfMemory);
            result = CallMainWithFallback();
            copied = false;
            break;
        }
        Utf16UnitsToUtf8(argument, argv[i]);
    }
    if (copied) {
        result = seams::CallMain(static_cast<int>(argc), argv);
    }
    FreeMainArguments();
    return result;
}

void ExitOnFailedStart(EFI_STATUS status) {
    // The entry point recognises a failed start by this value not being EFI_SUCCESS, so a status
    // that is no error is replaced by one. The exit status cannot serve: it keeps only the low 32
    // bits, and EFI_OUT_OF_RESOURCES, 0x8000000000000009, would arrive as a harmless-looking 9.
    gFailedStartStatus = EfiIsError(status) ? status : EFI_LOAD_ERROR;
    RT_C(exit)(static_cast<int>(static_cast<std::uint32_t>(status)));
}

void SetUnloadBusyCheck(BusyCheck check) {
    gUnloadBusyCheck = check;
}

void SetDebugLogSink(DebugLogSink sink) {
    gDebugLogSink = sink;
}

void FatalPrint(const char* message) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = ConsoleOutput();
    if (message == nullptr || out == nullptr) {
        return;
    }
    out->SetAttribute(out, EFI_WHITE | EFI_BACKGROUND_BLACK);
    OutputBytes(out, message);
}

void FatalStop(const char* message) {
    FatalPrint(message);
    seams::Halt();
}

void RegisterExceptionFrames() {
    if (gFramesRegistered) {
        return;
    }
    gFramesRegistered = true;
    seams::RegisterFrames();
    RegisterExitHandler(&DeregisterExceptionFrames);
}

#if !defined(VYN_IMAGE_BUILD)
void ResetImageStateForTests() {
    gExitStatus = 0;
    gExitJumpBuffer = {};
    gExitJumpMarker = 0;
    gQuickExitMarker = 0;
    gLoadedImage = nullptr;
    gDestructorCursor = -1;
    gNextDestructor = nullptr;
    gFailedStartStatus = EFI_SUCCESS;
    gUnloadBusyCheck = nullptr;
    gDebugLogSink = &WriteDebugLogLine;
    gFramesRegistered = false;
    gFramesDeregistered = false;
    gMainArgv = nullptr;
    gMainArgc = 0;
    gImageHandle = nullptr;
    gSystemTable = nullptr;
    gThreadDumpRecord.end = 0;
    ClearExitHandlers();
    ClearPreExitHandlers();
}
#endif

}  // namespace rt

using namespace rt;

extern "C" EFI_STATUS EFIAPI RT_C(_ModuleEntryPoint)(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable) {
    // Before anything reads a pointer from the image's data.
    seams::ApplySelfRelocations();

    gSystemTable = systemTable;
    gImageHandle = imageHandle;
    if (systemTable == nullptr || systemTable->BootServices == nullptr ||
        systemTable->BootServices->HandleProtocol == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    void* loadedImage = nullptr;
    const EFI_STATUS opened =
        systemTable->BootServices->HandleProtocol(imageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &loadedImage);
    if (opened != EFI_SUCCESS) {
        return opened;
    }
    gLoadedImage = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(loadedImage);

    // volatile: its address marks the stack base and it must live in memory.
    volatile int stackMark = 0;
    const int jumped = RT_C(setjmp)(&gExitJumpBuffer);
    gExitJumpMarker = kExitJumpArmed;
    InitDumpRecords();
    if (jumped == 0) {
        MarkThreadStackBase(const_cast<int*>(&stackMark));
        RunStaticConstructors();
        gExitStatus = RunMainWithShellArgs(imageHandle, systemTable);
    }
    FreeMainArguments();
    const bool failedStart = gFailedStartStatus != EFI_SUCCESS;
    if (gExitStatus < 0 || failedStart) {
        FinalizeRuntime(imageHandle, systemTable);
    } else {
        gLoadedImage->Unload = &RT_C(ImageUnload);
    }
    ClearThreadStackBase(const_cast<int*>(&stackMark));
    gExitJumpMarker = 0;
    if (failedStart) {
        return gFailedStartStatus;
    }
    return static_cast<EFI_STATUS>(static_cast<std::int64_t>(gExitStatus));
}

extern "C" EFI_STATUS EFIAPI RT_C(ImageUnload)(EFI_HANDLE imageHandle) {
    // The host's objects still point into the image: unloading now would
    // leave them calling freed code.
    if (gUnloadBusyCheck != nullptr && gUnloadBusyCheck() != 0) {
        // Refused before anything is torn down, so the unload can be tried again later.
        return EFI_ACCESS_DENIED;
    }
    volatile int stackMark = 0;
    MarkThreadStackBase(const_cast<int*>(&stackMark));
    // The entry point disarmed the marker on leaving, so finalisation sets up a jump context of
    // its own here.
    FinalizeRuntime(imageHandle, gSystemTable);
    ClearThreadStackBase(const_cast<int*>(&stackMark));
    return EFI_SUCCESS;
}

// Runs no handlers itself: it stores the status and jumps, and the code that armed the context
// decides what follows. With no armed context there is no frame to return to, so it prints a
// message and halts.
extern "C" void RT_C(exit)(int status) {
    gExitStatus = status;
    if (gExitJumpMarker == kExitJumpArmed) {
        RT_C(longjmp)(&gExitJumpBuffer, 1);
    }
    FatalStop("Cannot perform longjmp() in exit()");
}

extern "C" void RT_C(_Exit)(int status) {
    // Only the exit handlers are dropped; pre-exit handlers stay registered for finalisation.
    ClearExitHandlers();
    gQuickExitMarker = kSkipDestructors;
    RT_C(exit)(status);
}

extern "C" void RT_C(abort)() {
    WriteConsoleString("\nAborted\n");
    RT_C(_Exit)(1);
}

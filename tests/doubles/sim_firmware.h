#pragma once
// A simulated firmware for host tests: a system table whose boot services,
// runtime services, console and loaded-image protocol are test code. It keeps
// every pool block and event it hands out, so a test can see what the runtime
// left behind, and lets a test make any of these services fail.
//
// One simulation is current at a time (the firmware's functions carry no
// context); constructing one makes it current and points the runtime's
// boot- and runtime-services pointers at it, as the runtime's services do when
// they start in the image.
//
// Later parts of the runtime add volumes by installing their protocol objects
// on new handles (AddHandle, InstallProtocol); LocateHandleBuffer and
// HandleProtocol find them like the firmware's own.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "uefi_runtime/uefi/uefi.h"

namespace vyn::test {

class SimFirmware {
public:
    SimFirmware();
    ~SimFirmware();
    SimFirmware(const SimFirmware&) = delete;
    SimFirmware& operator=(const SimFirmware&) = delete;

    static SimFirmware& Current();

    EFI_SYSTEM_TABLE* SystemTable() { return &m_systemTable; }
    EFI_BOOT_SERVICES* BootServices() { return &m_bootServices; }
    EFI_RUNTIME_SERVICES* RuntimeServices() { return &m_runtimeServices; }
    EFI_HANDLE ImageHandle() const { return m_imageHandle; }
    EFI_LOADED_IMAGE_PROTOCOL& LoadedImage() { return m_loadedImage; }

    // --- Handles and protocols -------------------------------------------------
    EFI_HANDLE AddHandle();
    void InstallProtocol(EFI_HANDLE handle, const EFI_GUID& guid, void* interface);
    void UninstallProtocol(EFI_HANDLE handle, const EFI_GUID& guid);
    // HandleProtocol for this protocol answers the status instead (any handle).
    void FailHandleProtocol(const EFI_GUID& guid, EFI_STATUS status);
    void FailLocateHandleBuffer(EFI_STATUS status) { m_locateFailure = status; }
    // Installs a shell-parameters protocol with these arguments on the image handle.
    void SetShellArguments(const std::vector<std::u16string>& arguments);

    // --- Pool memory ------------------------------------------------------------
    // The next `count` AllocatePool calls answer EFI_OUT_OF_RESOURCES after
    // `skip` successful ones.
    void FailPoolAllocations(std::size_t skip, std::size_t count = 1);
    std::size_t LivePoolBlocks() const;
    std::size_t PoolAllocations() const { return m_poolAllocations; }
    std::size_t PoolFrees() const { return m_poolFrees; }
    // FreePool calls with a pointer that is not a live pool block (unknown or
    // already freed). The block itself is not touched.
    std::size_t BadPoolFrees() const { return m_badPoolFrees; }
    std::size_t PoolBlockSize(const void* block) const;
    EFI_MEMORY_TYPE LastPoolType() const { return m_lastPoolType; }

    // --- Events, timers and the clock --------------------------------------------
    // Moves the clock on by `ticks` units of 100 ns and signals the timers that
    // fall due.
    void AdvanceClock(std::uint64_t ticks);
    std::uint64_t Clock() const { return m_clock; }
    std::size_t LiveEvents() const { return m_events.size(); }
    std::size_t EventsCreated() const { return m_eventsCreated; }
    void FailCreateEvent(EFI_STATUS status) { m_createEventFailure = status; }
    // SetTimer answers the status instead (EFI_SUCCESS ends it).
    void FailSetTimer(EFI_STATUS status) { m_setTimerFailure = status; }
    // The type and notification level the last CreateEvent call asked for.
    std::uint32_t LastEventType() const { return m_lastEventType; }
    EFI_TPL LastEventTpl() const { return m_lastEventTpl; }

    // --- Runtime services ---------------------------------------------------------
    void SetTime(const EFI_TIME& time) { m_time = time; }
    void FailGetTime(EFI_STATUS status) { m_getTimeFailure = status; }

    // --- Console --------------------------------------------------------------------
    struct ConsoleWrite {
        UINTN attribute;
        std::u16string text;
    };
    // Every OutputString with the attribute in force at the time.
    const std::vector<ConsoleWrite>& ConsoleWrites() const { return m_consoleWrites; }
    std::u16string ConsoleText() const;
    // Console text narrowed to ASCII, for readable assertions.
    std::string ConsoleAscii() const;
    std::vector<UINTN> ConsoleAttributes() const { return m_attributes; }
    void RemoveConsole() { m_systemTable.ConOut = nullptr; }

    // --- Accounting --------------------------------------------------------------------
    // Empty when every pool block and event has been returned and nothing was
    // freed twice; otherwise a description for the test's failure message.
    std::string LeakReport() const;

private:
    struct Event {
        std::uint32_t type;
        EFI_EVENT_NOTIFY notify;
        void* context;
        bool signaled;
        EFI_TIMER_DELAY timerType;
        std::uint64_t period;
        std::uint64_t deadline;
    };
    struct Handle {
        std::vector<std::pair<EFI_GUID, void*>> protocols;
    };

    static EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer);
    static EFI_STATUS EFIAPI FreePool(void* buffer);
    static EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, const EFI_GUID* guid, void** interface);
    static EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid, void* key,
                                                UINTN* count, EFI_HANDLE** buffer);
    static EFI_STATUS EFIAPI CreateEvent(std::uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify,
                                         void* context, EFI_EVENT* event);
    static EFI_STATUS EFIAPI SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, std::uint64_t trigger);
    static EFI_STATUS EFIAPI SignalEvent(EFI_EVENT event);
    static EFI_STATUS EFIAPI CheckEvent(EFI_EVENT event);
    static EFI_STATUS EFIAPI CloseEvent(EFI_EVENT event);
    static EFI_STATUS EFIAPI GetTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities);
    static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text);
    static EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute);

    Event* FindEvent(EFI_EVENT event);
    void Signal(EFI_EVENT id, Event& event);

    EFI_SYSTEM_TABLE m_systemTable{};
    EFI_BOOT_SERVICES m_bootServices{};
    EFI_RUNTIME_SERVICES m_runtimeServices{};
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL m_conOut{};
    SIMPLE_TEXT_OUTPUT_MODE m_conOutMode{};
    EFI_LOADED_IMAGE_PROTOCOL m_loadedImage{};
    EFI_SHELL_PARAMETERS_PROTOCOL m_shellParameters{};
    std::vector<std::u16string> m_shellArguments;
    std::vector<CHAR16*> m_shellArgv;

    EFI_HANDLE m_imageHandle = nullptr;
    std::map<EFI_HANDLE, Handle> m_handles;
    std::vector<std::unique_ptr<char>> m_handleTokens;
    std::vector<std::pair<EFI_GUID, EFI_STATUS>> m_handleProtocolFailures;
    EFI_STATUS m_locateFailure = EFI_SUCCESS;

    std::map<void*, std::size_t> m_poolBlocks;
    // Freed blocks stay allocated until the simulation ends, so a fault that
    // reads a freed block reads defined memory and a double free is counted.
    std::set<void*> m_freedBlocks;
    std::size_t m_poolAllocations = 0;
    std::size_t m_poolFrees = 0;
    std::size_t m_badPoolFrees = 0;
    std::size_t m_poolSkip = 0;
    std::size_t m_poolFailCount = 0;
    EFI_MEMORY_TYPE m_lastPoolType = EfiReservedMemoryType;

    std::map<EFI_EVENT, Event> m_events;
    std::vector<std::unique_ptr<char>> m_eventTokens;
    std::size_t m_eventsCreated = 0;
    std::uint64_t m_clock = 0;
    EFI_STATUS m_createEventFailure = EFI_SUCCESS;
    EFI_STATUS m_setTimerFailure = EFI_SUCCESS;
    std::uint32_t m_lastEventType = 0;
    EFI_TPL m_lastEventTpl = 0;

    EFI_TIME m_time{};
    EFI_STATUS m_getTimeFailure = EFI_SUCCESS;

    std::vector<ConsoleWrite> m_consoleWrites;
    std::vector<UINTN> m_attributes;
    UINTN m_attribute = EFI_LIGHTGRAY;

    EFI_BOOT_SERVICES* m_savedBootServices = nullptr;
    EFI_RUNTIME_SERVICES* m_savedRuntimeServices = nullptr;
    SimFirmware* m_previous = nullptr;
};

}  // namespace vyn::test

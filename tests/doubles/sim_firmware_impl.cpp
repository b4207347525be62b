#include "tests/doubles/sim_firmware.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "uefi_runtime/firmware_globals.h"

namespace vyn::test {

namespace {

SimFirmware* gCurrent = nullptr;

// Pool memory of the firmware is only 8-byte aligned; the simulation hands out
// blocks at an odd multiple of 8 so that code relying on more shows it.
constexpr std::size_t kPoolMisalignment = 8;

}  // namespace

SimFirmware::SimFirmware() {
    m_previous = gCurrent;
    gCurrent = this;

    m_bootServices.Hdr.Signature = 0x56524553544f4f42ull;  // "BOOTSERV"
    m_bootServices.Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
    m_bootServices.AllocatePool = &SimFirmware::AllocatePool;
    m_bootServices.FreePool = &SimFirmware::FreePool;
    m_bootServices.HandleProtocol = &SimFirmware::HandleProtocol;
    m_bootServices.LocateHandleBuffer = &SimFirmware::LocateHandleBuffer;
    m_bootServices.CreateEvent = &SimFirmware::CreateEvent;
    m_bootServices.SetTimer = &SimFirmware::SetTimer;
    m_bootServices.SignalEvent = &SimFirmware::SignalEvent;
    m_bootServices.CheckEvent = &SimFirmware::CheckEvent;
    m_bootServices.CloseEvent = &SimFirmware::CloseEvent;

    m_runtimeServices.Hdr.Signature = 0x56524553544e5552ull;  // "RUNTSERV"
    m_runtimeServices.Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
    m_runtimeServices.GetTime = &SimFirmware::GetTime;

    m_conOut.OutputString = &SimFirmware::OutputString;
    m_conOut.SetAttribute = &SimFirmware::SetAttribute;
    m_conOut.Mode = &m_conOutMode;
    m_conOutMode.Attribute = static_cast<std::int32_t>(m_attribute);

    m_systemTable.Hdr.Signature = 0x5453595320494249ull;  // "IBI SYST"
    m_systemTable.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
    m_systemTable.BootServices = &m_bootServices;
    m_systemTable.RuntimeServices = &m_runtimeServices;
    m_systemTable.ConOut = &m_conOut;
    m_systemTable.StdErr = &m_conOut;

    m_time = EFI_TIME{2024, 5, 17, 13, 45, 30, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};

    m_imageHandle = AddHandle();
    m_loadedImage.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    m_loadedImage.SystemTable = &m_systemTable;
    m_loadedImage.ImageCodeType = EfiLoaderCode;
    m_loadedImage.ImageDataType = EfiLoaderData;
    InstallProtocol(m_imageHandle, EFI_LOADED_IMAGE_PROTOCOL_GUID, &m_loadedImage);

    m_savedBootServices = rt::gBootServices;
    m_savedRuntimeServices = rt::gRuntimeServices;
    rt::gBootServices = &m_bootServices;
    rt::gRuntimeServices = &m_runtimeServices;
}

SimFirmware::~SimFirmware() {
    rt::gBootServices = m_savedBootServices;
    rt::gRuntimeServices = m_savedRuntimeServices;
    for (auto& block : m_poolBlocks) {
        std::free(static_cast<char*>(block.first) - kPoolMisalignment);
    }
    for (void* block : m_freedBlocks) {
        std::free(static_cast<char*>(block) - kPoolMisalignment);
    }
    gCurrent = m_previous;
}

SimFirmware& SimFirmware::Current() {
    if (gCurrent == nullptr) {
        throw std::logic_error("no simulated firmware is current");
    }
    return *gCurrent;
}

// --- Handles and protocols ------------------------------------------------------

EFI_HANDLE SimFirmware::AddHandle() {
    m_handleTokens.emplace_back(new char{});
    EFI_HANDLE handle = m_handleTokens.back().get();
    m_handles[handle];
    return handle;
}

void SimFirmware::InstallProtocol(EFI_HANDLE handle, const EFI_GUID& guid, void* interface) {
    auto& protocols = m_handles.at(handle).protocols;
    for (auto& entry : protocols) {
        if (SameGuid(entry.first, guid)) {
            entry.second = interface;
            return;
        }
    }
    protocols.emplace_back(guid, interface);
}

void SimFirmware::UninstallProtocol(EFI_HANDLE handle, const EFI_GUID& guid) {
    auto& protocols = m_handles.at(handle).protocols;
    for (auto it = protocols.begin(); it != protocols.end(); ++it) {
        if (SameGuid(it->first, guid)) {
            protocols.erase(it);
            return;
        }
    }
}

void SimFirmware::FailHandleProtocol(const EFI_GUID& guid, EFI_STATUS status) {
    m_handleProtocolFailures.emplace_back(guid, status);
}

void SimFirmware::SetShellArguments(const std::vector<std::u16string>& arguments) {
    m_shellArguments = arguments;
    m_shellArgv.clear();
    for (auto& argument : m_shellArguments) {
        m_shellArgv.push_back(&argument[0]);
    }
    m_shellArgv.push_back(nullptr);
    m_shellParameters.Argv = m_shellArgv.data();
    m_shellParameters.Argc = m_shellArguments.size();
    InstallProtocol(m_imageHandle, EFI_SHELL_PARAMETERS_PROTOCOL_GUID, &m_shellParameters);
}

EFI_STATUS EFIAPI SimFirmware::HandleProtocol(EFI_HANDLE handle, const EFI_GUID* guid, void** interface) {
    SimFirmware& self = Current();
    if (guid == nullptr || interface == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    for (const auto& failure : self.m_handleProtocolFailures) {
        if (SameGuid(failure.first, *guid)) {
            return failure.second;
        }
    }
    auto found = self.m_handles.find(handle);
    if (found == self.m_handles.end()) {
        return EFI_INVALID_PARAMETER;
    }
    for (const auto& entry : found->second.protocols) {
        if (SameGuid(entry.first, *guid)) {
            *interface = entry.second;
            return EFI_SUCCESS;
        }
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SimFirmware::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid, void*,
                                                  UINTN* count, EFI_HANDLE** buffer) {
    SimFirmware& self = Current();
    if (count == nullptr || buffer == nullptr || (type == ByProtocol && guid == nullptr) ||
        type == ByRegisterNotify) {
        return EFI_INVALID_PARAMETER;
    }
    if (self.m_locateFailure != EFI_SUCCESS) {
        return self.m_locateFailure;
    }
    std::vector<EFI_HANDLE> found;
    for (const auto& handle : self.m_handles) {
        for (const auto& entry : handle.second.protocols) {
            if (type == AllHandles || SameGuid(entry.first, *guid)) {
                found.push_back(handle.first);
                break;
            }
        }
    }
    if (found.empty()) {
        return EFI_NOT_FOUND;
    }
    void* memory = nullptr;
    const EFI_STATUS status = AllocatePool(EfiBootServicesData, found.size() * sizeof(EFI_HANDLE), &memory);
    if (status != EFI_SUCCESS) {
        return status;
    }
    std::memcpy(memory, found.data(), found.size() * sizeof(EFI_HANDLE));
    *count = found.size();
    *buffer = static_cast<EFI_HANDLE*>(memory);
    return EFI_SUCCESS;
}

// --- Pool memory -------------------------------------------------------------------

void SimFirmware::FailPoolAllocations(std::size_t skip, std::size_t count) {
    m_poolSkip = skip;
    m_poolFailCount = count;
}

std::size_t SimFirmware::LivePoolBlocks() const {
    return m_poolBlocks.size();
}

std::size_t SimFirmware::PoolBlockSize(const void* block) const {
    auto found = m_poolBlocks.find(const_cast<void*>(block));
    return found == m_poolBlocks.end() ? 0 : found->second;
}

EFI_STATUS EFIAPI SimFirmware::AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
    SimFirmware& self = Current();
    if (buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (self.m_poolFailCount > 0) {
        if (self.m_poolSkip > 0) {
            --self.m_poolSkip;
        } else {
            --self.m_poolFailCount;
            return EFI_OUT_OF_RESOURCES;
        }
    }
    char* raw = static_cast<char*>(std::malloc(size + kPoolMisalignment));
    if (raw == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    void* block = raw + kPoolMisalignment;
    // Fresh pool memory is not zeroed by the firmware; make reliance on it visible.
    std::memset(block, 0xA5, size);
    self.m_poolBlocks[block] = size;
    ++self.m_poolAllocations;
    self.m_lastPoolType = type;
    *buffer = block;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::FreePool(void* buffer) {
    SimFirmware& self = Current();
    auto found = self.m_poolBlocks.find(buffer);
    if (found == self.m_poolBlocks.end()) {
        ++self.m_badPoolFrees;
        return EFI_INVALID_PARAMETER;
    }
    // Like the firmware, freeing leaves the contents as they were.
    self.m_poolBlocks.erase(found);
    self.m_freedBlocks.insert(buffer);
    ++self.m_poolFrees;
    return EFI_SUCCESS;
}

// --- Events and timers ------------------------------------------------------------------

SimFirmware::Event* SimFirmware::FindEvent(EFI_EVENT event) {
    auto found = m_events.find(event);
    return found == m_events.end() ? nullptr : &found->second;
}

void SimFirmware::Signal(EFI_EVENT id, Event& event) {
    if ((event.type & EVT_NOTIFY_SIGNAL) != 0) {
        if (event.notify != nullptr) {
            event.notify(id, event.context);
        }
        return;
    }
    event.signaled = true;
}

void SimFirmware::AdvanceClock(std::uint64_t ticks) {
    m_clock += ticks;
    std::vector<EFI_EVENT> due;
    for (auto& entry : m_events) {
        Event& event = entry.second;
        if (event.timerType != TimerCancel && event.deadline <= m_clock) {
            due.push_back(entry.first);
            if (event.timerType == TimerPeriodic && event.period > 0) {
                while (event.deadline <= m_clock) {
                    event.deadline += event.period;
                }
            } else {
                event.timerType = TimerCancel;
            }
        }
    }
    for (EFI_EVENT id : due) {
        if (Event* event = FindEvent(id)) {
            Signal(id, *event);
        }
    }
}

EFI_STATUS EFIAPI SimFirmware::CreateEvent(std::uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify,
                                           void* context, EFI_EVENT* event) {
    SimFirmware& self = Current();
    self.m_lastEventType = type;
    self.m_lastEventTpl = tpl;
    if (event == nullptr || (tpl != TPL_APPLICATION && tpl != TPL_CALLBACK && tpl != TPL_NOTIFY)) {
        return EFI_INVALID_PARAMETER;
    }
    if ((type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0 && notify == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (self.m_createEventFailure != EFI_SUCCESS) {
        return self.m_createEventFailure;
    }
    self.m_eventTokens.emplace_back(new char{});
    EFI_EVENT id = self.m_eventTokens.back().get();
    self.m_events[id] = Event{type, notify, context, false, TimerCancel, 0, 0};
    ++self.m_eventsCreated;
    *event = id;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::SetTimer(EFI_EVENT id, EFI_TIMER_DELAY type, std::uint64_t trigger) {
    SimFirmware& self = Current();
    Event* event = self.FindEvent(id);
    if (event == nullptr || (event->type & EVT_TIMER) == 0 || type > TimerRelative) {
        return EFI_INVALID_PARAMETER;
    }
    if (self.m_setTimerFailure != EFI_SUCCESS) {
        return self.m_setTimerFailure;
    }
    event->timerType = type;
    event->period = type == TimerPeriodic ? trigger : 0;
    event->deadline = self.m_clock + trigger;
    // A trigger of 0 falls due at the next tick.
    if (type != TimerCancel && trigger == 0) {
        event->deadline = self.m_clock + 1;
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::SignalEvent(EFI_EVENT id) {
    SimFirmware& self = Current();
    Event* event = self.FindEvent(id);
    if (event == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    self.Signal(id, *event);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::CheckEvent(EFI_EVENT id) {
    SimFirmware& self = Current();
    Event* event = self.FindEvent(id);
    if (event == nullptr || (event->type & EVT_NOTIFY_SIGNAL) != 0) {
        return EFI_INVALID_PARAMETER;
    }
    if (event->signaled) {
        event->signaled = false;
        return EFI_SUCCESS;
    }
    return EFI_NOT_READY;
}

EFI_STATUS EFIAPI SimFirmware::CloseEvent(EFI_EVENT id) {
    SimFirmware& self = Current();
    if (self.m_events.erase(id) == 0) {
        return EFI_INVALID_PARAMETER;
    }
    return EFI_SUCCESS;
}

// --- Runtime services ----------------------------------------------------------------------

EFI_STATUS EFIAPI SimFirmware::GetTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities) {
    SimFirmware& self = Current();
    if (time == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (self.m_getTimeFailure != EFI_SUCCESS) {
        return self.m_getTimeFailure;
    }
    *time = self.m_time;
    if (capabilities != nullptr) {
        *capabilities = EFI_TIME_CAPABILITIES{1, 50000000, 0};
    }
    return EFI_SUCCESS;
}

// --- Console ------------------------------------------------------------------------------------

EFI_STATUS EFIAPI SimFirmware::OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* text) {
    SimFirmware& self = Current();
    if (text == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    self.m_consoleWrites.push_back(ConsoleWrite{self.m_attribute, std::u16string(text)});
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN attribute) {
    SimFirmware& self = Current();
    self.m_attribute = attribute;
    self.m_conOutMode.Attribute = static_cast<std::int32_t>(attribute);
    self.m_attributes.push_back(attribute);
    return EFI_SUCCESS;
}

std::u16string SimFirmware::ConsoleText() const {
    std::u16string text;
    for (const auto& write : m_consoleWrites) {
        text += write.text;
    }
    return text;
}

std::string SimFirmware::ConsoleAscii() const {
    std::string text;
    for (char16_t unit : ConsoleText()) {
        text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return text;
}

// --- Accounting ------------------------------------------------------------------------------------

std::string SimFirmware::LeakReport() const {
    std::string report;
    if (!m_poolBlocks.empty()) {
        report += std::to_string(m_poolBlocks.size()) + " pool block(s) not freed;";
    }
    if (!m_events.empty()) {
        report += " " + std::to_string(m_events.size()) + " event(s) not closed;";
    }
    if (m_badPoolFrees != 0) {
        report += " " + std::to_string(m_badPoolFrees) + " FreePool call(s) of a block that is not live;";
    }
    return report;
}

}  // namespace vyn::test

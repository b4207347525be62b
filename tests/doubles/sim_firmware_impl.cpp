/*
 * Answers the firmware calls of a host test from in-memory tables: pool blocks, events driven by a
 * manual clock, handles with their protocols, console output, and a directory tree behind file
 * handles. The service functions are static and carry no context, so each finds its state through
 * the current simulation, which the constructor sets and the destructor hands back; nested
 * simulations therefore have to end in reverse order. A file call goes from OpenVolume or
 * FileOpen, which register a handle, through Enter, which checks that it is still open, then past
 * the injected faults to the tree. Blocks, handles and nodes that were given back stay allocated
 * until the end, so stale use is recognised by address and reported by LeakReport.
 */
#include "tests/doubles/sim_firmware.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "uefi_runtime/firmware_globals.h"

namespace vyn::test {

namespace {

// Top of a stack of simulations linked through m_previous; null while no simulation exists, which
// Current turns into an exception.
SimFirmware* gCurrent = nullptr;

// Pool memory of the firmware is only 8-byte aligned; the simulation hands out
// blocks at an odd multiple of 8 so that code relying on more shows it.
constexpr std::size_t kPoolMisalignment = 8;

}  // namespace

// --- Volumes and files: the tree ----------------------------------------------------

struct SimFirmware::FileNode {
    // Kept in the case it was created with; lookups fold ASCII case on the fly. Empty for a
    // volume's root.
    std::u16string name;
    bool directory = false;
    // The bytes of a file; a directory leaves it empty, so DescribeNode reports size 0 for it.
    std::string data;
    std::uint64_t attributes = 0;
    EFI_TIME time{};  // creation
    EFI_TIME accessTime{};
    EFI_TIME modificationTime{};
    // Null for a root, which is how FileOpen stops ".." from leaving the volume and how FileDelete
    // refuses to remove the root.
    FileNode* parent = nullptr;
    // Owned here, in the order in which directory reads list them. Nodes sit behind unique_ptr so
    // that parent pointers and open handles stay valid when the vector grows or loses a sibling.
    std::vector<std::unique_ptr<FileNode>> children;
};

struct SimFirmware::Volume {
    // First, so that the protocol pointer leads back to the volume.
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol{};
    EFI_HANDLE handle = nullptr;
    std::u16string label;
    // Tested at every changing call and not only when a handle is opened, so a test can switch it
    // while files are open.
    bool readOnly = false;
    std::unique_ptr<FileNode> root;
};

struct SimFirmware::OpenFile {
    // First, so that the protocol pointer leads back to the handle.
    EFI_FILE_PROTOCOL protocol{};
    // Not owned; volumes live until the simulation ends, so the pointer outlasts the handle.
    Volume* volume = nullptr;
    FileNode* node = nullptr;
    // For a file a byte offset, which may lie past the end of the data; for a directory the index
    // of the next child that FileRead will describe.
    std::uint64_t position = 0;
    // The mode granted at opening, without the create bit. FileWrite, FileDelete and FileSetInfo
    // look for the write bit here.
    std::uint64_t mode = 0;
    // Cleared by FileClose and FileDelete while the record stays in m_files, so that Enter can
    // tell a closed handle from an unknown one.
    bool open = true;
};

namespace {

// Only a to z change: u'e' becomes u'E', while digits, punctuation and units outside ASCII come
// back as they are.
char16_t Fold(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

bool SameFileName(const std::u16string& a, const std::u16string& b) {
    // Equal lengths are needed before the loop, which indexes both strings with one counter.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Separators at either end or in a row add no empty parts: "\EFI//Boot\" gives "EFI" and "Boot",
// and "\" alone gives an empty list, which callers take as the starting directory. Parts "." and
// ".." are passed through; only FileOpen gives them a meaning.
std::vector<std::u16string> SplitPath(const std::u16string& path) {
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t unit : path) {
        if (unit == u'/' || unit == u'\\') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += unit;
        }
    }
    // The last component has no separator after it, so it is still pending when the loop ends.
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

// The tables are wired up before the image handle is made, and the runtime's pointers are switched
// last, once all that they lead to is in place. Only the services assigned here are simulated.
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
    // Starts from the same value as m_attribute, so the mode record and the attribute stored with
    // each console write agree before the first SetAttribute.
    m_conOutMode.Attribute = static_cast<std::int32_t>(m_attribute);

    m_systemTable.Hdr.Signature = 0x5453595320494249ull;  // "IBI SYST"
    m_systemTable.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
    m_systemTable.BootServices = &m_bootServices;
    m_systemTable.RuntimeServices = &m_runtimeServices;
    m_systemTable.ConOut = &m_conOut;
    // Error output shares the console object, so both streams land in one record in the order they
    // were written.
    m_systemTable.StdErr = &m_conOut;

    // A fixed start time keeps results repeatable. AddVolume, AddDirectory, AddFile and FileOpen
    // stamp new nodes with m_time, so a test that wants another date calls SetTime before creating
    // them.
    m_time = EFI_TIME{2024, 5, 17, 13, 45, 30, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};

    m_imageHandle = AddHandle();
    m_loadedImage.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    m_loadedImage.SystemTable = &m_systemTable;
    m_loadedImage.ImageCodeType = EfiLoaderCode;
    m_loadedImage.ImageDataType = EfiLoaderData;
    InstallProtocol(m_imageHandle, EFI_LOADED_IMAGE_PROTOCOL_GUID, &m_loadedImage);

    // Saved so that the destructor can put back what was in force, be it an outer simulation's
    // tables or the pointers of the process.
    m_savedBootServices = rt::gBootServices;
    m_savedRuntimeServices = rt::gRuntimeServices;
    rt::gBootServices = &m_bootServices;
    rt::gRuntimeServices = &m_runtimeServices;
}

// Leaves the runtime's pointers as they were before construction and releases both live and freed
// pool blocks. LeakReport has to be asked before this point, since nothing is reported here.
SimFirmware::~SimFirmware() {
    // Handles, deleted files and volumes go first: they are plain test memory.
    m_files.clear();
    m_deletedNodes.clear();
    m_volumes.clear();
    rt::gBootServices = m_savedBootServices;
    rt::gRuntimeServices = m_savedRuntimeServices;
    // The map holds the shifted address given to the caller; free needs the one malloc returned, 8
    // bytes lower.
    for (auto& block : m_poolBlocks) {
        std::free(static_cast<char*>(block.first) - kPoolMisalignment);
    }
    // A block is in exactly one of the two containers, because FreePool moves it from the map to
    // the set, so no address is released twice.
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
    // The address of a one-byte allocation serves as the handle value. The token is kept to the
    // end, so the value stays unique among allocations and is not reused.
    m_handleTokens.emplace_back(new char{});
    EFI_HANDLE handle = m_handleTokens.back().get();
    // The subscript alone inserts an empty record, which makes the handle known to HandleProtocol
    // before it has any protocol.
    m_handles[handle];
    return handle;
}

// The value is only used as a map key. Null and values already present are refused with an
// exception, because a second use would merge two handles into one record.
EFI_HANDLE SimFirmware::AddHandleAt(EFI_HANDLE value) {
    if (value == nullptr || m_handles.count(value) != 0) {
        throw std::invalid_argument("a chosen handle must be new and not null");
    }
    m_handles[value];
    return value;
}

// Keeps at most one entry for a GUID on a handle: installing again replaces the interface pointer.
// The interface stays the caller's and has to outlive its use; an unknown handle throws
// std::out_of_range from at.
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

// A protocol that is not installed is ignored, but an unknown handle throws, as in
// InstallProtocol.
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
    // Entries are only appended and HandleProtocol takes the first match, so the first status
    // given for a protocol stays in force.
    m_handleProtocolFailures.emplace_back(guid, status);
}

void SimFirmware::SetShellArguments(const std::vector<std::u16string>& arguments) {
    // Copied before the pointers are taken, because Argv points into these strings and not into
    // the test's own vector. A later call rebuilds both and replaces the installed protocol.
    m_shellArguments = arguments;
    m_shellArgv.clear();
    for (auto& argument : m_shellArguments) {
        m_shellArgv.push_back(&argument[0]);
    }
    // The closing null is not counted: two arguments give three pointers here and an Argc of 2.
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
    // Injected failures come before the handle lookup, so they answer even for a handle that is
    // not registered.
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
    // Tells a known handle without this protocol from an unknown handle, which was answered with
    // EFI_INVALID_PARAMETER above.
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SimFirmware::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid, void*,
                                                  UINTN* count, EFI_HANDLE** buffer) {
    SimFirmware& self = Current();
    // The GUID may be null for AllHandles only; the search below tests the type first and so does
    // not dereference it in that case.
    if (count == nullptr || buffer == nullptr || (type == ByProtocol && guid == nullptr) ||
        type == ByRegisterNotify) {
        return EFI_INVALID_PARAMETER;
    }
    if (self.m_locateFailure != EFI_SUCCESS) {
        return self.m_locateFailure;
    }
    std::vector<EFI_HANDLE> found;
    // The map is ordered by handle value, so results come in address order and not in the order
    // the handles were added. Code under test should not be expected to see the first volume
    // first.
    for (const auto& handle : self.m_handles) {
        for (const auto& entry : handle.second.protocols) {
            // The test sits inside the loop over protocols, so even AllHandles lists only handles
            // that carry at least one protocol.
            if (type == AllHandles || SameGuid(entry.first, *guid)) {
                found.push_back(handle.first);
                // One hit is enough; without the break AllHandles would list a handle once for
                // each of its protocols.
                break;
            }
        }
    }
    if (found.empty()) {
        return EFI_NOT_FOUND;
    }
    void* memory = nullptr;
    // The buffer comes from the simulated pool, so it counts as a live block until the caller
    // frees it, and an injected allocation failure can strike here too. Three handles of 8 bytes
    // ask for 24 bytes.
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
    // A new call replaces whatever was left of the previous plan. With skip 2 and count 1, two
    // allocations pass, the third fails and the fourth passes again.
    m_poolSkip = skip;
    m_poolFailCount = count;
}

std::size_t SimFirmware::LivePoolBlocks() const {
    return m_poolBlocks.size();
}

EFI_STATUS EFIAPI SimFirmware::AllocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
    SimFirmware& self = Current();
    if (buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (self.m_poolFailCount > 0) {
        // Skips are used up only while failures are pending, and a skipped call still has to pass
        // the size limit below.
        if (self.m_poolSkip > 0) {
            --self.m_poolSkip;
        } else {
            --self.m_poolFailCount;
            ++self.m_failedPoolAllocations;
            return EFI_OUT_OF_RESOURCES;
        }
    }
    if (self.m_poolSizeLimit != 0 && size > self.m_poolSizeLimit) {
        ++self.m_failedPoolAllocations;
        return EFI_OUT_OF_RESOURCES;
    }
    // The extra 8 bytes make room for the shift: where malloc returns multiples of 16, such as
    // 0x1000, the caller gets 0x1008.
    char* raw = static_cast<char*>(std::malloc(size + kPoolMisalignment));
    if (raw == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    void* block = raw + kPoolMisalignment;
    // Fresh pool memory is not zeroed by the firmware; make reliance on it visible.
    std::memset(block, 0xA5, size);
    // Entered only after the allocation has succeeded, so failed calls change neither the live
    // blocks nor the success count and last type.
    self.m_poolBlocks[block] = size;
    ++self.m_poolAllocations;
    self.m_lastPoolType = type;
    *buffer = block;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::FreePool(void* buffer) {
    SimFirmware& self = Current();
    auto found = self.m_poolBlocks.find(buffer);
    // Covers null, foreign and already freed pointers alike; they are counted for LeakReport and
    // not passed to free.
    if (found == self.m_poolBlocks.end()) {
        ++self.m_badPoolFrees;
        return EFI_INVALID_PARAMETER;
    }
    // Like the firmware, freeing leaves the contents as they were.
    self.m_poolBlocks.erase(found);
    // Holding on to the block keeps malloc from giving its address out again, so a second FreePool
    // of it cannot be mistaken for a valid free of a newer block.
    self.m_freedBlocks.insert(buffer);
    ++self.m_poolFrees;
    return EFI_SUCCESS;
}

// --- Events and timers ------------------------------------------------------------------

SimFirmware::Event* SimFirmware::FindEvent(EFI_EVENT event) {
    // Null for an event that was closed or never created. The pointer is into the map and holds
    // until that event is erased.
    auto found = m_events.find(event);
    return found == m_events.end() ? nullptr : &found->second;
}

// Notify-signal events run their callback at once, inside the caller's call and without regard to
// the priority level asked for. Other events only become signaled and wait for CheckEvent.
void SimFirmware::Signal(EFI_EVENT id, Event& event) {
    if ((event.type & EVT_NOTIFY_SIGNAL) != 0) {
        if (event.notify != nullptr) {
            event.notify(id, event.context);
        }
        // Returns without touching the event again, since the callback may have closed it and so
        // destroyed the record.
        return;
    }
    event.signaled = true;
}

void SimFirmware::AdvanceClock(std::uint64_t ticks) {
    m_clock += ticks;
    // Due events are gathered first and signaled in a second pass, because a callback may create
    // or close events and so change the map under the loop.
    std::vector<EFI_EVENT> due;
    for (auto& entry : m_events) {
        Event& event = entry.second;
        if (event.timerType != TimerCancel && event.deadline <= m_clock) {
            due.push_back(entry.first);
            if (event.timerType == TimerPeriodic && event.period > 0) {
                // Missed periods are merged into one signal. With period 10, deadline 10 and a
                // clock moved to 35, the deadline goes over 20 and 30 to 40 and the event is
                // signaled once.
                while (event.deadline <= m_clock) {
                    event.deadline += event.period;
                }
            } else {
                // A relative timer fires once. A periodic one with period 0 ends here as well,
                // since adding 0 would never carry its deadline past the clock.
                event.timerType = TimerCancel;
            }
        }
    }
    for (EFI_EVENT id : due) {
        // Looked up again by id, because an earlier callback in this pass may have closed the
        // event.
        if (Event* event = FindEvent(id)) {
            Signal(id, *event);
        }
    }
}

EFI_STATUS EFIAPI SimFirmware::CreateEvent(std::uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify,
                                           void* context, EFI_EVENT* event) {
    SimFirmware& self = Current();
    // Recorded before any check, so a test can also see what a refused call asked for.
    self.m_lastEventType = type;
    self.m_lastEventTpl = tpl;
    if (event == nullptr || (tpl != TPL_APPLICATION && tpl != TPL_CALLBACK && tpl != TPL_NOTIFY)) {
        return EFI_INVALID_PARAMETER;
    }
    // Both notification kinds need a callback, so Signal meets a null one only in events of
    // neither kind.
    if ((type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0 && notify == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (self.m_createEventFailure != EFI_SUCCESS) {
        return self.m_createEventFailure;
    }
    // The token outlives CloseEvent, so an id is not reused and a call on a closed event finds
    // nothing.
    self.m_eventTokens.emplace_back(new char{});
    EFI_EVENT id = self.m_eventTokens.back().get();
    // Positional, in the order of the Event fields: not signaled, no timer, period and deadline 0.
    self.m_events[id] = Event{type, notify, context, false, TimerCancel, 0, 0};
    ++self.m_eventsCreated;
    *event = id;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::SetTimer(EFI_EVENT id, EFI_TIMER_DELAY type, std::uint64_t trigger) {
    SimFirmware& self = Current();
    Event* event = self.FindEvent(id);
    // Only events created with EVT_TIMER accept a timer, and values above TimerRelative are not
    // timer kinds.
    if (event == nullptr || (event->type & EVT_TIMER) == 0 || type > TimerRelative) {
        return EFI_INVALID_PARAMETER;
    }
    if (self.m_setTimerFailure != EFI_SUCCESS) {
        return self.m_setTimerFailure;
    }
    // Replaces any earlier setting of the same event; TimerCancel stops it, because AdvanceClock
    // passes over events of that kind.
    event->timerType = type;
    event->period = type == TimerPeriodic ? trigger : 0;
    // Triggers count from the present clock: at clock 100 a trigger of 50 falls due at 150.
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
    // Notify-signal events cannot be polled; their signal has gone to the callback and left no
    // flag behind.
    if (event == nullptr || (event->type & EVT_NOTIFY_SIGNAL) != 0) {
        return EFI_INVALID_PARAMETER;
    }
    if (event->signaled) {
        // A successful check uses up the signal, so the next one answers EFI_NOT_READY until the
        // event is signaled again.
        event->signaled = false;
        return EFI_SUCCESS;
    }
    return EFI_NOT_READY;
}

EFI_STATUS EFIAPI SimFirmware::CloseEvent(EFI_EVENT id) {
    SimFirmware& self = Current();
    // Erasing also drops the timer, so a closed event cannot fall due later; a second close finds
    // nothing and is refused.
    if (self.m_events.erase(id) == 0) {
        return EFI_INVALID_PARAMETER;
    }
    return EFI_SUCCESS;
}

// --- Runtime services ----------------------------------------------------------------------

EFI_STATUS EFIAPI SimFirmware::GetTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities) {
    // The wall-clock time is whatever SetTime last stored. It does not move with AdvanceClock,
    // which drives timers only.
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
    // The text is copied, so the caller may reuse its buffer, and it is paired with the attribute
    // of this moment because later colour changes must not alter it.
    self.m_consoleWrites.push_back(ConsoleWrite{self.m_attribute, std::u16string(text)});
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN attribute) {
    SimFirmware& self = Current();
    // Three records are kept: the attribute for coming writes, the mode field that callers can
    // read back, and the history for ConsoleAttributes.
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
        // One question mark for each UTF-16 unit outside ASCII, so a surrogate pair shows as two.
        text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return text;
}

// --- Volumes and files ---------------------------------------------------------------------

void SimFirmware::DescribeNode(const FileNode& node, UINTN size, void* buffer) {
    // The caller has already checked that the buffer holds the fixed part, the name and its
    // terminator; nothing is checked here.
    auto* info = static_cast<EFI_FILE_INFO*>(buffer);
    info->Size = size;
    info->FileSize = node.data.size();
    // Rounded up to whole 512-byte blocks: 0 stays 0, 1 and 512 give 512, and 513 gives 1024.
    info->PhysicalSize = (node.data.size() + 511) / 512 * 512;
    info->CreateTime = node.time;
    info->LastAccessTime = node.accessTime;
    info->ModificationTime = node.modificationTime;
    info->Attribute = node.attributes | (node.directory ? EFI_FILE_DIRECTORY : 0);
    // Two bytes for each unit and for the terminator: "a.txt" takes 12 bytes, the empty name of a
    // root takes 2.
    std::memcpy(info->FileName, node.name.c_str(), 2 * (node.name.size() + 1));
}

EFI_HANDLE SimFirmware::AddVolume(const std::u16string& label, EFI_HANDLE at) {
    auto volume = std::make_unique<Volume>();
    volume->protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
    volume->protocol.OpenVolume = &SimFirmware::OpenVolume;
    volume->label = label;
    volume->root = std::make_unique<FileNode>();
    volume->root->directory = true;
    volume->root->attributes = EFI_FILE_DIRECTORY;
    volume->root->time = volume->root->accessTime = volume->root->modificationTime = m_time;
    // A chosen handle that is null or taken cannot slip through: null means a fresh handle, and
    // one in use throws before the volume is stored.
    volume->handle = at != nullptr ? AddHandleAt(at) : AddHandle();
    InstallProtocol(volume->handle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &volume->protocol);
    // Moving the unique_ptr leaves the volume where it is on the heap, so the protocol pointer
    // installed just before stays valid.
    m_volumes.push_back(std::move(volume));
    return m_volumes.back()->handle;
}

SimFirmware::Volume& SimFirmware::VolumeOf(EFI_HANDLE handle) const {
    for (const auto& volume : m_volumes) {
        if (volume->handle == handle) {
            return *volume;
        }
    }
    // A handle without a volume is a mistake in the test, hence an exception and not a status.
    throw std::out_of_range("no simulated volume on this handle");
}

EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* SimFirmware::VolumeProtocol(EFI_HANDLE volume) {
    return &VolumeOf(volume).protocol;
}

// Walks from the root one component at a time. An empty path or "/" gives the root itself, and "."
// or ".." are looked up as ordinary names here, unlike in FileOpen.
SimFirmware::FileNode* SimFirmware::Find(const Volume& volume, const std::u16string& path) const {
    FileNode* node = volume.root.get();
    for (const auto& part : SplitPath(path)) {
        FileNode* next = nullptr;
        for (const auto& child : node->children) {
            if (SameFileName(child->name, part)) {
                next = child.get();
                break;
            }
        }
        // Also ends a path that runs through a file, since a file has no children to match.
        if (next == nullptr) {
            return nullptr;
        }
        node = next;
    }
    return node;
}

SimFirmware::FileNode& SimFirmware::FindOrThrow(EFI_HANDLE volume, const std::u16string& path) const {
    FileNode* node = Find(VolumeOf(volume), path);
    if (node == nullptr) {
        throw std::out_of_range("no simulated file at this path");
    }
    return *node;
}

// Components that exist in any ASCII case are reused and only missing ones are created, so
// repeating a call adds nothing.
void SimFirmware::AddDirectory(EFI_HANDLE handle, const std::u16string& path) {
    FileNode* node = VolumeOf(handle).root.get();
    for (const auto& part : SplitPath(path)) {
        FileNode* next = nullptr;
        for (const auto& child : node->children) {
            if (SameFileName(child->name, part)) {
                next = child.get();
            }
        }
        if (next == nullptr) {
            auto created = std::make_unique<FileNode>();
            created->name = part;
            created->directory = true;
            created->attributes = EFI_FILE_DIRECTORY;
            created->time = created->accessTime = created->modificationTime = m_time;
            created->parent = node;
            // The raw pointer is taken before ownership moves into the parent's list, after which
            // created is empty.
            next = created.get();
            node->children.push_back(std::move(created));
        }
        node = next;
    }
}

void SimFirmware::AddFile(EFI_HANDLE handle, const std::u16string& path, const std::string& contents,
                          std::uint64_t attributes) {
    auto parts = SplitPath(path);
    if (parts.empty()) {
        throw std::invalid_argument("a file needs a name");
    }
    const std::u16string name = parts.back();
    parts.pop_back();
    std::u16string parentPath;
    // Puts the parent's path together again: "EFI/Boot/a.efi" gives "EFI/Boot/", and a bare name
    // gives an empty path, which finds the root.
    for (const auto& part : parts) {
        parentPath += part + u"/";
    }
    FileNode& parent = FindOrThrow(handle, parentPath);
    for (const auto& child : parent.children) {
        if (SameFileName(child->name, name)) {
            // The node is kept and only refilled, so handles already open on it see the new
            // contents; its times and the spelling of its name stay as they were.
            child->data = contents;
            child->attributes = attributes;
            return;
        }
    }
    auto created = std::make_unique<FileNode>();
    created->name = name;
    created->data = contents;
    created->attributes = attributes;
    created->time = created->accessTime = created->modificationTime = m_time;
    created->parent = &parent;
    parent.children.push_back(std::move(created));
}

bool SimFirmware::Exists(EFI_HANDLE volume, const std::u16string& path) const {
    return Find(VolumeOf(volume), path) != nullptr;
}

std::string SimFirmware::FileContents(EFI_HANDLE volume, const std::u16string& path) const {
    return FindOrThrow(volume, path).data;
}

std::uint64_t SimFirmware::FileAttributes(EFI_HANDLE volume, const std::u16string& path) const {
    return FindOrThrow(volume, path).attributes;
}

void SimFirmware::SetFileTime(EFI_HANDLE volume, const std::u16string& path, const EFI_TIME& time) {
    SetFileTimes(volume, path, time, time, time);
}

void SimFirmware::SetFileTimes(EFI_HANDLE volume, const std::u16string& path, const EFI_TIME& create,
                               const EFI_TIME& access, const EFI_TIME& modification) {
    FileNode& node = FindOrThrow(volume, path);
    node.time = create;
    node.accessTime = access;
    node.modificationTime = modification;
}

void SimFirmware::SetVolumeReadOnly(EFI_HANDLE volume, bool readOnly) {
    // Handles opened earlier keep the write bit in their mode, but changing calls look at this
    // flag as well and are refused.
    VolumeOf(volume).readOnly = readOnly;
}

void SimFirmware::FailFileOperation(FileOp op, EFI_STATUS status, const std::u16string& name,
                                    std::size_t skip, std::size_t count) {
    // Faults are queued: for calls that match several, TakeFault works through them in the order
    // they were added.
    m_fileFaults.push_back(FileFault{op, status, name, skip, count});
}

void SimFirmware::LimitFileWrites(std::size_t bytes, std::size_t count) {
    // One limit is in force at a time; a new call replaces both the size and the remaining count.
    m_writeLimit = bytes;
    m_limitedWrites = count;
}

std::size_t SimFirmware::OpenFileHandles() const {
    return static_cast<std::size_t>(
        std::count_if(m_files.begin(), m_files.end(), [](const auto& file) { return file->open; }));
}

std::size_t SimFirmware::FileOperationCalls(FileOp op) const {
    auto found = m_fileCalls.find(op);
    // Counts every call that reached the service, including those refused for bad arguments,
    // closed handles or injected faults.
    return found == m_fileCalls.end() ? 0 : found->second;
}

void SimFirmware::HandOutNullHandles(FileOp op, const std::u16string& name, std::size_t skip,
                                     std::size_t count) {
    // The last field marks a null-handle fault, so Fault and NullHandleDue each count down only
    // their own kind.
    m_fileFaults.push_back(FileFault{op, EFI_SUCCESS, name, skip, count, true});
}

// Only the first matching entry is counted, and a later one waits until it is used up. With skip 1
// and count 2, the first matching call passes, the second and third take the fault, and the entry
// is then gone.
bool SimFirmware::TakeFault(FileOp op, const std::u16string& name, bool nullHandle, EFI_STATUS& status) {
    for (auto it = m_fileFaults.begin(); it != m_fileFaults.end(); ++it) {
        if (it->op != op || it->nullHandle != nullHandle ||
            (!it->name.empty() && !SameFileName(it->name, name))) {
            continue;
        }
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        status = it->status;
        // Counts start at 1 or more, since the decrement comes before the test. Erasing
        // invalidates the iterator, which is harmless because the function returns right after.
        if (--it->count == 0) {
            m_fileFaults.erase(it);
        }
        return true;
    }
    return false;
}

EFI_STATUS SimFirmware::Fault(FileOp op, const std::u16string& name) {
    EFI_STATUS status = EFI_SUCCESS;
    // The result can be ignored: status stays EFI_SUCCESS unless a fault was due.
    TakeFault(op, name, false, status);
    return status;
}

bool SimFirmware::NullHandleDue(FileOp op, const std::u16string& name) {
    EFI_STATUS status = EFI_SUCCESS;
    return TakeFault(op, name, true, status);
}

EFI_FILE_PROTOCOL* SimFirmware::NewOpenFile(Volume& volume, FileNode& node, std::uint64_t mode) {
    auto file = std::make_unique<OpenFile>();
    // Positional, so the functions must stand in the order in which EFI_FILE_PROTOCOL declares
    // them. The last four entries are left null and are not simulated.
    file->protocol = EFI_FILE_PROTOCOL{EFI_FILE_PROTOCOL_REVISION,
                                       &SimFirmware::FileOpen,
                                       &SimFirmware::FileClose,
                                       &SimFirmware::FileDelete,
                                       &SimFirmware::FileRead,
                                       &SimFirmware::FileWrite,
                                       &SimFirmware::FileGetPosition,
                                       &SimFirmware::FileSetPosition,
                                       &SimFirmware::FileGetInfo,
                                       &SimFirmware::FileSetInfo,
                                       &SimFirmware::FileFlush,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    file->volume = &volume;
    file->node = &node;
    file->mode = mode;
    // The record lives on the heap, so the protocol pointer handed out stays valid however much
    // m_files grows.
    m_files.push_back(std::move(file));
    return &m_files.back()->protocol;
}

// Compares addresses and does not read through the pointer, so even a stray handle is answered in
// an orderly way. The call is counted first, before it is known whether the handle is good.
SimFirmware::OpenFile* SimFirmware::Enter(EFI_FILE_PROTOCOL* self, FileOp op) {
    ++m_fileCalls[op];
    for (const auto& file : m_files) {
        if (&file->protocol == self) {
            if (!file->open) {
                ++m_callsOnClosedFiles;
                return nullptr;
            }
            return file.get();
        }
    }
    return nullptr;
}

EFI_STATUS EFIAPI SimFirmware::OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root) {
    SimFirmware& fw = Current();
    ++fw.m_fileCalls[FileOp::OpenVolume];
    if (self == nullptr || root == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* volume = reinterpret_cast<Volume*>(self);
    // An opened volume has no file name, so only faults set up with an empty name match here.
    if (EFI_STATUS fault = fw.Fault(FileOp::OpenVolume, u"")) {
        return fault;
    }
    if (fw.NullHandleDue(FileOp::OpenVolume, u"")) {
        *root = nullptr;
        return EFI_SUCCESS;
    }
    // The root handle's mode follows the volume's state at this moment.
    const std::uint64_t mode =
        volume->readOnly ? EFI_FILE_MODE_READ : EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
    *root = fw.NewOpenFile(*volume, *volume->root, mode);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::FileOpen(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** newHandle,
                                        const CHAR16* name, std::uint64_t mode, std::uint64_t attributes) {
    SimFirmware& fw = Current();
    OpenFile* file = fw.Enter(self, FileOp::Open);
    if (file == nullptr || newHandle == nullptr || name == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const std::u16string path(name);
    // Logged before faults and checks, so the list also holds opens that then fail; calls with a
    // closed handle or a null argument do not get this far.
    fw.m_openCalls.push_back(OpenCall{path, mode, attributes});
    const auto parts = SplitPath(path);
    // Faults match the last component, so "\EFI\Boot\a.efi" is hit by a fault for "a.efi" but not
    // by one for "Boot".
    if (EFI_STATUS fault = fw.Fault(FileOp::Open, parts.empty() ? u"" : parts.back())) {
        return fault;
    }
    if (fw.NullHandleDue(FileOp::Open, parts.empty() ? u"" : parts.back())) {
        *newHandle = nullptr;
        return EFI_SUCCESS;
    }
    // The modes the firmware's FAT driver accepts.
    if (mode != EFI_FILE_MODE_READ && mode != (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE) &&
        mode != (EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE)) {
        return EFI_INVALID_PARAMETER;
    }
    if ((attributes & ~EFI_FILE_VALID_ATTR) != 0) {
        return EFI_INVALID_PARAMETER;
    }
    if (!file->node->directory) {
        return EFI_NOT_FOUND;
    }
    // A leading backslash starts at the volume's root; any other path starts at the directory of
    // this handle. A leading slash only separates and does not make the path absolute.
    FileNode* node = !path.empty() && (path[0] == u'\\') ? file->volume->root.get() : file->node;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (!node->directory) {
            return EFI_NOT_FOUND;
        }
        if (parts[i] == u".") {
            continue;
        }
        if (parts[i] == u"..") {
            // Above the root there is nothing, so ".." fails there and does not stay in place.
            if (node->parent == nullptr) {
                return EFI_NOT_FOUND;
            }
            node = node->parent;
            continue;
        }
        FileNode* next = nullptr;
        for (const auto& child : node->children) {
            if (SameFileName(child->name, parts[i])) {
                next = child.get();
                break;
            }
        }
        if (next == nullptr) {
            // Only the last component may be created; a missing directory on the way fails even in
            // create mode.
            if (!last || (mode & EFI_FILE_MODE_CREATE) == 0) {
                return EFI_NOT_FOUND;
            }
            if (file->volume->readOnly) {
                return EFI_WRITE_PROTECTED;
            }
            auto created = std::make_unique<FileNode>();
            created->name = parts[i];
            created->directory = (attributes & EFI_FILE_DIRECTORY) != 0;
            // New files get the archive bit, as AddFile gives by default; new directories carry
            // just the attributes passed in.
            created->attributes = attributes | (created->directory ? 0 : EFI_FILE_ARCHIVE);
            created->time = created->accessTime = created->modificationTime = fw.m_time;
            created->parent = node;
            next = created.get();
            node->children.push_back(std::move(created));
        } else if ((mode & EFI_FILE_MODE_WRITE) != 0 && last) {
            if (file->volume->readOnly) {
                return EFI_WRITE_PROTECTED;
            }
            // The read-only attribute blocks opening for writing, and with it creating over an
            // existing file, as the create mode includes the write bit. Reading stays possible.
            if ((next->attributes & EFI_FILE_READ_ONLY) != 0) {
                return EFI_ACCESS_DENIED;
            }
        }
        node = next;
    }
    *newHandle = fw.NewOpenFile(*file->volume, *node, mode & ~EFI_FILE_MODE_CREATE);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::FileClose(EFI_FILE_PROTOCOL* self) {
    SimFirmware& fw = Current();
    OpenFile* file = fw.Enter(self, FileOp::Close);
    if (file == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Like the firmware, a handle is gone after Close whatever it answers.
    file->open = false;
    // An injected failure changes the answer only, so a second close after it counts as a call on
    // a closed handle.
    return fw.Fault(FileOp::Close, file->node->name);
}

EFI_STATUS EFIAPI SimFirmware::FileDelete(EFI_FILE_PROTOCOL* self) {
    SimFirmware& fw = Current();
    OpenFile* file = fw.Enter(self, FileOp::Delete);
    if (file == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // The handle is closed before anything can fail, so after a fault or a refused deletion the
    // caller must not close it again.
    file->open = false;
    FileNode* node = file->node;
    if (EFI_STATUS fault = fw.Fault(FileOp::Delete, node->name)) {
        return fault;
    }
    // A read-only volume, the root, a handle without write mode and a directory with entries keep
    // their node, and the caller learns it from a warning code.
    if (file->volume->readOnly || node->parent == nullptr || (file->mode & EFI_FILE_MODE_WRITE) == 0 ||
        (node->directory && !node->children.empty())) {
        return EFI_WARN_DELETE_FAILURE;
    }
    auto& siblings = node->parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() == node) {
            // Ownership goes to m_deletedNodes so that other handles open on the same file keep a
            // valid node, though no path leads to it any more.
            fw.m_deletedNodes.push_back(std::move(*it));
            siblings.erase(it);
            break;
        }
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::FileRead(EFI_FILE_PROTOCOL* self, UINTN* size, void* buffer) {
    SimFirmware& fw = Current();
    OpenFile* file = fw.Enter(self, FileOp::Read);
    if (file == nullptr || size == nullptr || (buffer == nullptr && *size != 0)) {
        return EFI_INVALID_PARAMETER;
    }
    FileNode* node = file->node;
    if (EFI_STATUS fault = fw.Fault(FileOp::Read, node->name)) {
        return fault;
    }
    if (node->directory) {
        // Size 0 with success marks the end of the listing. Each call returns one child, and "."
        // and ".." are not listed.
        if (file->position >= node->children.size()) {
            *size = 0;
            return EFI_SUCCESS;
        }
        const FileNode& child = *node->children[file->position];
        const UINTN needed = kFileInfoNameOffset + 2 * (child.name.size() + 1);
        // The position stays put, so the caller can come back with the size reported here and get
        // the same entry.
        if (*size < needed) {
            *size = needed;
            return EFI_BUFFER_TOO_SMALL;
        }
        DescribeNode(child, needed, buffer);
        *size = needed;
        ++file->position;
        return EFI_SUCCESS;
    }
    // Exactly at the end is still allowed and reads 0 bytes; only a position beyond it is an
    // error.
    if (file->position > node->data.size()) {
        return EFI_DEVICE_ERROR;
    }
    // Cut to what is left: at position 8 of a 10-byte file, a request for 4 bytes yields 2 and
    // reports 2.
    const UINTN count = std::min<UINTN>(*size, node->data.size() - file->position);
    std::memcpy(buffer, node->data.data() + file->position, count);
    file->position += count;
    *size = count;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::FileWrite(EFI_FILE_PROTOCOL* self, UINTN* size, const void* buffer) {
    SimFirmware& fw = Current();
    OpenFile* file = fw.Enter(self, FileOp::Write);
    if (file == nullptr || size == nullptr || (buffer == nullptr && *size != 0)) {
        return EFI_INVALID_PARAMETER;
    }
    FileNode* node = file->node;
    if (EFI_STATUS fault = fw.Fault(FileOp::Write, node->name)) {
        return fault;
    }
    if (node->directory) {
        return EFI_UNSUPPORTED;
    }
    if (file->volume->readOnly) {
        return EFI_WRITE_PROTECTED;
    }
    if ((file->mode & EFI_FILE_MODE_WRITE) == 0) {
        return EFI_ACCESS_DENIED;
    }
    // Runs after the checks, so a refused write does not trigger it, and before the node's data is
    // touched, so changes made by the hook are seen by the steps below.
    if (fw.m_writeHook) {
        fw.m_writeHook();
    }
    // A short write still answers success. With a limit of 4, a request for 10 bytes stores 4,
    // reports 4 and moves the position by 4.
    if (fw.m_limitedWrites > 0) {
        --fw.m_limitedWrites;
        *size = std::min<UINTN>(*size, fw.m_writeLimit);
    }
    // Fills the gap left by a position past the end: 3 bytes of data and position 5 become 5
    // bytes, the last two zero.
    if (file->position > node->data.size()) {
        node->data.resize(file->position, '\0');
    }
    // Overwrites what is there and appends the rest: at position 8 of 10 bytes, writing 4 replaces
    // 2 and the file grows to 12. Bytes behind the written range are kept.
    node->data.replace(file->position, std::min<std::size_t>(*size, node->data.size() - file->position),
                       static_cast<const char*>(buffer), *size);
    file->position += *size;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::FileGetPosition(EFI_FILE_PROTOCOL* self, std::uint64_t* position) {
    SimFirmware& fw = Current();
    OpenFile* file = fw.Enter(self, FileOp::GetPosition);
    if (file == nullptr || position == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (EFI_STATUS fault = fw.Fault(FileOp::GetPosition, file->node->name)) {
        return fault;
    }
    if (file->node->directory) {
        return EFI_UNSUPPORTED;
    }
    *position = file->position;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::FileSetPosition(EFI_FILE_PROTOCOL* self, std::uint64_t position) {
    SimFirmware& fw = Current();
    OpenFile* file = fw.Enter(self, FileOp::SetPosition);
    if (file == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (EFI_STATUS fault = fw.Fault(FileOp::SetPosition, file->node->name)) {
        return fault;
    }
    if (file->node->directory) {
        // A directory can only be rewound; 0 restarts the listing at its first child.
        if (position != 0) {
            return EFI_UNSUPPORTED;
        }
        file->position = 0;
        return EFI_SUCCESS;
    }
    // The end marker is turned into the present size. Other values are taken unchecked, even past
    // the end, where FileRead fails and FileWrite fills with zeros.
    file->position = position == kFileEndPosition ? file->node->data.size() : position;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::FileGetInfo(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN* size,
                                           void* buffer) {
    SimFirmware& fw = Current();
    OpenFile* file = fw.Enter(self, FileOp::GetInfo);
    if (file == nullptr || type == nullptr || size == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const FileNode& node = *file->node;
    if (EFI_STATUS fault = fw.Fault(FileOp::GetInfo, node.name)) {
        return fault;
    }
    if (SameGuid(*type, EFI_FILE_INFO_ID)) {
        const UINTN needed = kFileInfoNameOffset + 2 * (node.name.size() + 1);
        // Supports the usual two steps: a first call with size 0 or a null buffer learns the
        // needed size, a second one gets the record.
        if (*size < needed || buffer == nullptr) {
            *size = needed;
            return EFI_BUFFER_TOO_SMALL;
        }
        DescribeNode(node, needed, buffer);
        *size = needed;
        return EFI_SUCCESS;
    }
    if (SameGuid(*type, EFI_FILE_SYSTEM_INFO_ID)) {
        const std::u16string& label = file->volume->label;
        const UINTN needed = kFileSystemInfoLabelOffset + 2 * (label.size() + 1);
        if (*size < needed || buffer == nullptr) {
            *size = needed;
            return EFI_BUFFER_TOO_SMALL;
        }
        auto* info = static_cast<EFI_FILE_SYSTEM_INFO*>(buffer);
        info->Size = needed;
        info->ReadOnly = file->volume->readOnly ? 1 : 0;
        // Fixed figures of 64 MiB in all and 32 MiB free; they do not follow what the tree holds.
        info->VolumeSize = 64ull << 20;
        info->FreeSpace = 32ull << 20;
        info->BlockSize = 512;
        std::memcpy(info->VolumeLabel, label.c_str(), 2 * (label.size() + 1));
        *size = needed;
        return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SimFirmware::FileSetInfo(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN size,
                                           const void* buffer) {
    SimFirmware& fw = Current();
    OpenFile* file = fw.Enter(self, FileOp::SetInfo);
    if (file == nullptr || type == nullptr || buffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    FileNode& node = *file->node;
    if (EFI_STATUS fault = fw.Fault(FileOp::SetInfo, node.name)) {
        return fault;
    }
    if (!SameGuid(*type, EFI_FILE_INFO_ID)) {
        return EFI_UNSUPPORTED;
    }
    const auto* info = static_cast<const EFI_FILE_INFO*>(buffer);
    // The least size is the fixed part plus one 2-byte name unit. It is tested first, so
    // info->Size is read only from a buffer long enough to have it.
    if (size < kFileInfoNameOffset + 2 || info->Size > size) {
        return EFI_BAD_BUFFER_SIZE;
    }
    if (file->volume->readOnly) {
        return EFI_WRITE_PROTECTED;
    }
    // A directory has no length to set, so its record must carry size 0.
    if ((file->mode & EFI_FILE_MODE_WRITE) == 0 || (node.directory && info->FileSize != 0)) {
        return EFI_ACCESS_DENIED;
    }
    if (!node.directory) {
        // Cuts or extends with zeros: a FileSize of 4 keeps the first 4 of 10 bytes. Only the size
        // and the attributes are taken from the record.
        node.data.resize(info->FileSize, '\0');
    }
    // The directory bit comes from the node and not from the caller, so SetInfo cannot turn a file
    // into a directory or back.
    node.attributes = (info->Attribute & EFI_FILE_VALID_ATTR & ~EFI_FILE_DIRECTORY) |
                      (node.directory ? EFI_FILE_DIRECTORY : 0);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SimFirmware::FileFlush(EFI_FILE_PROTOCOL* self) {
    SimFirmware& fw = Current();
    OpenFile* file = fw.Enter(self, FileOp::Flush);
    if (file == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Writes reach the tree at once, so there is nothing to flush and only an injected fault can
    // make this fail.
    return fw.Fault(FileOp::Flush, file->node->name);
}

// --- Accounting ------------------------------------------------------------------------------------

std::string SimFirmware::LeakReport() const {
    std::string report;
    // Looks at live blocks only; freed ones that are still held in m_freedBlocks do not count as
    // leaks.
    if (!m_poolBlocks.empty()) {
        report += std::to_string(m_poolBlocks.size()) + " pool block(s) not freed;";
    }
    if (!m_events.empty()) {
        report += " " + std::to_string(m_events.size()) + " event(s) not closed;";
    }
    if (const std::size_t open = OpenFileHandles()) {
        report += " " + std::to_string(open) + " file handle(s) not closed;";
    }
    if (m_callsOnClosedFiles != 0) {
        report += " " + std::to_string(m_callsOnClosedFiles) + " call(s) on a closed file handle;";
    }
    if (m_badPoolFrees != 0) {
        report += " " + std::to_string(m_badPoolFrees) + " FreePool call(s) of a block that is not live;";
    }
    return report;
}

}  // namespace vyn::test

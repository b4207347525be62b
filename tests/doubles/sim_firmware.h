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
// Volumes are handles with a simple file system protocol over an in-memory
// FAT-like tree (AddVolume); LocateHandleBuffer and HandleProtocol find them
// like the firmware's own. Every file handle opened on them is accounted for:
// the leak report names the ones still open and every call on a closed one.

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // A handle with a value of the test's choosing (it is never dereferenced).
    EFI_HANDLE AddHandleAt(EFI_HANDLE value);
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
    // AllocatePool of more than `bytes` answers EFI_OUT_OF_RESOURCES, as a
    // firmware with that much free memory would; 0 lifts the limit.
    void LimitPoolBlockSize(std::size_t bytes) { m_poolSizeLimit = bytes; }
    std::size_t LivePoolBlocks() const;
    std::size_t PoolAllocations() const { return m_poolAllocations; }
    // AllocatePool calls answered EFI_OUT_OF_RESOURCES on purpose (by
    // FailPoolAllocations or LimitPoolBlockSize).
    std::size_t FailedPoolAllocations() const { return m_failedPoolAllocations; }
    std::size_t PoolFrees() const { return m_poolFrees; }
    // FreePool calls with a pointer that is not a live pool block (unknown or
    // already freed). The block itself is not touched.
    std::size_t BadPoolFrees() const { return m_badPoolFrees; }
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

    // --- Volumes and files ------------------------------------------------------------
    // Paths of the helpers below are relative to the volume's root, with '/' or
    // '\\' between components; names compare without regard to ASCII case, as
    // on FAT.
    enum class FileOp {
        OpenVolume,
        Open,
        Close,
        Delete,
        Read,
        Write,
        GetPosition,
        SetPosition,
        GetInfo,
        SetInfo,
        Flush,
    };
    // A new handle (or the given one) carrying a simple file system protocol
    // over an empty root.
    EFI_HANDLE AddVolume(const std::u16string& label = u"VOLUME", EFI_HANDLE at = nullptr);
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* VolumeProtocol(EFI_HANDLE volume);
    // Creates the directory and every missing one above it.
    void AddDirectory(EFI_HANDLE volume, const std::u16string& path);
    // Creates or replaces a file (its directories must exist).
    void AddFile(EFI_HANDLE volume, const std::u16string& path, const std::string& contents,
                 std::uint64_t attributes = EFI_FILE_ARCHIVE);
    bool Exists(EFI_HANDLE volume, const std::u16string& path) const;
    // Throws std::out_of_range for a path that names nothing.
    std::string FileContents(EFI_HANDLE volume, const std::u16string& path) const;
    std::uint64_t FileAttributes(EFI_HANDLE volume, const std::u16string& path) const;
    // Creation, access and modification time of one file or directory.
    void SetFileTime(EFI_HANDLE volume, const std::u16string& path, const EFI_TIME& time);
    void SetFileTimes(EFI_HANDLE volume, const std::u16string& path, const EFI_TIME& create,
                      const EFI_TIME& access, const EFI_TIME& modification);
    // Writes, creation, deletion and SetInfo answer EFI_WRITE_PROTECTED.
    void SetVolumeReadOnly(EFI_HANDLE volume, bool readOnly);
    // The `count` matching calls of `op` after `skip` matching ones answer
    // `status`. A call matches when `name` is empty or names the file it acts
    // on (for Open: the last component of the name it is given).
    void FailFileOperation(FileOp op, EFI_STATUS status, const std::u16string& name = u"",
                           std::size_t skip = 0, std::size_t count = 1);
    // The next `count` Write calls on files store at most `bytes` bytes and
    // answer EFI_SUCCESS with the size they stored, as a driver may.
    void LimitFileWrites(std::size_t bytes, std::size_t count = 1);
    // Runs at the start of every Write on a file, before it stores anything,
    // as firmware callbacks may run inside a driver's call.
    void OnFileWrite(std::function<void()> hook) { m_writeHook = std::move(hook); }
    // The `count` matching OpenVolume or Open calls after `skip` matching ones
    // answer EFI_SUCCESS but hand back a null handle, as a faulty driver
    // might; nothing is opened. Calls match as for FailFileOperation.
    void HandOutNullHandles(FileOp op, const std::u16string& name = u"", std::size_t skip = 0,
                            std::size_t count = 1);
    std::size_t OpenFileHandles() const;
    std::size_t FileOperationCalls(FileOp op) const;
    // Every Open call on a file handle of any volume, in order.
    struct OpenCall {
        std::u16string name;
        std::uint64_t mode;
        std::uint64_t attributes;
    };
    const std::vector<OpenCall>& OpenCalls() const { return m_openCalls; }

    // --- Accounting --------------------------------------------------------------------
    // Empty when every pool block, event and file handle has been returned,
    // nothing was freed twice and no closed file handle was called; otherwise a
    // description for the test's failure message.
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
    struct FileNode;
    struct Volume;
    struct OpenFile;
    struct FileFault {
        FileOp op;
        EFI_STATUS status;
        std::u16string name;
        std::size_t skip;
        std::size_t count;
        bool nullHandle = false;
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

    static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root);
    static EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** newHandle,
                                      const CHAR16* name, std::uint64_t mode, std::uint64_t attributes);
    static EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL* self);
    static EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL* self);
    static EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL* self, UINTN* size, void* buffer);
    static EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL* self, UINTN* size, const void* buffer);
    static EFI_STATUS EFIAPI FileGetPosition(EFI_FILE_PROTOCOL* self, std::uint64_t* position);
    static EFI_STATUS EFIAPI FileSetPosition(EFI_FILE_PROTOCOL* self, std::uint64_t position);
    static EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN* size,
                                         void* buffer);
    static EFI_STATUS EFIAPI FileSetInfo(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, UINTN size,
                                         const void* buffer);
    static EFI_STATUS EFIAPI FileFlush(EFI_FILE_PROTOCOL* self);

    Volume& VolumeOf(EFI_HANDLE volume) const;
    FileNode* Find(const Volume& volume, const std::u16string& path) const;
    FileNode& FindOrThrow(EFI_HANDLE volume, const std::u16string& path) const;
    // The node's file information, its record `size` bytes long.
    static void DescribeNode(const FileNode& node, UINTN size, void* buffer);
    EFI_FILE_PROTOCOL* NewOpenFile(Volume& volume, FileNode& node, std::uint64_t mode);
    // The file handle behind a protocol pointer, counting the call; null (the
    // call answers EFI_INVALID_PARAMETER) for a closed or unknown handle.
    OpenFile* Enter(EFI_FILE_PROTOCOL* self, FileOp op);
    // The injected answer for this call, or EFI_SUCCESS.
    EFI_STATUS Fault(FileOp op, const std::u16string& name);
    // Whether this call is to hand back a null handle with EFI_SUCCESS.
    bool NullHandleDue(FileOp op, const std::u16string& name);
    // Counts off the first matching fault of the kind; true when it is due
    // now (its status in `status`), false while none is or it is skipped.
    bool TakeFault(FileOp op, const std::u16string& name, bool nullHandle, EFI_STATUS& status);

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
    std::size_t m_poolSizeLimit = 0;
    std::size_t m_failedPoolAllocations = 0;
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

    std::vector<std::unique_ptr<Volume>> m_volumes;
    // Closed handles and deleted files stay allocated until the simulation ends,
    // so a call on a closed handle is seen and counted instead of reading freed
    // memory.
    std::vector<std::unique_ptr<OpenFile>> m_files;
    std::vector<std::unique_ptr<FileNode>> m_deletedNodes;
    std::vector<FileFault> m_fileFaults;
    std::map<FileOp, std::size_t> m_fileCalls;
    std::size_t m_callsOnClosedFiles = 0;
    std::vector<OpenCall> m_openCalls;
    std::size_t m_writeLimit = 0;
    std::size_t m_limitedWrites = 0;
    std::function<void()> m_writeHook;

    std::vector<ConsoleWrite> m_consoleWrites;
    std::vector<UINTN> m_attributes;
    UINTN m_attribute = EFI_LIGHTGRAY;

    EFI_BOOT_SERVICES* m_savedBootServices = nullptr;
    EFI_RUNTIME_SERVICES* m_savedRuntimeServices = nullptr;
    SimFirmware* m_previous = nullptr;
};

}  // namespace vyn::test

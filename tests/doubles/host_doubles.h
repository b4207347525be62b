#pragma once
// Scriptable doubles of the host's own objects: the data storage, the module
// accessor that loads engine modules from it, the yield interface and the
// service registry. Each logs its operations into the shared EventLog as
// "<name>.<operation>" and answers what the test scripted for that name.
//
// Names: "storage", "accessor", "yields", "registry"; "events" and the
// process lookup's "processes", "process", "process-image", "image-file";
// the scan callbacks' "host", the file backup's "backup" and its handles'
// "backup-handle".

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "antimalware/ravel/portico_boot/source/scan_options.h"
#include "tests/doubles/double_object.h"
#include "tests/doubles/engine_doubles.h"
#include "tests/doubles/service_locator_double.h"

namespace doubles {

class DataStorageDouble : public DoubleObject, public quillon::service_manager::IDataStorage {
public:
    explicit DataStorageDouble(EventLog& log) : DoubleObject(log, "storage") {}
    DOUBLES_OBJECT_OPERATIONS({quillon::service_manager::IDataStorage::IID,
                               static_cast<quillon::service_manager::IDataStorage*>(this)})
};

// Loads the modules the test added, by file name. LoadModule is logged as
// "LoadModule(<file name>)"; a file name it does not know answers
// vyn::ePlatformModuleNotFound. Scripting "LoadModule(<file name>)" makes
// that load fail with the code; AnswerWithoutPointer of that name makes it
// answer success without a module.
class ModuleAccessorDouble : public DoubleObject, public quillon::service_manager::IModuleAccessor {
public:
    explicit ModuleAccessorDouble(EventLog& log) : DoubleObject(log, "accessor") {}

    DOUBLES_OBJECT_OPERATIONS({quillon::service_manager::IModuleAccessor::IID,
                               static_cast<quillon::service_manager::IModuleAccessor*>(this)})
    vyn::result_t VYN_CALL LoadModule(const vyn::wchar* fileName,
                                      quillon::service_manager::IDataStorage* storage,
                                      quillon::service_manager::StorageLoadFlags flags,
                                      quillon::service_manager::IModule** module) override;

    void AddModule(EngineModuleDouble& module) { m_modules[module.file_name()] = &module; }
    // Scripts a failing LoadModule (by its scripted name) to leave the
    // module's pointer in the out parameter, without a reference, as a faulty
    // host might.
    void LeavePointerOnFailure(const std::string& operation) { m_leaveOnFailure.insert(operation); }

    // What the last LoadModule received.
    const std::vector<std::string>& loaded_names() const { return m_loadedNames; }
    quillon::service_manager::IDataStorage* last_storage() const { return m_lastStorage; }
    std::uint32_t last_flags() const { return m_lastFlags; }
    // What the out parameter of the last LoadModule held when it came in.
    const void* last_out_on_entry() const { return m_lastOutOnEntry; }

private:
    std::map<std::string, EngineModuleDouble*> m_modules;
    std::set<std::string> m_leaveOnFailure;
    const void* m_lastOutOnEntry = nullptr;
    std::vector<std::string> m_loadedNames;
    quillon::service_manager::IDataStorage* m_lastStorage = nullptr;
    std::uint32_t m_lastFlags = ~0u;
};

// Answers Yield (logged as "Yield") from a queue of answers, then with the
// fallback answer (vyn::sOk unless set).
class YieldsDouble : public DoubleObject, public IYields {
public:
    explicit YieldsDouble(EventLog& log) : DoubleObject(log, "yields") {}

    DOUBLES_OBJECT_OPERATIONS({IYields::IID, static_cast<IYields*>(this)})
    vyn::result_t VYN_CALL Yield() override;

    void QueueAnswer(vyn::result_t code) { m_answers.push_back(code); }
    void SetFallbackAnswer(vyn::result_t code) { m_fallback = code; }
    std::size_t calls() const { return m_calls; }

private:
    std::deque<vyn::result_t> m_answers;
    vyn::result_t m_fallback = vyn::sOk;
    std::size_t m_calls = 0;
};

// The host's cached-IO factory, as far as the module's objects reach it: hands
// out the proxy set by UseProxy, or the object itself (logged
// "cached-io.CreateCachedIoProxy"), unless "CreateCachedIoProxy" is scripted
// to fail; AnswerWithoutPointer("CreateCachedIoProxy") makes it answer
// success with a null proxy.
class CachedIoFactoryDouble : public DoubleObject, public ICachedIoFactory {
public:
    explicit CachedIoFactoryDouble(EventLog& log) : DoubleObject(log, "cached-io") {}

    DOUBLES_OBJECT_OPERATIONS({ICachedIoFactory::IID, static_cast<ICachedIoFactory*>(this)})
    vyn::result_t VYN_CALL CreateCachedIoProxy(IIO* object, IIO** proxy) override {
        Log("CreateCachedIoProxy");
        m_lastObject = object;
        const vyn::result_t scripted = Scripted("CreateCachedIoProxy");
        if (!VYN_SUCCEEDED(scripted)) {
            return scripted;
        }
        if (answers_without_pointer("CreateCachedIoProxy")) {
            *proxy = nullptr;
            return scripted;
        }
        IIO* handedOut = m_proxy != nullptr ? m_proxy : object;
        handedOut->AddRef();
        *proxy = handedOut;
        return scripted;
    }

    void UseProxy(IIO* proxy) { m_proxy = proxy; }
    IIO* last_object() const { return m_lastObject; }

private:
    IIO* m_proxy = nullptr;
    IIO* m_lastObject = nullptr;
};

// Keeps the services registered with it, one reference each, and makes each
// reachable through the host's service locator under every interface id it was
// registered with (a handler per id, dropped again by UnregisterService).
// Logged as "RegisterService(<class id>)" and "UnregisterService(<class id>)";
// scripting either name makes that call fail with the code.
class ServiceRegistryDouble : public DoubleObject, public IServiceRegistry {
public:
    ServiceRegistryDouble(EventLog& log, ServiceLocatorDouble& locator)
        : DoubleObject(log, "registry"), m_locator(&locator) {}
    ~ServiceRegistryDouble() override;

    DOUBLES_OBJECT_OPERATIONS({IServiceRegistry::IID, static_cast<IServiceRegistry*>(this)})
    vyn::result_t VYN_CALL RegisterService(vyn::clsid_t clsid, vyn::iid_range_t iids,
                                           vyn::IObject* service) override;
    vyn::result_t VYN_CALL UnregisterService(vyn::clsid_t clsid) override;

    bool registered(vyn::clsid_t clsid) const { return m_services.count(clsid) != 0; }
    const std::vector<vyn::iid_t>& iids_of(vyn::clsid_t clsid) const { return m_services.at(clsid).iids; }
    vyn::IObject* service_of(vyn::clsid_t clsid) const { return m_services.at(clsid).service; }
    std::size_t registrations() const { return m_services.size(); }

private:
    struct Registration {
        std::vector<vyn::iid_t> iids;
        vyn::IObject* service;
    };
    void Drop(Registration& registration);

    ServiceLocatorDouble* m_locator;
    std::map<vyn::clsid_t, Registration> m_services;
};

// --- module information and object hashes ------------------------------------

// One module's information. GetSignatureInfo (logged "<name>.GetSignatureInfo")
// fills the record with what the test set, unless "GetSignatureInfo" is
// scripted to fail; the record is then left as it was.
class ModuleInfoDouble : public DoubleObject, public IModuleInfo {
public:
    explicit ModuleInfoDouble(EventLog& log, std::string name = "module-info")
        : DoubleObject(log, std::move(name)) {}

    DOUBLES_OBJECT_OPERATIONS({IModuleInfo::IID, static_cast<IModuleInfo*>(this)})
    vyn::result_t VYN_CALL Reserved1() override { return Unexpected(); }
    vyn::result_t VYN_CALL Reserved2() override { return Unexpected(); }
    vyn::result_t VYN_CALL Reserved3() override { return Unexpected(); }
    vyn::result_t VYN_CALL Reserved4() override { return Unexpected(); }
    vyn::result_t VYN_CALL GetSignatureInfo(SignatureInfo* info) override;

    void SetSignature(std::uint32_t flags, std::u16string organisation, std::u16string commonName) {
        m_flags = flags;
        m_organisation = std::move(organisation);
        m_commonName = std::move(commonName);
    }
    // Calls of slots the module must never call.
    std::size_t unexpected_calls() const { return m_unexpectedCalls; }

private:
    vyn::result_t Unexpected() {
        ++m_unexpectedCalls;
        return vyn::eNotImplemented;
    }

    std::uint32_t m_flags = 0;
    std::u16string m_organisation;
    std::u16string m_commonName;
    std::size_t m_unexpectedCalls = 0;
};

// Opens the one module information object it was given, for any name
// (logged "<name>.OpenByName(<object name>)") or IO object (logged
// "<name>.OpenByIo"); scripting "OpenByName" or "OpenByIo" makes it fail.
// OpenForIo gives one IO object a module information object of its own, so
// objects of one test can be signed differently.
class ModuleInfoProviderDouble : public DoubleObject, public IModuleInfoProvider {
public:
    ModuleInfoProviderDouble(EventLog& log, ModuleInfoDouble& info)
        : DoubleObject(log, "module-info-provider"), m_info(&info) {}

    DOUBLES_OBJECT_OPERATIONS({IModuleInfoProvider::IID, static_cast<IModuleInfoProvider*>(this)})
    vyn::result_t VYN_CALL Reserved1() override {
        ++m_unexpectedCalls;
        return vyn::eNotImplemented;
    }
    vyn::result_t VYN_CALL OpenByName(const vyn::wstring_t& name, IModuleInfo** info) override;
    vyn::result_t VYN_CALL OpenByIo(IIO* io, IModuleInfo** info) override;

    void OpenForIo(IIO* io, ModuleInfoDouble& info) { m_ioInfos[io] = &info; }

    IIO* last_io() const { return m_lastIo; }
    std::size_t unexpected_calls() const { return m_unexpectedCalls; }

private:
    vyn::result_t Open(const std::string& operation, ModuleInfoDouble* opened, IModuleInfo** info);

    ModuleInfoDouble* m_info;
    std::map<IIO*, ModuleInfoDouble*> m_ioInfos;
    IIO* m_lastIo = nullptr;
    std::size_t m_unexpectedCalls = 0;
};

// Logs "<name>.DropCachedInfo" and answers what was scripted for it.
class ModuleInfoCacheControlDouble : public DoubleObject, public IModuleInfoCacheControl {
public:
    explicit ModuleInfoCacheControlDouble(EventLog& log) : DoubleObject(log, "module-info-cache") {}

    DOUBLES_OBJECT_OPERATIONS({IModuleInfoCacheControl::IID, static_cast<IModuleInfoCacheControl*>(this)})
    vyn::result_t VYN_CALL DropCachedInfo(IModuleInfo* info) override {
        Log("DropCachedInfo");
        m_dropped = info;
        return Scripted("DropCachedInfo");
    }

    IModuleInfo* dropped() const { return m_dropped; }

private:
    IModuleInfo* m_dropped = nullptr;
};

// Writes the hash the test set (logged "<name>.GetIoHash" and
// "<name>.GetNameHash(<object name>)"); scripting "GetIoHash" or "GetNameHash"
// makes it fail without writing.
class ObjectHashProviderDouble : public DoubleObject, public IObjectHashProvider {
public:
    explicit ObjectHashProviderDouble(EventLog& log) : DoubleObject(log, "object-hash") {}

    DOUBLES_OBJECT_OPERATIONS({IObjectHashProvider::IID, static_cast<IObjectHashProvider*>(this)})
    vyn::result_t VYN_CALL GetIoHash(IIO* io, std::uint8_t* hash) override;
    vyn::result_t VYN_CALL GetNameHash(const vyn::wstring_t& name, std::uint8_t* hash) override;

    void SetHash(std::uint8_t fill) { m_fill = fill; }

private:
    vyn::result_t Write(const std::string& operation, std::uint8_t* hash);

    std::uint8_t m_fill = 0x3c;
};

// --- events ------------------------------------------------------------------

// The host's event source: keeps one reference to every sink whose Subscribe
// it answered with success, and gives it up on Unsubscribe (whatever it
// answers, unless told to keep it). Logged as "<name>.Subscribe" and
// "<name>.Unsubscribe"; scripting either name sets its answer.
class EventSourceDouble : public DoubleObject, public vyn::IEventSource {
public:
    explicit EventSourceDouble(EventLog& log) : DoubleObject(log, "events") {}

    DOUBLES_OBJECT_OPERATIONS({vyn::IEventSource::IID, static_cast<vyn::IEventSource*>(this)})
    vyn::result_t VYN_CALL Subscribe(vyn::IEventSink* sink) override;
    vyn::result_t VYN_CALL Unsubscribe(vyn::IEventSink* sink) override;

    // Sends event number (1 to 4) to every held sink; the last sink's answer.
    vyn::result_t Fire(int number, std::uint32_t eventId = 0, vyn::IObject* data = nullptr);
    // Unsubscribe leaves the sinks held (a source that does not let go).
    void KeepSinksOnUnsubscribe(bool keep = true) { m_keepSinks = keep; }
    // Gives up every held sink, as a source that goes away would.
    void DropSinks();

    std::size_t held_sinks() const { return m_sinks.size(); }
    std::size_t subscribe_calls() const { return m_subscribeCalls; }
    std::size_t unsubscribe_calls() const { return m_unsubscribeCalls; }
    vyn::IEventSink* last_sink() const { return m_lastSink; }

private:
    std::vector<vyn::IEventSink*> m_sinks;
    bool m_keepSinks = false;
    std::size_t m_subscribeCalls = 0;
    std::size_t m_unsubscribeCalls = 0;
    vyn::IEventSink* m_lastSink = nullptr;
};

// --- processes ---------------------------------------------------------------

// The chain from a process id to its image path, as a fake: the lookup knows
// the paths the test added; each step is one object owned by the fake and
// handed out with a reference. Logged as "processes.FindProcess(<id>)",
// "process.GetImage", "process-image.GetFile", "image-file.GetPath";
// scripting one of those names on its object makes that step answer the code
// (a positive code included) without handing anything out. An id the lookup
// does not know answers vyn::eNotFound.
class ProcessLookupDouble : public DoubleObject, public IProcessLookup {
public:
    explicit ProcessLookupDouble(EventLog& log);

    DOUBLES_OBJECT_OPERATIONS({IProcessLookup::IID, static_cast<IProcessLookup*>(this)})
    vyn::result_t VYN_CALL Reserved1() override { return Unexpected(); }
    vyn::result_t VYN_CALL Reserved2() override { return Unexpected(); }
    vyn::result_t VYN_CALL FindProcess(std::uint32_t processId, IProcess** process) override;

    void AddProcess(std::uint32_t processId, std::u16string path) { m_paths[processId] = std::move(path); }
    std::size_t find_calls() const { return m_findCalls; }
    // References still held on the lookup and the three step objects.
    std::uint32_t references_left() const;
    std::size_t unexpected_calls() const { return m_unexpectedCalls; }

    class Process : public DoubleObject, public IProcess {
    public:
        Process(EventLog& log, ProcessLookupDouble& owner) : DoubleObject(log, "process"), m_owner(&owner) {}
        DOUBLES_OBJECT_OPERATIONS({IProcess::IID, static_cast<IProcess*>(this)})
        vyn::result_t VYN_CALL Reserved1() override { return m_owner->Unexpected(); }
        vyn::result_t VYN_CALL Reserved2() override { return m_owner->Unexpected(); }
        vyn::result_t VYN_CALL GetImage(IProcessImage** image) override;

    private:
        ProcessLookupDouble* m_owner;
    };
    class Image : public DoubleObject, public IProcessImage {
    public:
        Image(EventLog& log, ProcessLookupDouble& owner)
            : DoubleObject(log, "process-image"), m_owner(&owner) {}
        DOUBLES_OBJECT_OPERATIONS({IProcessImage::IID, static_cast<IProcessImage*>(this)})
        vyn::result_t VYN_CALL Reserved1() override { return m_owner->Unexpected(); }
        vyn::result_t VYN_CALL GetFile(IProcessImageFile** file) override;

    private:
        ProcessLookupDouble* m_owner;
    };
    class File : public DoubleObject, public IProcessImageFile {
    public:
        File(EventLog& log, ProcessLookupDouble& owner) : DoubleObject(log, "image-file"), m_owner(&owner) {}
        DOUBLES_OBJECT_OPERATIONS({IProcessImageFile::IID, static_cast<IProcessImageFile*>(this)})
        vyn::result_t VYN_CALL Reserved1() override { return m_owner->Unexpected(); }
        vyn::result_t VYN_CALL GetPath(vyn::wstring_t& path) override;

    private:
        ProcessLookupDouble* m_owner;
    };

    Process process;
    Image image;
    File file;

private:
    vyn::result_t Unexpected() {
        ++m_unexpectedCalls;
        return vyn::eNotImplemented;
    }

    std::map<std::uint32_t, std::u16string> m_paths;
    std::u16string m_currentPath;
    std::size_t m_findCalls = 0;
    std::size_t m_unexpectedCalls = 0;
};

// --- scan callbacks ----------------------------------------------------------

// The host's scan and disinfection callbacks in one object (IScanCallbacks
// primary, IDisinfectCallbacks). Every call is logged with the object's name
// and its arguments, for example "host.OnObjectSkipped(a.exe,5)",
// "host.OnDetect(a.exe,detect)", "host.OnObjectDeleted(a.exe,-)" (no detect),
// and answers what "<operation>(<object name>)" is scripted to (vyn::sOk
// otherwise). A detect argument is shown by its double's name.
class ScanCallbacksDouble : public DoubleObject, public IScanCallbacks, public IDisinfectCallbacks {
public:
    // What one OnObjectScanBegin received.
    struct Begin {
        std::u16string optionsName;
        std::uint32_t objectType;
        std::uint32_t option2;
        std::uint32_t option6;
        std::uint32_t option7;
        std::uint32_t option10;
        vyn::IPropertyBag* properties;
    };

    explicit ScanCallbacksDouble(EventLog& log) : DoubleObject(log, "host") {}

    DOUBLES_OBJECT_OPERATIONS({IScanCallbacks::IID, static_cast<IScanCallbacks*>(this)},
                              {IDisinfectCallbacks::IID, static_cast<IDisinfectCallbacks*>(this)})

    vyn::result_t VYN_CALL OnObjectScanBegin(vyn::IObject* userContext, const ObjectInfo& info,
                                             const ScanOptions& options,
                                             vyn::IPropertyBag* contextProperties) override;
    vyn::result_t VYN_CALL OnObjectScanEnd(vyn::IObject* userContext, const ObjectInfo& info) override;
    vyn::result_t VYN_CALL OnProcessingError(vyn::IObject* userContext, const ObjectInfo& info,
                                             const vyn::result_t& code) override;
    vyn::result_t VYN_CALL OnObjectNotice(vyn::IObject* userContext, const ObjectInfo& info,
                                          std::uint64_t value) override;
    vyn::result_t VYN_CALL OnNestedObjectOffered(vyn::IObject* userContext, const ObjectInfo& info,
                                                 std::uint64_t value) override;
    vyn::result_t VYN_CALL OnObjectSkipped(vyn::IObject* userContext, const ObjectInfo& info,
                                           std::uint32_t reason) override;
    vyn::result_t VYN_CALL OnDetect(vyn::IObject* userContext, const ObjectInfo& info,
                                    vyn::IObject* detect) override;
    vyn::result_t VYN_CALL OnDetectSkipped(vyn::IObject* userContext, const ObjectInfo& info, vyn::IObject* detect,
                                           std::uint32_t reason) override;
    vyn::result_t VYN_CALL GetClientAction(vyn::IObject* userContext, const ObjectInfo& info) override;

    vyn::result_t VYN_CALL OnObjectCured(vyn::IObject* userContext, const ObjectInfo& info,
                                         vyn::IObject* detect) override;
    vyn::result_t VYN_CALL OnCureFailed(vyn::IObject* userContext, const ObjectInfo& info,
                                        vyn::IObject* detect) override;
    vyn::result_t VYN_CALL OnObjectDeleted(vyn::IObject* userContext, const ObjectInfo& info,
                                           vyn::IObject* lastDetect) override;
    vyn::result_t VYN_CALL OnObjectDeletionFailed(vyn::IObject* userContext, const ObjectInfo& info,
                                                  vyn::IObject* lastDetect) override;
    vyn::result_t VYN_CALL OnContainerDeleted(vyn::IObject* userContext, const ObjectInfo& info) override;
    vyn::result_t VYN_CALL OnContainerDeletionFailed(vyn::IObject* userContext, const ObjectInfo& info) override;

    // The user context every call must carry; a call with another one is
    // counted in wrong_user_contexts().
    void ExpectUserContext(vyn::IObject* userContext) { m_userContext = userContext; }
    std::size_t wrong_user_contexts() const { return m_wrongUserContexts; }
    // Calls whose ObjectInfo carried a non-zero deletion ban.
    std::size_t prohibited_infos() const { return m_prohibitedInfos; }
    const std::map<std::string, Begin>& begins() const { return m_begins; }
    // Runs inside GetClientAction before it answers (for example to let a
    // timer run out).
    void OnClientAction(std::function<void()> hook) { m_clientActionHook = std::move(hook); }

private:
    // Logs "<operation>(<object name><args>)", notes the arguments every call
    // carries and answers what "<operation>(<object name>)" is scripted to.
    vyn::result_t Call(const char* operation, vyn::IObject* userContext, const ObjectInfo& info,
                       const std::string& args = "");

    vyn::IObject* m_userContext = nullptr;
    std::size_t m_wrongUserContexts = 0;
    std::size_t m_prohibitedInfos = 0;
    std::map<std::string, Begin> m_begins;
    std::function<void()> m_clientActionHook;
};

// The host's file backup. Backup (logged "backup.Backup(<object name>)")
// hands out a new handle whose Commit and Rollback are logged as
// "backup-handle.Commit" and "backup-handle.Rollback" and counted, unless
// "Backup" is scripted to fail or AnswerWithoutPointer("Backup") is set.
class FileBackupDouble : public DoubleObject, public IFileBackup {
public:
    class Handle : public DoubleObject, public IBackupHandle {
    public:
        Handle(EventLog& log, FileBackupDouble& owner) : DoubleObject(log, "backup-handle"), m_owner(&owner) {}
        DOUBLES_OBJECT_OPERATIONS({IBackupHandle::IID, static_cast<IBackupHandle*>(this)})
        vyn::result_t VYN_CALL Commit() override {
            Log("Commit");
            ++m_owner->m_commits;
            return Scripted("Commit");
        }
        vyn::result_t VYN_CALL Rollback() override {
            Log("Rollback");
            ++m_owner->m_rollbacks;
            return Scripted("Rollback");
        }

    private:
        FileBackupDouble* m_owner;
    };

    explicit FileBackupDouble(EventLog& log) : DoubleObject(log, "backup"), handle(log, *this) {}

    DOUBLES_OBJECT_OPERATIONS({IFileBackup::IID, static_cast<IFileBackup*>(this)})
    vyn::result_t VYN_CALL Backup(vyn::IObject* userContext, const ObjectInfo& info,
                                  IBackupHandle** backupHandle) override;

    std::size_t backups() const { return m_backups; }
    std::size_t commits() const { return m_commits; }
    std::size_t rollbacks() const { return m_rollbacks; }

    // The one handle every successful backup hands out.
    Handle handle;

private:
    std::size_t m_backups = 0;
    std::size_t m_commits = 0;
    std::size_t m_rollbacks = 0;
};

}  // namespace doubles

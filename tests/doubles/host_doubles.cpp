/*
 * Carries out the calls the code under test makes on the host: it loads modules, registers
 * services, delivers events, walks from a process id to a path, and receives scan callbacks. Most
 * operations log the call first, then ask Scripted for an answer, and only then change state or
 * hand out a pointer, so a scripted failure still shows in the event log but has no other effect
 * than the counters and last-argument records. Objects handed out go through QueryInterface or
 * AddRef, which gives the caller a reference to release. The registry works through the service
 * locator it was built with, and the process steps share one current path kept in their lookup.
 */
#include "tests/doubles/host_doubles.h"

#include <string>

#include "antimalware/ravel/portico_boot/source/object_info.h"

namespace doubles {
namespace {

// Every code unit from 0x80 up becomes one '?', so "é.dll" is logged and looked up as "?.dll". A
// null pointer gives "(null)", which keeps it apart from an empty name in the log.
std::string Narrow(const vyn::wchar* text) {
    if (text == nullptr) {
        return "(null)";
    }
    std::string narrow;
    for (; *text != 0; ++text) {
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return narrow;
}

}  // namespace

vyn::result_t VYN_CALL ModuleAccessorDouble::LoadModule(const vyn::wchar* fileName,
                                                        quillon::service_manager::IDataStorage* storage,
                                                        quillon::service_manager::StorageLoadFlags flags,
                                                        quillon::service_manager::IModule** module) {
    const std::string name = Narrow(fileName);
    const std::string operation = "LoadModule(" + name + ")";
    Log(operation);
    // Recorded before the script is consulted, so loaded_names() also lists loads that failed.
    m_loadedNames.push_back(name);
    m_lastStorage = storage;
    m_lastFlags = static_cast<std::uint32_t>(flags);
    // Must be read before the next statement clears it; this is how a test sees whether the caller
    // passed in a null pointer.
    m_lastOutOnEntry = *module;
    *module = nullptr;
    // Looked up ahead of the script because the failure branch below may need the module too.
    const auto it = m_modules.find(name);
    const vyn::result_t scripted = Scripted(operation);
    if (vyn::Failed(scripted)) {
        // The pointer is written without AddRef, so a caller that releases it after the failure
        // gives up a reference it was never given. For a file name that was not added the out
        // parameter stays null.
        if (m_leaveOnFailure.count(operation) != 0 && it != m_modules.end()) {
            *module = it->second;
        }
        return scripted;
    }
    // Comes before the unknown-module check, so a name that was never added can also answer
    // success with a null module.
    if (answers_without_pointer(operation)) {
        return vyn::sOk;
    }
    if (it == m_modules.end()) {
        return vyn::ePlatformModuleNotFound;
    }
    it->second->MarkLoaded();
    return it->second->QueryInterface(quillon::service_manager::IModule::IID,
                                      reinterpret_cast<void**>(module));
}

// Queued answers are used up in order, one per call: with one success and one failure queued, the
// first call succeeds, the second fails, and the third and later ones get the fallback. The answer
// comes from this queue and not from Scripted.
vyn::result_t VYN_CALL YieldsDouble::Yield() {
    Log("Yield");
    ++m_calls;
    if (m_answers.empty()) {
        return m_fallback;
    }
    const vyn::result_t answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

// Drop calls into the locator, so the locator must outlive this registry.
ServiceRegistryDouble::~ServiceRegistryDouble() {
    // Services still registered when the test ends are given back so the
    // module's objects are not leaked on top of the failed balance check.
    for (auto& entry : m_services) {
        Drop(entry.second);
    }
}

vyn::result_t VYN_CALL ServiceRegistryDouble::RegisterService(vyn::clsid_t clsid, vyn::iid_range_t iids,
                                                              vyn::IObject* service) {
    const std::string operation = "RegisterService(" + Hex(clsid) + ")";
    Log(operation);
    const vyn::result_t scripted = Scripted(operation);
    if (vyn::Failed(scripted)) {
        return scripted;
    }
    // The ids form a half-open range, first included and last excluded. An empty range (first
    // equal to last) is accepted: the service is then held but gets no handler in the locator.
    if (service == nullptr || iids.first == nullptr || iids.last < iids.first) {
        return vyn::eInvalidArgument;
    }
    // Refused before AddRef and before the map is touched: overwriting an existing entry would
    // lose the only record of the reference held on the earlier service.
    if (m_services.count(clsid) != 0) {
        return vyn::ePlatformAlreadyExists;
    }
    // This reference is the registration's own; Drop gives it back.
    service->AddRef();
    Registration& registration = m_services[clsid];
    registration = Registration{std::vector<vyn::iid_t>(iids.first, iids.last), service};
    // The handlers capture the bare service pointer and take no reference. They rely on the one
    // taken above, so they may exist only as long as the registration does.
    for (const vyn::iid_t iid : registration.iids) {
        m_locator->Handle(
            iid, [service, iid](std::uint64_t, void** out) { return service->QueryInterface(iid, out); });
    }
    return vyn::sOk;
}

vyn::result_t VYN_CALL ServiceRegistryDouble::UnregisterService(vyn::clsid_t clsid) {
    const std::string operation = "UnregisterService(" + Hex(clsid) + ")";
    Log(operation);
    const vyn::result_t scripted = Scripted(operation);
    if (vyn::Failed(scripted)) {
        return scripted;
    }
    const auto it = m_services.find(clsid);
    if (it == m_services.end()) {
        return vyn::eNotFound;
    }
    // The entry is copied out and erased before the service is released, so code that runs during
    // that release already sees the class id as unregistered.
    Registration registration = it->second;
    m_services.erase(it);
    Drop(registration);
    return vyn::sOk;
}

// The handlers go first, since they hold the bare service pointer and must not be reachable once
// the release may have destroyed the service.
void ServiceRegistryDouble::Drop(Registration& registration) {
    for (const vyn::iid_t iid : registration.iids) {
        m_locator->Forget(iid);
    }
    registration.service->Release();
}

vyn::result_t VYN_CALL ModuleInfoDouble::GetSignatureInfo(SignatureInfo* info) {
    Log("GetSignatureInfo");
    const vyn::result_t scripted = Scripted("GetSignatureInfo");
    if (vyn::Failed(scripted)) {
        return scripted;
    }
    info->flags = m_flags;
    info->organisation.assign(m_organisation.data(), m_organisation.size());
    info->commonName.assign(m_commonName.data(), m_commonName.size());
    // Returns the scripted code and not a fixed vyn::sOk, so a code that does not count as a
    // failure reaches the caller together with the filled record.
    return scripted;
}

// The out parameter is cleared before the script is consulted, so a scripted failure leaves null
// in it. The operation is the bare method name: scripting "OpenByName" applies to all names,
// although the log entry carries the name.
vyn::result_t ModuleInfoProviderDouble::Open(const std::string& operation, ModuleInfoDouble* opened,
                                             IModuleInfo** info) {
    *info = nullptr;
    const vyn::result_t scripted = Scripted(operation);
    if (vyn::Failed(scripted)) {
        return scripted;
    }
    return opened->QueryInterface(IModuleInfo::IID, reinterpret_cast<void**>(info));
}

vyn::result_t VYN_CALL ModuleInfoProviderDouble::OpenByName(const vyn::wstring_t& name, IModuleInfo** info) {
    Log("OpenByName(" + Narrow(name.c_str()) + ")");
    return Open("OpenByName", m_info, info);
}

vyn::result_t VYN_CALL ModuleInfoProviderDouble::OpenByIo(IIO* io, IModuleInfo** info) {
    Log("OpenByIo");
    m_lastIo = io;
    // IO objects are told apart by address. One without an entry from OpenForIo gets the shared
    // information object.
    const auto own = m_ioInfos.find(io);
    return Open("OpenByIo", own != m_ioInfos.end() ? own->second : m_info, info);
}

// The buffer must have room for 16 bytes, and all of them get the same value: with the default
// fill, sixteen times 0x3c. The hash does not depend on the object, so two objects get equal
// hashes unless SetHash is called in between.
vyn::result_t ObjectHashProviderDouble::Write(const std::string& operation, std::uint8_t* hash) {
    const vyn::result_t scripted = Scripted(operation);
    if (vyn::Failed(scripted)) {
        return scripted;
    }
    for (int i = 0; i < 16; ++i) {
        hash[i] = m_fill;
    }
    return scripted;
}

vyn::result_t VYN_CALL ObjectHashProviderDouble::GetIoHash(IIO*, std::uint8_t* hash) {
    Log("GetIoHash");
    return Write("GetIoHash", hash);
}

vyn::result_t VYN_CALL ObjectHashProviderDouble::GetNameHash(const vyn::wstring_t& name, std::uint8_t* hash) {
    Log("GetNameHash(" + Narrow(name.c_str()) + ")");
    return Write("GetNameHash", hash);
}

vyn::result_t VYN_CALL EventSourceDouble::Subscribe(vyn::IEventSink* sink) {
    Log("Subscribe");
    ++m_subscribeCalls;
    m_lastSink = sink;
    const vyn::result_t answer = Scripted("Subscribe");
    // A null sink is counted and logged but not held. A sink subscribed twice is held twice, with
    // one reference for each time.
    if (vyn::Succeeded(answer) && sink != nullptr) {
        sink->AddRef();
        m_sinks.push_back(sink);
    }
    return answer;
}

vyn::result_t VYN_CALL EventSourceDouble::Unsubscribe(vyn::IEventSink* sink) {
    Log("Unsubscribe");
    ++m_unsubscribeCalls;
    m_lastSink = sink;
    const vyn::result_t answer = Scripted("Unsubscribe");
    // Runs whatever the scripted answer is, so a failing Unsubscribe still lets go. One call
    // removes one entry, and a sink that is not held changes nothing here.
    if (!m_keepSinks) {
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (*it == sink) {
                m_sinks.erase(it);
                // Last: the sink's release may destroy its owner.
                sink->Release();
                // The erase above invalidated the iterator, so the loop must not go on.
                break;
            }
        }
    }
    return answer;
}

vyn::result_t EventSourceDouble::Fire(int number, std::uint32_t eventId, vyn::IObject* data) {
    vyn::result_t answer = vyn::sOk;
    // A copy, because a sink may subscribe or unsubscribe from inside its event, which would
    // invalidate an iterator over m_sinks. A sink added meanwhile gets its first event from the
    // next Fire.
    const std::vector<vyn::IEventSink*> sinks = m_sinks;
    // Only the last answer survives: if the first sink fails and the second succeeds, Fire returns
    // success. With no sinks it returns vyn::sOk.
    for (vyn::IEventSink* sink : sinks) {
        switch (number) {
            case 1:
                answer = sink->OnEvent1(eventId, data);
                break;
            case 2:
                answer = sink->OnEvent2(eventId, data);
                break;
            case 3:
                answer = sink->OnEvent3(eventId, data);
                break;
            // Any number other than 1, 2 or 3 is delivered as event 4.
            default:
                answer = sink->OnEvent4(eventId, data);
                break;
        }
    }
    return answer;
}

void EventSourceDouble::DropSinks() {
    std::vector<vyn::IEventSink*> sinks;
    // The list is emptied before the first release, so a sink that calls Unsubscribe while being
    // released is not found and not released twice. While KeepSinksOnUnsubscribe is on, this is
    // the only way the held references are given back.
    sinks.swap(m_sinks);
    for (vyn::IEventSink* sink : sinks) {
        sink->Release();
    }
}

// The step objects only store the lookup's address while they are built; it is not yet complete at
// that point.
ProcessLookupDouble::ProcessLookupDouble(EventLog& log)
    : DoubleObject(log, "processes"), process(log, *this), image(log, *this), file(log, *this) {}

// A step object handed out is counted on that object and not on the lookup, so all four counts are
// needed to notice a reference kept at any step.
std::uint32_t ProcessLookupDouble::references_left() const {
    return references() + process.references() + image.references() + file.references();
}

vyn::result_t VYN_CALL ProcessLookupDouble::FindProcess(std::uint32_t processId, IProcess** process_) {
    const std::string operation = "FindProcess(" + std::to_string(processId) + ")";
    Log(operation);
    ++m_findCalls;
    const vyn::result_t scripted = Scripted(operation);
    // Compared with vyn::sOk and not tested for failure, so a positive code ends the step as well.
    // The out parameter is left untouched on this path and for an unknown id, so the caller should
    // start it at null. The later steps behave the same way when scripted.
    if (scripted != vyn::sOk) {
        return scripted;
    }
    const auto it = m_paths.find(processId);
    if (it == m_paths.end()) {
        return vyn::eNotFound;
    }
    // One path is kept for the whole lookup. After finding process 4 and then process 8, GetPath
    // gives the path of 8, even when reached through the object obtained for 4, so a test should
    // walk one chain at a time.
    m_currentPath = it->second;
    return process.QueryInterface(IProcess::IID, reinterpret_cast<void**>(process_));
}

vyn::result_t VYN_CALL ProcessLookupDouble::Process::GetImage(IProcessImage** image) {
    Log("GetImage");
    const vyn::result_t scripted = Scripted("GetImage");
    if (scripted != vyn::sOk) {
        return scripted;
    }
    return m_owner->image.QueryInterface(IProcessImage::IID, reinterpret_cast<void**>(image));
}

vyn::result_t VYN_CALL ProcessLookupDouble::Image::GetFile(IProcessImageFile** file) {
    Log("GetFile");
    const vyn::result_t scripted = Scripted("GetFile");
    if (scripted != vyn::sOk) {
        return scripted;
    }
    return m_owner->file.QueryInterface(IProcessImageFile::IID, reinterpret_cast<void**>(file));
}

vyn::result_t VYN_CALL ProcessLookupDouble::File::GetPath(vyn::wstring_t& path) {
    Log("GetPath");
    const vyn::result_t scripted = Scripted("GetPath");
    if (scripted != vyn::sOk) {
        return scripted;
    }
    path = m_owner->m_currentPath.c_str();
    return vyn::sOk;
}

namespace {

// Goes by the string's length, so a zero inside the name does not end it, unlike in Narrow. Names
// that differ only outside ASCII give the same text and so share a script name and a begins()
// entry.
std::string NameOf(const vyn::wstring_t& text) {
    std::string narrow;
    for (std::size_t i = 0; i < text.size(); ++i) {
        narrow += text.data()[i] < 0x80 ? static_cast<char>(text.data()[i]) : '?';
    }
    return narrow;
}

std::string DetectName(vyn::IObject* detect) {
    if (detect == nullptr) {
        return "-";
    }
    // A cast across the object's bases: a double inherits from DoubleObject as well as from its
    // interface. An object that is not a double gives null and is shown as "?".
    const auto* known = dynamic_cast<const DoubleObject*>(detect);
    return known != nullptr ? known->name() : "?";
}

}  // namespace

// The arguments appear in the log but not in the script name: a skip of a.exe with reason 5 is
// logged as "OnObjectSkipped(a.exe,5)" and answers what "OnObjectSkipped(a.exe)" is scripted to.
vyn::result_t ScanCallbacksDouble::Call(const char* operation, vyn::IObject* userContext, const ObjectInfo& info,
                                        const std::string& args) {
    const std::string object = NameOf(info.objectName);
    Log(std::string(operation) + "(" + object + args + ")");
    // Mismatches are counted, not asserted, so the call still gets its normal answer. Until
    // ExpectUserContext is called the expected context is null, and any other one counts as wrong.
    if (userContext != m_userContext) {
        ++m_wrongUserContexts;
    }
    if (info.deletionProhibited != 0) {
        ++m_prohibitedInfos;
    }
    return Scripted(std::string(operation) + "(" + object + ")");
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnObjectScanBegin(vyn::IObject* userContext, const ObjectInfo& info,
                                                              const ScanOptions& options,
                                                              vyn::IPropertyBag* contextProperties) {
    // Stored before the answer is chosen, so a begin scripted to fail is recorded too. A second
    // begin for the same name replaces the first. The options name is copied, while the property
    // bag is kept as a bare pointer without a reference.
    m_begins[NameOf(info.objectName)] =
        Begin{std::u16string(options.objectName.data(), options.objectName.size()), options.objectType,
              options.option2, options.option6, options.option7, options.option10, contextProperties};
    return Call("OnObjectScanBegin", userContext, info);
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnObjectScanEnd(vyn::IObject* userContext, const ObjectInfo& info) {
    return Call("OnObjectScanEnd", userContext, info);
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnProcessingError(vyn::IObject* userContext, const ObjectInfo& info,
                                                              const vyn::result_t& code) {
    // Codes are logged through Hex, whereas the values and reasons of the other callbacks are
    // logged in decimal; expected event strings must match that.
    return Call("OnProcessingError", userContext, info, "," + Hex(code));
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnObjectNotice(vyn::IObject* userContext, const ObjectInfo& info,
                                                           std::uint64_t value) {
    return Call("OnObjectNotice", userContext, info, "," + std::to_string(value));
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnNestedObjectOffered(vyn::IObject* userContext,
                                                                  const ObjectInfo& info, std::uint64_t value) {
    return Call("OnNestedObjectOffered", userContext, info, "," + std::to_string(value));
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnObjectSkipped(vyn::IObject* userContext, const ObjectInfo& info,
                                                            std::uint32_t reason) {
    return Call("OnObjectSkipped", userContext, info, "," + std::to_string(reason));
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnDetect(vyn::IObject* userContext, const ObjectInfo& info,
                                                     vyn::IObject* detect) {
    return Call("OnDetect", userContext, info, "," + DetectName(detect));
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnDetectSkipped(vyn::IObject* userContext, const ObjectInfo& info,
                                                            vyn::IObject* detect, std::uint32_t reason) {
    // The detect comes before the reason, as in "OnDetectSkipped(a.exe,detect,3)".
    return Call("OnDetectSkipped", userContext, info, "," + DetectName(detect) + "," + std::to_string(reason));
}

vyn::result_t VYN_CALL ScanCallbacksDouble::GetClientAction(vyn::IObject* userContext, const ObjectInfo& info) {
    // Runs before Call, so whatever the hook logs stands ahead of the "GetClientAction" entry.
    if (m_clientActionHook) {
        m_clientActionHook();
    }
    return Call("GetClientAction", userContext, info);
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnObjectCured(vyn::IObject* userContext, const ObjectInfo& info,
                                                          vyn::IObject* detect) {
    return Call("OnObjectCured", userContext, info, "," + DetectName(detect));
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnCureFailed(vyn::IObject* userContext, const ObjectInfo& info,
                                                         vyn::IObject* detect) {
    return Call("OnCureFailed", userContext, info, "," + DetectName(detect));
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnObjectDeleted(vyn::IObject* userContext, const ObjectInfo& info,
                                                            vyn::IObject* lastDetect) {
    return Call("OnObjectDeleted", userContext, info, "," + DetectName(lastDetect));
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnObjectDeletionFailed(vyn::IObject* userContext,
                                                                   const ObjectInfo& info,
                                                                   vyn::IObject* lastDetect) {
    return Call("OnObjectDeletionFailed", userContext, info, "," + DetectName(lastDetect));
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnContainerDeleted(vyn::IObject* userContext, const ObjectInfo& info) {
    // No detect is passed for containers, so the logged text after the double's name equals the
    // script name, for example "OnContainerDeleted(a.zip)".
    return Call("OnContainerDeleted", userContext, info);
}

vyn::result_t VYN_CALL ScanCallbacksDouble::OnContainerDeletionFailed(vyn::IObject* userContext,
                                                                      const ObjectInfo& info) {
    return Call("OnContainerDeletionFailed", userContext, info);
}

vyn::result_t VYN_CALL FileBackupDouble::Backup(vyn::IObject* /*userContext*/, const ObjectInfo& info,
                                                IBackupHandle** backupHandle) {
    Log("Backup(" + NameOf(info.objectName) + ")");
    // Counts attempts, so backups that fail or hand out no handle are included.
    ++m_backups;
    *backupHandle = nullptr;
    const vyn::result_t answer = Scripted("Backup");
    if (!VYN_SUCCEEDED(answer) || answers_without_pointer("Backup")) {
        return answer;
    }
    // The handle is a member of this double, so the reference does not decide its lifetime but
    // shows whether the caller releases what it was given. Commits and rollbacks of successive
    // backups add up in the same counters.
    handle.AddRef();
    *backupHandle = &handle;
    return answer;
}

}  // namespace doubles

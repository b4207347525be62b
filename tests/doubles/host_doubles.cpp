#include "tests/doubles/host_doubles.h"

namespace doubles {
namespace {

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
    m_loadedNames.push_back(name);
    m_lastStorage = storage;
    m_lastFlags = static_cast<std::uint32_t>(flags);
    *module = nullptr;
    const vyn::result_t scripted = Scripted(operation);
    if (vyn::Failed(scripted)) {
        return scripted;
    }
    if (answers_without_pointer(operation)) {
        return vyn::sOk;
    }
    const auto it = m_modules.find(name);
    if (it == m_modules.end()) {
        return vyn::ePlatformModuleNotFound;
    }
    it->second->MarkLoaded();
    return it->second->QueryInterface(quillon::service_manager::IModule::IID,
                                      reinterpret_cast<void**>(module));
}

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
    if (service == nullptr || iids.first == nullptr || iids.last < iids.first) {
        return vyn::eInvalidArgument;
    }
    if (m_services.count(clsid) != 0) {
        return vyn::ePlatformAlreadyExists;
    }
    service->AddRef();
    Registration& registration = m_services[clsid];
    registration = Registration{std::vector<vyn::iid_t>(iids.first, iids.last), service};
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
    Registration registration = it->second;
    m_services.erase(it);
    Drop(registration);
    return vyn::sOk;
}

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
    return scripted;
}

vyn::result_t ModuleInfoProviderDouble::Open(const std::string& operation, IModuleInfo** info) {
    *info = nullptr;
    const vyn::result_t scripted = Scripted(operation);
    if (vyn::Failed(scripted)) {
        return scripted;
    }
    return m_info->QueryInterface(IModuleInfo::IID, reinterpret_cast<void**>(info));
}

vyn::result_t VYN_CALL ModuleInfoProviderDouble::OpenByName(const vyn::wstring_t& name, IModuleInfo** info) {
    Log("OpenByName(" + Narrow(name.c_str()) + ")");
    return Open("OpenByName", info);
}

vyn::result_t VYN_CALL ModuleInfoProviderDouble::OpenByIo(IIO* io, IModuleInfo** info) {
    Log("OpenByIo");
    m_lastIo = io;
    return Open("OpenByIo", info);
}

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

}  // namespace doubles

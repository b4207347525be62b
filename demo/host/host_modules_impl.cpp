/*
 * Answers a request to load an engine module with a small object around a function already linked
 * into the program. LoadModule picks the factory getter by file name and wraps it in a
 * LinkedModule, whose GetSymbol later gives it out as vynGetObjectFactory. The getter travels as
 * an untyped address, so the caller must cast it back to the right function type.
 */
#include "demo/host/host_modules.h"

#include <string>

#include "demo/avengine/av_engine.h"
#include "demo/lumen/anti_rootkit.h"

namespace demo::host {

namespace {

// A linked engine library seen as a loaded module: its one export.
class LinkedModule final : public Object<quillon::service_manager::IModule> {
public:
    explicit LinkedModule(vyn::FactoryGetter getter) : m_getter(getter) {}
    vyn::result_t VYN_CALL GetSymbol(const char* name, quillon::service_manager::ptr_t* address) override {
        if (name == nullptr || address == nullptr) {
            return vyn::eInvalidArgument;
        }
        if (std::string(name) != "vynGetObjectFactory") {
            *address = nullptr;
            return vyn::ePlatformSymbolNotFound;
        }
        *address = reinterpret_cast<quillon::service_manager::ptr_t>(m_getter);
        return vyn::sOk;
    }

private:
    vyn::FactoryGetter m_getter;
};

}  // namespace

vyn::result_t LinkedModules::LoadModule(const vyn::wchar* fileName, quillon::service_manager::IDataStorage* storage,
                                        quillon::service_manager::StorageLoadFlags,
                                        quillon::service_manager::IModule** module) try {
    // The storage has to be given, though nothing is read from it.
    if (fileName == nullptr || storage == nullptr || module == nullptr) {
        return vyn::eInvalidArgument;
    }
    *module = nullptr;
    // The match is exact, case included: "AVENGINE.EFI" is not found.
    const std::u16string name(fileName);
    vyn::FactoryGetter getter = nullptr;
    if (name == u"avengine.efi") {
        getter = &demo::avengine::GetObjectFactory;
    } else if (name == u"lumen.rmd") {
        getter = &demo::lumen::GetObjectFactory;
    } else {
        return vyn::ePlatformFileNotFound;
    }
    vyn::objptr_t<quillon::service_manager::IModule> made(new LinkedModule(getter));
    *module = made.Detach();
    return vyn::sOk;
} catch (...) {
    return vyn::eOutOfMemory;
}

}  // namespace demo::host

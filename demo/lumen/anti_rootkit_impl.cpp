#include "demo/lumen/anti_rootkit.h"

#include <vector>

#include "antimalware/ravel/portico_boot/source/engine_interfaces.h"
#include "antimalware/ravel/portico_boot/source/multi_cleanup.h"
#include "antimalware/ravel/portico_boot/source/scan_options.h"
#include "antimalware/ravel/portico_boot/source/startup_scanner.h"
#include "demo/common/demo_interfaces.h"
#include "demo/common/demo_object.h"
#include "demo/common/engine_factory.h"
#include "demo/common/io_bytes.h"
#include "demo/common/window_io.h"
#include "demo/lumen/startup_list.h"
#include "vyn/rtl/property_bag.h"
#include "vyn/rtl/vector.h"

namespace demo::lumen {

namespace {

constexpr vyn::result_t kSystemCritical = vyn::eUnspecifiedError;

// The session's interfaces for one run, asked once from its locator.
struct SessionLink {
    explicit SessionLink(vyn::IServiceLocator* locator)
        : contexts(Service<IIOContextFactory>(locator)),
          interrupt(Service<IInterruptChecker>(locator)),
          files(Service<IDemoFileOpener>(locator)) {}

    bool Interrupted() const { return interrupt && interrupt->CheckInterrupted() != vyn::sOk; }

    vyn::objptr_t<IIOContextFactory> contexts;
    vyn::objptr_t<IInterruptChecker> interrupt;
    vyn::objptr_t<IDemoFileOpener> files;
};

// Hands one object to a new context of the module; answers what the
// context answered (the scan's result), or 0 when no context was made.
vyn::result_t HandOver(SessionLink& link, vyn::IServiceLocator* locator, vyn::IPropertyBag* properties,
                       IIO* io, const ProcessIoSettings& base, const std::u16string& name) {
    vyn::objptr_t<vyn::IObject> made;
    const vyn::result_t created =
        link.contexts->CreateObject(locator, properties, avengine::IIOContext::IID, made.Ref());
    if (created == vyn::eOperationCanceled) {
        return created;
    }
    vyn::objptr_t<avengine::IIOContext> context = Query<avengine::IIOContext>(made.Get());
    if (!context) {
        return vyn::sOk;
    }
    ProcessIoSettings settings(base);
    settings.m_objectName.assign(name.data(), name.size());
    return context->ProcessIo(io, &settings);
}

class AntiRootkit final : public Object<IAntiRootkit, IBootSectorsEngine, ISystemCriticalObjects, IEfiPathResolver,
                                        IStorageObjectState, IObjectState> {
public:
    // The locator is the module's layer for this object; it outlives it.
    explicit AntiRootkit(vyn::IServiceLocator* locator) : m_locator(locator) {}

    vyn::result_t VYN_CALL StartupScan(vyn::IServiceLocator* locator, vyn::IPropertyBag* properties,
                                       const StartupScanParams* params) override try {
        if (locator == nullptr || properties == nullptr || params == nullptr ||
            params->size != StartupScanParams::kSize || params->processIoSettings == nullptr) {
            return vyn::eInvalidArgument;
        }
        SessionLink link(locator);
        if (!link.contexts || !link.files) {
            return vyn::eNotSupported;
        }
        if (auto phase = Service<IUserContextSwitch>(locator)) {
            phase->SwitchUserContext(reinterpret_cast<std::uintptr_t>(kStartupPhase), 1);
        }
        for (const StartupEntry& entry : m_list.entries) {
            if (entry.kind == StartupKind::BootSector) {
                continue;
            }
            if (link.Interrupted()) {
                return vyn::eOperationCanceled;
            }
            vyn::objptr_t<IIO> io;
            if (VYN_FAILED(link.files->Open(entry.path.c_str(), io.Ref())) || !io) {
                continue;
            }
            if (HandOver(link, locator, properties, io.Get(), *params->processIoSettings, entry.path) ==
                vyn::eOperationCanceled) {
                return vyn::eOperationCanceled;
            }
        }
        return vyn::sOk;
    } catch (...) {
        return vyn::eOutOfMemory;
    }

    vyn::result_t VYN_CALL Reserved2() override { return vyn::eNotImplemented; }
    vyn::result_t VYN_CALL Reserved3() override { return vyn::eNotImplemented; }
    vyn::result_t VYN_CALL Reserved4() override { return vyn::eNotImplemented; }
    vyn::result_t VYN_CALL Reserved5() override { return vyn::eNotImplemented; }

    // Deletes every object of the list that can be deleted and reports each.
    vyn::result_t VYN_CALL Cleanup(vyn::IServiceLocator* locator, const void* objects, void*,
                                   const CleanupParams* params) override try {
        if (locator == nullptr || objects == nullptr || params == nullptr || params->size != CleanupParams::kSize) {
            return vyn::eInvalidArgument;
        }
        const auto& list = *static_cast<const vyn::vector_t<vyn::IObject*>*>(objects);
        auto interrupt = Service<IInterruptChecker>(locator);
        auto sink = Service<ICleanupEventSink>(locator);
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (interrupt && interrupt->CheckInterrupted() != vyn::sOk) {
                return vyn::eOperationCanceled;
            }
            auto deleter = Query<IIODeleter>(list[i]);
            const vyn::result_t deleted = deleter ? deleter->Delete() : vyn::eInterfaceNotSupported;
            if (sink) {
                sink->OnEvent(VYN_SUCCEEDED(deleted) ? kCleanupObjectDeleted : kCleanupDeletionFailed, 0, i);
            }
        }
        return vyn::sOk;
    } catch (...) {
        return vyn::eOutOfMemory;
    }

    vyn::result_t VYN_CALL ScanBootSectors(vyn::IServiceLocator* locator, const BootSectorsScanParams* params,
                                           std::uint32_t* state) override try {
        if (locator == nullptr || params == nullptr || params->processIoSettings == nullptr || state == nullptr) {
            return vyn::eInvalidArgument;
        }
        SessionLink link(locator);
        if (!link.contexts || !link.files) {
            return vyn::eNotSupported;
        }
        vyn::PropertyBag properties;
        for (const StartupEntry& entry : m_list.entries) {
            if (entry.kind != StartupKind::BootSector) {
                continue;
            }
            if (link.Interrupted()) {
                return vyn::eOperationCanceled;
            }
            vyn::objptr_t<IIO> disk;
            if (VYN_FAILED(link.files->Open(entry.path.c_str(), disk.Ref())) || !disk) {
                continue;
            }
            vyn::objptr_t<IDemoIo> bytes = Query<IDemoIo>(disk.Get());
            std::uint64_t size = 0;
            if (!bytes || VYN_FAILED(disk->GetSize(&size))) {
                continue;
            }
            const std::u16string name = entry.path + kBootSectorSuffix;
            vyn::objptr_t<IIO> sector(
                new WindowIo(bytes.Get(), 0, size < kBootSectorSize ? size : kBootSectorSize, name.c_str()));
            if (HandOver(link, locator, &properties, sector.Get(), *params->processIoSettings, name) ==
                vyn::eOperationCanceled) {
                return vyn::eOperationCanceled;
            }
            ++*state;
        }
        return vyn::sOk;
    } catch (...) {
        return vyn::eOutOfMemory;
    }

    vyn::result_t VYN_CALL Reserved1() override { return vyn::eNotImplemented; }

    vyn::result_t VYN_CALL CheckObject(const vyn::wchar* path) override {
        if (path == nullptr) {
            return vyn::eInvalidArgument;
        }
        for (const StartupEntry& entry : m_list.entries) {
            if (entry.kind == StartupKind::Loader && SameVolumePath(entry.path.c_str(), path)) {
                return kSystemCritical;
            }
        }
        for (const std::u16string& added : m_added) {
            if (SameVolumePath(added.c_str(), path)) {
                return kSystemCritical;
            }
        }
        return vyn::sOk;
    }

    vyn::result_t VYN_CALL AddObject(const vyn::wchar* path) override try {
        if (path == nullptr) {
            return vyn::eInvalidArgument;
        }
        m_added.emplace_back(path);
        return vyn::sOk;
    } catch (...) {
        return vyn::eOutOfMemory;
    }

    vyn::result_t VYN_CALL RemoveObject(const vyn::wchar* path) override {
        for (auto it = m_added.begin(); it != m_added.end(); ++it) {
            if (SameVolumePath(it->c_str(), path)) {
                m_added.erase(it);
                return vyn::sOk;
            }
        }
        return vyn::eNotFound;
    }

    // The demo knows no firmware device paths.
    vyn::result_t VYN_CALL ResolvePath(const vyn::wchar*, vyn::IObject** resolved) override {
        if (resolved != nullptr) {
            *resolved = nullptr;
        }
        return vyn::eNotImplemented;
    }
    vyn::result_t VYN_CALL ResolveDevice(const void*, vyn::IObject** resolved) override {
        if (resolved != nullptr) {
            *resolved = nullptr;
        }
        return vyn::eNotImplemented;
    }

    vyn::result_t VYN_CALL SetStorage(quillon::service_manager::IDataStorage* storage) override {
        return storage != nullptr ? vyn::sOk : vyn::eInvalidArgument;
    }

    vyn::result_t VYN_CALL Verify(std::uint64_t) override {
        return Service<IDemoFileOpener>(m_locator) ? vyn::sOk : vyn::eNotSupported;
    }

    // Reads the start-up list; a volume without one has nothing to start.
    vyn::result_t VYN_CALL Init(std::uint64_t) override try {
        auto files = Service<IDemoFileOpener>(m_locator);
        if (!files) {
            return vyn::eNotSupported;
        }
        vyn::objptr_t<IIO> listFile;
        if (VYN_FAILED(files->Open(kStartupListPath, listFile.Ref())) || !listFile) {
            m_list = StartupList{};
            return vyn::sOk;
        }
        std::vector<std::uint8_t> text;
        const vyn::result_t read = ReadWholeObject(listFile.Get(), kStartupListLimit, text);
        if (VYN_FAILED(read)) {
            return read;
        }
        StartupList list = ParseStartupList(reinterpret_cast<const char*>(text.data()), text.size());
        if (list.badLine != 0) {
            return vyn::eBasesCorrupted;
        }
        m_list = std::move(list);
        return vyn::sOk;
    } catch (...) {
        return vyn::eOutOfMemory;
    }

private:
    vyn::IServiceLocator* m_locator;
    StartupList m_list;
    std::vector<std::u16string> m_added;
};

}  // namespace

vyn::result_t VYN_CALL GetObjectFactory(vyn::IServiceLocator*, vyn::clsid_t clsid, vyn::IObjectFactory** factory) {
    return GetEngineFactory<AntiRootkit>(clsid, anti_rootkit::CLSID_ANTI_ROOTKIT, factory);
}

}  // namespace demo::lumen

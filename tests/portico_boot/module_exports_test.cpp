#include "antimalware/ravel/portico_boot/source/module_exports.h"

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "antimalware/ravel/portico_boot/source/class_factory.h"
#include "ravel/exclude/file_exclusion.h"
#include "ravel/exclude/pup_exclusion.h"
#include "ravel/exclude/signature_exclusion.h"
#include "ravel/exclude/trusted_apps.h"
#include "tests/doubles/host_engine_fixture.h"
#include "tests/doubles/probe_object.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/objptr.h"

// The program's operator new, replaced so that a test can make the next
// allocation fail: the factory objects of the class table are made with
// operator new, not with the host's allocator. Unarmed, it is malloc and free.
// Every non-aligned form is replaced so that no block of one form is released
// by the library's counterpart.
namespace {

// Tests run on one thread; a plain counter is enough.
std::size_t g_newFailures = 0;

void* AllocateBlock(std::size_t size) noexcept {
    if (g_newFailures != 0) {
        --g_newFailures;
        return nullptr;
    }
    return std::malloc(size != 0 ? size : 1);
}

void* AllocateBlockOrThrow(std::size_t size) {
    void* block = AllocateBlock(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

// Makes the next `count` allocations through operator new fail while it lives.
class NewFailure {
public:
    explicit NewFailure(std::size_t count = 1) { g_newFailures = count; }
    ~NewFailure() { g_newFailures = 0; }
    NewFailure(const NewFailure&) = delete;
    NewFailure& operator=(const NewFailure&) = delete;

    // Armed failures that no allocation has met yet.
    std::size_t pending() const { return g_newFailures; }
};

}  // namespace

void* operator new(std::size_t size) {
    return AllocateBlockOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateBlockOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateBlock(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateBlock(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace {

using IProbeA = doubles::IProbe<0x0a000001>;
using IProbeB = doubles::IProbe<0x0a000002>;

// A class as the class table's rows create them.
class ProbeClass : public vyn::ModuleClass<doubles::Tagged<IProbeA>, doubles::Tagged<IProbeB>> {
public:
    explicit ProbeClass(vyn::IServiceLocator* locator) : ModuleClass(locator) {}
};

// A class with an initialisation step; the test scripts its answer.
class InitProbeClass : public vyn::ModuleClass<doubles::Tagged<IProbeA>> {
public:
    explicit InitProbeClass(vyn::IServiceLocator* locator) : ModuleClass(locator) {}
    vyn::result_t Init(vyn::IServiceLocator* locator) {
        s_initLocators.push_back(locator);
        return s_initAnswer;
    }

    static vyn::result_t s_initAnswer;
    static std::vector<vyn::IServiceLocator*> s_initLocators;
};
vyn::result_t InitProbeClass::s_initAnswer = vyn::sOk;
std::vector<vyn::IServiceLocator*> InitProbeClass::s_initLocators;

class ModuleExportsTest : public doubles::HostEngineTest {
protected:
    ModuleExportsTest() {
        InitProbeClass::s_initAnswer = vyn::sOk;
        InitProbeClass::s_initLocators.clear();
    }

    template <class T, vyn::CreationStep Step = vyn::CreationStep::kNone>
    vyn::objptr_t<vyn::IObjectFactory> Factory() {
        vyn::objptr_t<vyn::IObjectFactory> factory;
        EXPECT_EQ(
            (vyn::CreateFactory<T, Step>(locator(), vyn::IObjectFactory::IID, vyn::AsOut(factory.Ref()))),
            vyn::sOk);
        return factory;
    }
};

// An id outside the class table answers "Not implemented" and leaves a null
// factory; the scan engine factory is not the exclusion manager's getter's.
TEST_F(ModuleExportsTest, ClassIdsWithoutABuiltClassAnswerNotImplementedWithANullFactory) {
    vyn::IObjectFactory* notHers = reinterpret_cast<vyn::IObjectFactory*>(0x1);
    EXPECT_EQ(vynGetObjectFactory_excludemanager(locator(), 0xf3d62b70, &notHers), vyn::eNotImplemented);
    EXPECT_EQ(notHers, nullptr);
    const vyn::clsid_t ids[] = {0, 0xdeadbeef};
    for (const vyn::clsid_t id : ids) {
        vyn::IObjectFactory* factory = reinterpret_cast<vyn::IObjectFactory*>(0x1);
        EXPECT_EQ(vynGetObjectFactory(locator(), id, &factory), vyn::eNotImplemented) << id;
        EXPECT_EQ(factory, nullptr) << id;
        factory = reinterpret_cast<vyn::IObjectFactory*>(0x1);
        EXPECT_EQ(vynGetObjectFactory_excludemanager(locator(), id, &factory), vyn::eNotImplemented) << id;
        EXPECT_EQ(factory, nullptr) << id;
    }
    EXPECT_EQ(vynCanUnloadModule(), 0u);
    EXPECT_TRUE(tracer().records().empty());
}

// The rows of the class table whose classes are built, reached as the host
// reaches them. Each later class adds its id here when it fills its row.
const vyn::clsid_t kBuiltClasses[] = {0xf3d62b70, exclude::files::eCLSID, exclude::signature::eCLSID,
                                      exclude::pup::eCLSID, exclude::trusted::eCLSID};

TEST_F(ModuleExportsTest, FactoriesOfBuiltRowsAnswerOnlyTheFactoryInterfaceAndKeepTheModuleLoaded) {
    for (const vyn::clsid_t id : kBuiltClasses) {
        EXPECT_EQ(vynCanUnloadModule(), 0u) << id;
        vyn::objptr_t<vyn::IObjectFactory> factory;
        ASSERT_EQ(vynGetObjectFactory(locator(), id, factory.Ref()), vyn::sOk) << id;
        ASSERT_TRUE(factory) << id;
        // Held, with nothing created through it yet.
        EXPECT_EQ(vynCanUnloadModule(), 1u) << id;

        for (const vyn::iid_t iid : {vyn::IObject::IID, vyn::IObjectFactory::IID}) {
            vyn::objptr_t<vyn::IObject> same;
            EXPECT_EQ(factory->QueryInterface(iid, vyn::AsOut(same.Ref())), vyn::sOk) << id;
            EXPECT_EQ(static_cast<void*>(same.Get()), static_cast<void*>(factory.Get())) << id;
        }
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(factory->QueryInterface(0x4eade642, &out), vyn::eInterfaceNotSupported) << id;
        EXPECT_EQ(out, nullptr) << id;

        factory.Reset();
        EXPECT_EQ(vynCanUnloadModule(), 0u) << id;
    }
    EXPECT_EQ(allocator().alloc_calls(), 0u) << "a factory object is not the host's to allocate";
}

// A failed getter answers a null factory whatever failed: here the factory
// object of a built row cannot be made, and an id outside the table is asked
// for while memory is short.
TEST_F(ModuleExportsTest, FailedGetterAnswersANullFactoryOnEveryPath) {
    using Getter = vyn::result_t(VYN_CALL*)(vyn::IServiceLocator*, vyn::clsid_t, vyn::IObjectFactory**);
    struct Row {
        const char* name;
        Getter getter;
        vyn::clsid_t clsid;
        vyn::result_t code;
    };
    const Row rows[] = {
        {"export, file exclusions", &vynGetObjectFactory, exclude::files::eCLSID, vyn::eOutOfMemory},
        {"export, signature exclusions", &vynGetObjectFactory, exclude::signature::eCLSID, vyn::eOutOfMemory},
        {"exclusion getter, file exclusions", &vynGetObjectFactory_excludemanager, exclude::files::eCLSID,
         vyn::eOutOfMemory},
        {"export, outside the table", &vynGetObjectFactory, 0xdeadbeef, vyn::eNotImplemented},
        {"exclusion getter, outside the table", &vynGetObjectFactory_excludemanager, 0xdeadbeef,
         vyn::eNotImplemented},
    };
    for (const Row& row : rows) {
        vyn::IObjectFactory* factory = reinterpret_cast<vyn::IObjectFactory*>(0x1);
        vyn::result_t result = vyn::sOk;
        {
            NewFailure failure;
            result = row.getter(locator(), row.clsid, &factory);
        }
        EXPECT_EQ(result, row.code) << row.name;
        EXPECT_EQ(factory, nullptr) << row.name;
    }
    EXPECT_EQ(vynCanUnloadModule(), 0u);
    // The factories that could not be made are traced as construction failures.
    EXPECT_EQ(tracer().texts(vyn::kTraceError),
              std::vector<std::string>(3, "Exception during object construction: std::bad_alloc"));
}

// A null out pointer is refused instead of written through.
TEST_F(ModuleExportsTest, NullOutPointersAreRefused) {
    for (const vyn::clsid_t id : {0xf3d62b70u, 0x71d491dcu, 0x12345678u}) {
        EXPECT_EQ(vynGetObjectFactory(locator(), id, nullptr), vyn::eInvalidArgument) << id;
        EXPECT_EQ(vynGetObjectFactory_excludemanager(locator(), id, nullptr), vyn::eInvalidArgument) << id;
    }
    EXPECT_EQ((vyn::CreateFactory<ProbeClass>(locator(), vyn::IObjectFactory::IID, nullptr)),
              vyn::eInvalidArgument);

    auto plain = Factory<ProbeClass>();
    auto withInit = Factory<InitProbeClass, vyn::CreationStep::kInit>();
    EXPECT_EQ(plain->CreateInstance(locator(), IProbeA::IID, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(withInit->CreateInstance(locator(), IProbeA::IID, nullptr), vyn::eInvalidArgument);
    EXPECT_EQ(allocator().alloc_calls(), 0u);
    EXPECT_TRUE(InitProbeClass::s_initLocators.empty());
}

TEST_F(ModuleExportsTest, CanUnloadOnlyWhenNoFactoryAndNoObjectIsLeft) {
    EXPECT_EQ(vynCanUnloadModule(), 0u);
    auto factory = Factory<ProbeClass>();
    EXPECT_EQ(vynCanUnloadModule(), 1u);

    vyn::objptr_t<IProbeA> object;
    ASSERT_EQ(factory->CreateInstance(locator(), IProbeA::IID, vyn::AsOut(object.Ref())), vyn::sOk);
    factory.Reset();
    EXPECT_EQ(vynCanUnloadModule(), 1u);

    object.Reset();
    EXPECT_EQ(vynCanUnloadModule(), 0u);
}

TEST_F(ModuleExportsTest, FactoryAnswersOnlyTheFactoryInterfaceAndClearsTheOutPointerOtherwise) {
    auto factory = Factory<ProbeClass>();
    for (const vyn::iid_t iid : {vyn::IObject::IID, vyn::IObjectFactory::IID}) {
        vyn::objptr_t<vyn::IObject> same;
        EXPECT_EQ(factory->QueryInterface(iid, vyn::AsOut(same.Ref())), vyn::sOk);
        EXPECT_EQ(static_cast<void*>(same.Get()), static_cast<void*>(factory.Get()));
    }
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->QueryInterface(0x4eade642, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);

    // An interface id the factory lacks refuses the factory itself.
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ((vyn::CreateFactory<ProbeClass>(locator(), 0x4eade642, &out)), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ModuleExportsTest, CreateInstanceAnswersTheRequestedSubObjectFromTheHostsAllocator) {
    auto factory = Factory<ProbeClass>();
    vyn::objptr_t<IProbeB> second;
    ASSERT_EQ(factory->CreateInstance(locator(), IProbeB::IID, vyn::AsOut(second.Ref())), vyn::sOk);
    EXPECT_EQ(second->Tag(), IProbeB::IID);
    EXPECT_EQ(allocator().outstanding_blocks(), 1u);

    // An id outside the class's row: created, then destroyed again.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(locator(), 0x87634d8f, &out), vyn::eInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(allocator().alloc_calls(), 2u);
    EXPECT_EQ(allocator().outstanding_blocks(), 1u);
}

// The host calls the class table's factories by slot index: CreateInstance 3.
TEST_F(ModuleExportsTest, FactoryCreatesFromSlotThree) {
    auto factory = Factory<ProbeClass>();
    void* out = nullptr;
    ASSERT_EQ(doubles::CallSlot<vyn::result_t>(factory.Get(), 3, locator(), IProbeB::IID, &out), vyn::sOk);
    vyn::objptr_t<IProbeB> second = vyn::objptr_t<IProbeB>::Adopt(static_cast<IProbeB*>(out));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Tag(), IProbeB::IID);
}

TEST_F(ModuleExportsTest, InitStepRunsWithTheObjectsOwnLocator) {
    auto factory = Factory<InitProbeClass, vyn::CreationStep::kInit>();
    vyn::objptr_t<IProbeA> object;
    ASSERT_EQ(factory->CreateInstance(locator(), IProbeA::IID, vyn::AsOut(object.Ref())), vyn::sOk);
    ASSERT_EQ(InitProbeClass::s_initLocators.size(), 1u);
    EXPECT_EQ(InitProbeClass::s_initLocators[0], locator());
    EXPECT_TRUE(tracer().records().empty());
}

TEST_F(ModuleExportsTest, FailedInitStepDestroysTheObjectAndTracesTheCode) {
    struct Row {
        vyn::result_t code;
        const char* text;
    };
    const Row rows[] = {
        {vyn::eUnspecifiedError, "Failed to construct object; result = 8000004b"},
        {vyn::eOperationCanceled, "Failed to construct object; result = 80000051"},
    };
    auto factory = Factory<InitProbeClass, vyn::CreationStep::kInit>();
    for (const Row& row : rows) {
        InitProbeClass::s_initAnswer = row.code;
        void* out = reinterpret_cast<void*>(0x1);
        const std::size_t recordsBefore = tracer().records().size();
        EXPECT_EQ(factory->CreateInstance(locator(), IProbeA::IID, &out), row.code);
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1)) << "a failed creation writes nothing";
        ASSERT_EQ(tracer().records().size(), recordsBefore + 1);
        EXPECT_EQ(tracer().records().back().level, vyn::kTraceError);
        EXPECT_EQ(tracer().records().back().text, row.text);
        EXPECT_EQ(allocator().outstanding_blocks(), 0u);
    }
}

}  // namespace

/*
 * Searches objects for byte patterns read from a text base, and cures them in place. An engine
 * object needs its storage first, then the base loaded by Init, before it makes contexts; each
 * context refers to the engine's signature list. ProcessIo asks the scanner whether to go on, then
 * sends plain objects to ScanBytes and containers to ScanMembers. Members go to contexts made by
 * the scanner's own factory, so nesting passes through the scanner. Trouble with one object is
 * reported as an event and answered with success, while a cancellation is returned through every
 * level.
 */
#include "demo/avengine/av_engine.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "antimalware/ravel/portico_boot/source/engine_interfaces.h"
#include "antimalware/ravel/portico_boot/source/scan_options.h"
#include "demo/avengine/container_format.h"
#include "demo/avengine/pattern_search.h"
#include "demo/avengine/signature_base.h"
#include "demo/common/demo_interfaces.h"
#include "demo/common/demo_object.h"
#include "demo/common/engine_factory.h"
#include "demo/common/io_bytes.h"
#include "demo/common/window_io.h"
#include "vyn/rtl/property_bag.h"
#include "vyn/rtl/variant.h"

namespace demo::avengine {

namespace {

// Bounds for the read size that the host may set. The lower one also rules out 0, with which
// ScanBytes could read nothing and would find nothing.
constexpr std::uint32_t kMinChunk = 64;
constexpr std::uint32_t kMaxChunk = 1 << 20;
// A cure overwrites the pattern with this byte.
constexpr std::uint8_t kCureFill = '*';
// An object that keeps showing patterns after this many cures is left alone.
constexpr int kMaxCuresPerObject = 16;
// Danger of every demo verdict: high.
constexpr std::uint32_t kVerdictDanger = 2;

using SignatureList = std::vector<Signature>;

// Keeps its own copy of the signature, so it stays valid if the scanner holds it longer than the
// context or the engine's list.
class Detect final : public Object<IDetect> {
public:
    explicit Detect(const Signature& signature) : m_signature(signature) {}

    vyn::result_t VYN_CALL GetVerdict(VerdictInfo* verdict) override try {
        // The caller fills in size beforehand; a structure of another size is refused before
        // anything is written to it.
        if (verdict == nullptr || verdict->size != VerdictInfo::kSize) {
            return vyn::eInvalidArgument;
        }
        verdict->detectDanger = kVerdictDanger;
        verdict->detectStatus = 0;
        verdict->thirdVerdictWord = 0;
        verdict->verdictName.assign(m_signature.name.data(), m_signature.name.size());
        return vyn::sOk;
    } catch (...) {
        // Copying the name can throw on allocation, and an exception must not cross the interface,
        // so it becomes a result code. The other methods with a catch block do the same.
        return vyn::eOutOfMemory;
    }

    vyn::result_t VYN_CALL GetProperties(vyn::IPropertyBag* properties) override try {
        if (properties == nullptr) {
            return vyn::eInvalidArgument;
        }
        vyn::variant curable;
        curable.set<std::uint32_t>(m_signature.curable ? 1 : 0);
        return properties->Set(kDetectPropertyCurable, &curable);
    } catch (...) {
        return vyn::eOutOfMemory;
    }

private:
    const Signature m_signature;
};

// The object's bytes for the container listing.
class IoSource final : public ByteSource {
public:
    // Borrows the pointer; ProcessIo holds the reference for as long as the listing runs.
    explicit IoSource(IDemoIo* io) : m_io(io) {}
    long long ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
        std::uint32_t done = 0;
        if (VYN_FAILED(m_io->Read(offset, buffer, static_cast<std::uint32_t>(size), &done))) {
            return -1;
        }
        // May be less than size: a short read is an answer, and only a failed one gives -1.
        return done;
    }

private:
    IDemoIo* m_io;
};

// The scanner's interfaces for one object, asked once from its locator.
struct ScannerLink {
    // The scanner may lack any of these interfaces, so each pointer can be empty and is tested
    // before use.
    explicit ScannerLink(vyn::IServiceLocator* locator)
        : events(Service<IIOProcessingEvents>(locator)),
          events2(Service<IIOProcessingEvents2>(locator)),
          detects(Service<IDetectHandler>(locator)),
          interrupt(Service<IInterruptChecker>(locator)),
          nested(Service<IIOContextFactory>(locator)) {}

    // Without a checker the scan is never interrupted. With one, any answer but sOk stops it,
    // error codes included.
    bool Interrupted() const { return interrupt && interrupt->CheckInterrupted() != vyn::sOk; }

    vyn::objptr_t<IIOProcessingEvents> events;
    vyn::objptr_t<IIOProcessingEvents2> events2;
    vyn::objptr_t<IDetectHandler> detects;
    vyn::objptr_t<IInterruptChecker> interrupt;
    vyn::objptr_t<IIOContextFactory> nested;
};

class EngineObject;

class EngineContext final : public Object<::avengine::IIOContext> {
public:
    // The locator and the bag are the scanner's; the scanner releases the
    // context before either goes.
    EngineContext(EngineObject* engine, vyn::IServiceLocator* locator, vyn::IPropertyBag* properties);

    vyn::result_t VYN_CALL ProcessIo(IIO* ioObject, const ProcessIoSettings* settings) override try {
        if (ioObject == nullptr || settings == nullptr) {
            return vyn::eInvalidArgument;
        }
        ScannerLink link(m_locator);
        if (link.events) {
            const vyn::result_t check = link.events->OnObjectCheck(0);
            if (check != vyn::sOk) {
                // Skipped by the scanner: nothing to do. Stopped: pass it on.
                return check == vyn::eOperationCanceled ? check : vyn::sOk;
            }
        }
        vyn::objptr_t<IDemoIo> bytes = Query<IDemoIo>(ioObject);
        std::uint64_t size = 0;
        // An object that gives no bytes or no size is reported and left with success, so the
        // scanner can go on to others.
        if (!bytes || VYN_FAILED(ioObject->GetSize(&size))) {
            if (link.events) {
                link.events->OnProcessingError(vyn::eMediaError);
            }
            return vyn::sOk;
        }
        IoSource source(bytes.Get());
        const ContainerListing listing = ListContainer(source, size);
        // A container's own bytes are not searched, only its members'. Every other kind of listing
        // is scanned as plain bytes.
        if (listing.kind == ContainerKind::Container) {
            return ScanMembers(link, bytes.Get(), *settings, listing);
        }
        return ScanBytes(link, bytes.Get(), size);
    } catch (...) {
        return vyn::eOutOfMemory;
    }

private:
    vyn::result_t ScanBytes(ScannerLink& link, IDemoIo* bytes, std::uint64_t size);
    vyn::result_t ScanMembers(ScannerLink& link, IDemoIo* bytes, const ProcessIoSettings& settings,
                              const ContainerListing& listing);

    // Keeps the engine alive, since m_signatures refers to the list inside it. The chunk size is a
    // copy, so a later change of settings does not reach a context already made.
    vyn::objptr_t<IIOContextFactory> m_engine;
    const SignatureList& m_signatures;
    std::uint32_t m_chunkSize;
    vyn::IServiceLocator* m_locator;
    vyn::IPropertyBag* m_properties;
};

// The two Init methods differ only in their argument: the pointer brings optional settings, the
// 64-bit number loads the signature base.
class EngineObject final : public Object<IIOContextFactory, IEngineInit, IStorageObjectState, IObjectState> {
public:
    explicit EngineObject(vyn::IServiceLocator*) {}

    // The context is handed over with one reference, which the caller releases.
    vyn::result_t VYN_CALL CreateObject(vyn::IServiceLocator* locator, vyn::IPropertyBag* properties,
                                        vyn::iid_t contextId, vyn::IObject** context) override try {
        if (locator == nullptr || properties == nullptr || context == nullptr ||
            contextId != ::avengine::IIOContext::IID) {
            return vyn::eInvalidArgument;
        }
        // Init accepts no empty base, so an empty list means that none has been loaded yet.
        if (m_signatures.empty()) {
            return vyn::eNotInitialized;
        }
        *context = (new EngineContext(this, locator, properties))->AsPrimary();
        (*context)->AddRef();
        return vyn::sOk;
    } catch (...) {
        return vyn::eOutOfMemory;
    }

    vyn::result_t VYN_CALL Init(const void* engineSettings) override {
        // No settings is valid and keeps the default chunk size. A structure larger than the known
        // one is accepted too, and only its known part is read.
        if (engineSettings == nullptr) {
            return vyn::sOk;
        }
        const auto* settings = static_cast<const AvEngineSettings*>(engineSettings);
        if (settings->size < sizeof(AvEngineSettings)) {
            return vyn::eInvalidArgument;
        }
        // Brought into range instead of refused: 10 becomes 64, and 2097152 becomes 1048576.
        m_chunkSize = std::min(std::max(settings->chunkSize, kMinChunk), kMaxChunk);
        return vyn::sOk;
    }

    vyn::result_t VYN_CALL SetStorage(quillon::service_manager::IDataStorage* storage) override {
        // A storage without the opener interface leaves m_storage empty, even if one was set
        // before, and Verify and the loading Init then answer eNotInitialized.
        m_storage = Query<IDemoFileOpener>(storage);
        return m_storage ? vyn::sOk : vyn::eInterfaceNotSupported;
    }

    vyn::result_t VYN_CALL Verify(std::uint64_t) override {
        return m_storage ? vyn::sOk : vyn::eNotInitialized;
    }

    // Loads the signature base; a base that is missing, too large, broken or
    // empty fails the engine's start.
    vyn::result_t VYN_CALL Init(std::uint64_t) override try {
        if (!m_storage) {
            return vyn::eNotInitialized;
        }
        vyn::objptr_t<IIO> base;
        const vyn::result_t opened = m_storage->Open(kSignatureBaseName, base.Ref());
        // An opening that succeeds but yields no object counts as not found.
        if (VYN_FAILED(opened) || !base) {
            return VYN_FAILED(opened) ? opened : vyn::eNotFound;
        }
        std::vector<std::uint8_t> text;
        const vyn::result_t read = ReadWholeObject(base.Get(), kSignatureBaseLimit, text);
        if (VYN_FAILED(read)) {
            return read;
        }
        ParsedBase parsed = ParseSignatureBase(reinterpret_cast<const char*>(text.data()), text.size());
        // One bad line refuses the whole base; badLine is 0 when there is none.
        if (parsed.badLine != 0 || parsed.signatures.empty()) {
            return vyn::eBasesCorrupted;
        }
        // Replaced only after every check has passed, so a failed load leaves the earlier list in
        // place.
        m_signatures = std::move(parsed.signatures);
        return vyn::sOk;
    } catch (...) {
        return vyn::eOutOfMemory;
    }

    const SignatureList& signatures() const { return m_signatures; }
    std::uint32_t chunkSize() const { return m_chunkSize; }

private:
    vyn::objptr_t<IDemoFileOpener> m_storage;
    SignatureList m_signatures;
    std::uint32_t m_chunkSize = AvEngineSettings{}.chunkSize;
};

// Defined here because it needs the complete EngineObject, while EngineObject::CreateObject needs
// the complete EngineContext.
EngineContext::EngineContext(EngineObject* engine, vyn::IServiceLocator* locator, vyn::IPropertyBag* properties)
    : m_engine(engine->AsPrimary()),
      m_signatures(engine->signatures()),
      m_chunkSize(engine->chunkSize()),
      m_locator(locator),
      m_properties(properties) {}

// Reads from wherever the search asks next, until a match or the end. A match is reported, and
// only a successful cure lets the scan go on, so an uncured object gives at most one further
// detection after its cures.
vyn::result_t EngineContext::ScanBytes(ScannerLink& link, IDemoIo* bytes, std::uint64_t size) {
    PatternSearch search(m_signatures);
    search.Restart(0);
    std::vector<std::uint8_t> chunk(m_chunkSize);
    int cures = 0;
    while (search.NextOffset() < size) {
        if (link.Interrupted()) {
            return vyn::eOperationCanceled;
        }
        std::uint32_t done = 0;
        // Asks for a full chunk even near the end; done tells how much of the buffer is valid.
        const vyn::result_t read = bytes->Read(search.NextOffset(), chunk.data(), m_chunkSize, &done);
        if (VYN_FAILED(read)) {
            if (link.events) {
                link.events->OnProcessingError(read);
            }
            return vyn::sOk;
        }
        // The object gave less than its stated size. Without this stop the same offset would be
        // read forever.
        if (done == 0) {
            break;
        }
        PatternMatch match;
        if (!search.Feed(chunk.data(), done, match)) {
            continue;
        }
        const Signature& signature = m_signatures[match.signature];
        vyn::objptr_t<IDetect> detect(new Detect(signature));
        // With no detection handler the answer is sOk, which leaves the object as it is.
        const vyn::result_t answer = link.detects ? link.detects->OnDetect(detect.Get()) : vyn::sOk;
        if (answer == vyn::eOperationCanceled) {
            return answer;
        }
        // The limit is tested after reporting: with 16 cures done, a 17th pattern is still
        // reported but not overwritten.
        if (answer != kEngineCureObject || !signature.curable || cures == kMaxCuresPerObject) {
            // Left as it is: the scanner decides what happens to it next.
            return vyn::sOk;
        }
        // As long as the pattern, so the object's size and the offsets of whatever surrounds it do
        // not change.
        const std::vector<std::uint8_t> fill(signature.pattern.size(), kCureFill);
        const vyn::result_t written =
            bytes->Write(match.offset, fill.data(), static_cast<std::uint32_t>(fill.size()));
        if (VYN_FAILED(written)) {
            if (link.events) {
                link.events->OnCureFailed();
            }
            return vyn::sOk;
        }
        ++cures;
        if (link.events) {
            link.events->OnObjectCured();
        }
        // Goes on just behind the fill: a 5-byte pattern at offset 100 is overwritten up to 104,
        // and the search resumes at 105. The chunk still holds the bytes from before the write, so
        // the rest is read again.
        search.Restart(match.offset + fill.size());
    }
    return vyn::sOk;
}

vyn::result_t EngineContext::ScanMembers(ScannerLink& link, IDemoIo* bytes, const ProcessIoSettings& settings,
                                         const ContainerListing& listing) {
    if (!link.nested) {
        return vyn::sOk;
    }
    for (const ContainerMember& member : listing.members) {
        if (link.Interrupted()) {
            return vyn::eOperationCanceled;
        }
        // Only a cancellation matters here; any other answer lets the member be scanned.
        if (link.events2 && link.events2->OnNestedObjectAnnounced() == vyn::eOperationCanceled) {
            return vyn::eOperationCanceled;
        }
        vyn::objptr_t<vyn::IObject> made;
        const vyn::result_t created =
            link.nested->CreateObject(m_locator, m_properties, ::avengine::IIOContext::IID, made.Ref());
        if (created == vyn::eOperationCanceled) {
            return created;
        }
        vyn::objptr_t<::avengine::IIOContext> context = Query<::avengine::IIOContext>(made.Get());
        // A member that got no usable context is skipped, and the remaining ones are still
        // scanned.
        if (!context) {
            continue;
        }
        // The member is named after the container: "<container>/<member>".
        ProcessIoSettings memberSettings(settings);
        const std::u16string name = Widen(member.name);
        // The settings are copied afresh for each member, so names do not pile up: in "a.box",
        // members "x" and "y" become "a.box/x" and "a.box/y".
        memberSettings.m_objectName.append(u"/", 1);
        memberSettings.m_objectName.append(name.data(), name.size());
        vyn::objptr_t<IIO> io(new WindowIo(bytes, member.offset, member.size, memberSettings.m_objectName.c_str()));
        const vyn::result_t scanned = context->ProcessIo(io.Get(), &memberSettings);
        // Any other failure stays with this member and does not stop the loop.
        if (scanned == vyn::eOperationCanceled) {
            return scanned;
        }
    }
    return vyn::sOk;
}

}  // namespace

// The locator is not used: the engine gets its storage later, through SetStorage, and each context
// gets its own locator in CreateObject.
vyn::result_t VYN_CALL GetObjectFactory(vyn::IServiceLocator*, vyn::clsid_t clsid, vyn::IObjectFactory** factory) {
    return GetEngineFactory<EngineObject>(clsid, CLSID_AVENGINE_LORBASE, factory);
}

}  // namespace demo::avengine

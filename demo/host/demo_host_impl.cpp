/*
 * Carries one demo run from its settings to an exit code. RunDemoScan builds a Run, whose objects
 * share one Volume and one set of HostCounters, and ScanWithModule takes the module through
 * factory, engine and session to the boot-sector, start-up and file scans. They run in that order
 * because the file scan leaves out what the start-up scan has reported, and a failed scan ends the
 * chain. The ScanReport is both the printer and the sink handed to the module. At the end module
 * objects go before the host objects that serve them, so that the leak counts mean something.
 */
#include "demo/host/demo_host.h"

#include <algorithm>
#include <vector>

#include "antimalware/ravel/excludemanager/src/exclusion_rule.h"
#include "antimalware/ravel/portico_boot/source/boot_sectors_scanner.h"
#include "antimalware/ravel/portico_boot/source/multi_cleanup.h"
#include "antimalware/ravel/portico_boot/source/scan_engine.h"
#include "antimalware/ravel/portico_boot/source/scan_session.h"
#include "antimalware/ravel/portico_boot/source/startup_scanner.h"
#include "demo/common/demo_object.h"
#include "demo/common/io_bytes.h"
#include "demo/host/host_objects.h"
#include "demo/host/module_signers.h"
#include "demo/host/scan_report.h"
#include "demo/host/settings.h"
#include "demo/host/system_calls.h"
#include "demo/host/volume.h"
#include "vyn/rtl/property_bag.h"
#include "vyn/rtl/result_code_text.h"
#include "vyn/rtl/vector.h"

namespace demo::host {

namespace {

constexpr vyn::clsid_t kScanEngineFactoryClass = 0xf3d62b70;
// Read limit in bytes (65536) for the settings file and for the signer list alike.
constexpr std::uint64_t kSettingsLimit = 64 * 1024;

// Eight hex digits, highest first and with leading zeros kept, so 0x20000002 prints as
// "0x20000002"; the description follows in brackets only when there is one and it is not empty.
std::string CodeText(vyn::result_t code) {
    std::string text = "0x";
    const char digits[] = "0123456789abcdef";
    for (int shift = 28; shift >= 0; shift -= 4) {
        text.push_back(digits[(static_cast<std::uint32_t>(code) >> shift) & 0xf]);
    }
    const vyn::wchar* description = vyn::GetResultCodeDescription(code);
    if (description != nullptr && *description != 0) {
        text += " (" + Narrow(std::u16string(description)) + ")";
    }
    return text;
}

// One summary line: the label, then the number in a column.
std::string Row(const std::string& label, std::uint64_t value) {
    std::string line = "  " + label;
    // The number starts after 40 characters: "  detected" is 10 long and gets 30 spaces. A line
    // already 40 or longer still gets one space, so label and number never run together.
    line.resize(std::max<std::size_t>(line.size() + 1, 40), ' ');
    return line + std::to_string(value);
}

// Returns false only for a file that was read but has a bad line. Without a file the caller's
// settings keep their defaults, and they are replaced only once the whole text has parsed, so a
// rejected file changes nothing.
bool LoadSettings(const Volume& volume, ScanReport& report, Settings& settings) {
    std::vector<std::uint8_t> text;
    if (!volume.ReadFile(kSettingsPath, kSettingsLimit, text)) {
        report.Print(std::string("settings: ") + kSettingsPath + " not found, using the defaults");
        return true;
    }
    const ParsedSettings parsed = ParseSettings(reinterpret_cast<const char*>(text.data()), text.size());
    // Zero means that every line parsed; otherwise this is the line number to show the user.
    if (parsed.badLine != 0) {
        report.Print(std::string("settings: ") + kSettingsPath + " line " + std::to_string(parsed.badLine) +
                     " is not a setting; nothing was scanned");
        return false;
    }
    settings = parsed.settings;
    return true;
}

// The files the volume lists as signed or trusted; none without a list.
bool LoadSigners(const Volume& volume, ScanReport& report, std::vector<SignedFile>& files) {
    std::vector<std::uint8_t> text;
    if (!volume.ReadFile(kSignersPath, kSettingsLimit, text)) {
        return true;
    }
    ParsedSigners parsed = ParseSigners(reinterpret_cast<const char*>(text.data()), text.size());
    if (parsed.badLine != 0) {
        report.Print(std::string("signers: ") + kSignersPath + " line " + std::to_string(parsed.badLine) +
                     " does not name a file and its signer; nothing was scanned");
        return false;
    }
    report.Print("signers: " + std::to_string(parsed.files.size()) + " file(s) signed or trusted in " +
                 kSignersPath);
    files = std::move(parsed.files);
    return true;
}

// A limit of 0 means no limit, here as in MakeScanSettings, and is printed as "none".
void PrintSettings(ScanReport& report, const Settings& settings) {
    std::string line = "settings: actions " + DescribeActions(settings.actionMask);
    line += ", size limit " + (settings.sizeLimit == 0 ? std::string("none") : std::to_string(settings.sizeLimit) + " bytes");
    line += ", time limit " + (settings.timeLimit == 0 ? std::string("none") : std::to_string(settings.timeLimit) + " ms");
    line += ", " + std::to_string(settings.excludes.size()) + " exclusion mask(s)";
    report.Print(line);
}

// A factory getter that refuses, as an engine module's would when it cannot
// make its factory.
vyn::result_t VYN_CALL RefusingFactoryGetter(vyn::IServiceLocator*, vyn::clsid_t, vyn::IObjectFactory** factory) {
    if (factory != nullptr) {
        *factory = nullptr;
    }
    return vyn::eAccessDenied;
}

// A loaded module whose factory getter is the refusing one; the module stays
// loaded (and is unloaded) as the real accessor made it.
class RefusingModule final : public Object<quillon::service_manager::IModule> {
public:
    // Keeps a reference to the real module, so that it stays loaded while the wrapper lives and is
    // let go with it.
    explicit RefusingModule(quillon::service_manager::IModule* loaded) : m_loaded(loaded) {}
    vyn::result_t VYN_CALL GetSymbol(const char* name, quillon::service_manager::ptr_t* address) override {
        // The real lookup goes first, so a failed one or another symbol passes through unchanged.
        // Only a getter that was found is swapped, and the replacement needs the same signature
        // because the address travels without a type.
        const vyn::result_t found = m_loaded->GetSymbol(name, address);
        if (VYN_SUCCEEDED(found) && name != nullptr && std::string(name) == "vynGetObjectFactory") {
            *address = reinterpret_cast<quillon::service_manager::ptr_t>(&RefusingFactoryGetter);
        }
        return found;
    }

private:
    vyn::objptr_t<quillon::service_manager::IModule> m_loaded;
};

// The host's module accessor, with the factory of one engine module refusing
// (the settings' refuse-factory).
class RefusingAccessor final : public Object<quillon::service_manager::IModuleAccessor> {
public:
    RefusingAccessor(quillon::service_manager::IModuleAccessor* accessor, std::u16string refused)
        : m_accessor(accessor), m_refused(std::move(refused)) {}
    vyn::result_t VYN_CALL LoadModule(const vyn::wchar* fileName, quillon::service_manager::IDataStorage* storage,
                                      quillon::service_manager::StorageLoadFlags flags,
                                      quillon::service_manager::IModule** module) override try {
        // The real load comes first as well: its errors reach the module as they are, and a module
        // whose name is not exactly m_refused is handed on unwrapped.
        const vyn::result_t loaded = m_accessor->LoadModule(fileName, storage, flags, module);
        if (VYN_SUCCEEDED(loaded) && *module != nullptr && std::u16string(fileName) == m_refused) {
            quillon::service_manager::IModule* real = *module;
            *module = nullptr;
            vyn::objptr_t<quillon::service_manager::IModule> wrapped(new RefusingModule(real));
            // The wrapper has its own reference by now, so this drops the one LoadModule gave.
            // Released any earlier, the module could be gone before the wrapper holds it.
            real->Release();
            *module = wrapped.Detach();
        }
        return loaded;
    } catch (...) {
        // The string and the wrapper both allocate; an exception must not cross the interface into
        // the module, so it becomes a result code.
        return vyn::eOutOfMemory;
    }

private:
    vyn::objptr_t<quillon::service_manager::IModuleAccessor> m_accessor;
    std::u16string m_refused;
};

// Everything one run holds; released in reverse order of making.
struct Run {
    explicit Run(const HostSetup& setup) : volume(setup.root) {}

    // The volume and the counters come first because the objects below keep references to them.
    // Members are destroyed in reverse order of declaration, so these two outlive them on the
    // early returns too.
    Volume volume;
    HostCounters counters;
    vyn::objptr_t<HostAllocator> allocator;
    vyn::objptr_t<HostTracer> tracer;
    vyn::objptr_t<FolderFiles> volumeFiles;
    vyn::objptr_t<FolderFiles> storage;
    vyn::objptr_t<ModuleSigners> signers;
    vyn::objptr_t<HostLocator> locator;
    vyn::objptr_t<FileBackup> backup;
    vyn::objptr_t<HostYields> yields;
    // Made before the other objects, since loading the settings already prints. On the normal path
    // it also goes last: RunDemoScan clears the others by hand and then prints the summary.
    vyn::objptr_t<ScanReport> report;
};

// The mask adds 4 for exclusions, 1 for size and 2 for time. A size limit alone gives 5, both
// limits give 7, and no limits give 4.
ScanSettings MakeScanSettings(const Settings& settings) {
    ScanSettings scan;
    // Exclusions always; the size and time filters when the settings set a limit.
    scan.filterMask = 4 | (settings.sizeLimit != 0 ? 1 : 0) | (settings.timeLimit != 0 ? 2 : 0);
    scan.sizeLimit = settings.sizeLimit;
    scan.timeLimit = settings.timeLimit;
    scan.actionMask = settings.actionMask;
    return scan;
}

// Turns a result into a bool for the callers' early returns, and prints the failed step with its
// code, so callers need no message of their own.
bool Reported(ScanReport& report, const char* what, vyn::result_t result) {
    if (VYN_FAILED(result)) {
        report.Print(std::string("module: the ") + what + " failed: " + CodeText(result));
        return false;
    }
    return true;
}

// The same yields go to the creation and to the scan, so the host can stop either. The findings
// reach the report during Scan; the return value only tells whether the scan itself worked.
bool ScanBootSectors(Run& run, IScanEngine& engine, IScanSession* session, const ScanSettings& scanSettings) {
    ScanReport& report = *run.report;
    report.Print("boot sectors:");
    vyn::objptr_t<IBootSectorsScanner> scanner;
    if (!Reported(report, "boot-sector scanner",
                  engine.CreateBootSectorScanner(session, run.yields.Get(), scanner.Ref()))) {
        return false;
    }
    BootSectorsScanSettings settings;
    settings.scanSettings = scanSettings;
    return Reported(report, "boot-sector scan", scanner->Scan(&settings, run.report.Get(), run.yields.Get()));
}

// The host's cleanup list: the files the settings name, as IO objects.
class CleanupList final : public Object<ICleanupObjectEnumerator> {
public:
    explicit CleanupList(std::vector<vyn::objptr_t<IIO>> objects) : m_objects(std::move(objects)) {}
    vyn::result_t VYN_CALL Next(ICleanupEntry** entry) override;

private:
    std::vector<vyn::objptr_t<IIO>> m_objects;
    // Index of the next object to hand out, from 0 up to the size of the list. It never goes back,
    // so a list serves one pass.
    std::size_t m_next = 0;
};

// One item of the list. It holds its own reference to the file, so it stays usable after the list
// is gone.
class CleanupEntry final : public Object<ICleanupEntry> {
public:
    explicit CleanupEntry(IIO* object) : m_object(object) {}
    // Each call hands out one more reference, which the caller has to release; the entry keeps its
    // own.
    vyn::result_t VYN_CALL GetObject(vyn::IObject** object) override {
        if (object == nullptr) {
            return vyn::eInvalidArgument;
        }
        *object = m_object.Get();
        (*object)->AddRef();
        return vyn::sOk;
    }

private:
    vyn::objptr_t<IIO> m_object;
};

// With two objects the first two calls return entries 0 and 1, and the third finds m_next at 2 and
// answers eNotFound, which marks the end. An empty list answers that at once.
vyn::result_t CleanupList::Next(ICleanupEntry** entry) {
    if (entry == nullptr || m_next == m_objects.size()) {
        return vyn::eNotFound;
    }
    vyn::objptr_t<ICleanupEntry> made(new CleanupEntry(m_objects[m_next++].Get()));
    *entry = made.Detach();
    return vyn::sOk;
}

// Uses the scanner of the finished start-up scan. A path that cannot be used is reported and
// skipped, and does not fail the cleanup.
bool RunCleanup(Run& run, IStartupScanner& scanner, const Settings& settings) {
    ScanReport& report = *run.report;
    report.Print("cleanup:");
    std::vector<vyn::objptr_t<IIO>> objects;
    std::vector<std::string> names;
    for (const std::string& path : settings.cleanup) {
        vyn::objptr_t<FileIo> file(new FileIo(run.volume, run.counters, path));
        // The path check comes first and short-circuits, so a path that fails it is never opened.
        if (!Volume::IsSafePath(path) || !file->Open()) {
            report.Print("  missing   " + path + "  (not on the volume)");
            continue;
        }
        objects.emplace_back(static_cast<IIO*>(file.Get()));
        // Names and objects grow together, so the same index means the same file in both. If the
        // first of three paths is missing, both lists hold the second and the third.
        names.push_back(path);
    }
    report.SetCleanupNames(names);
    vyn::objptr_t<IMultiCleanup> cleanup;
    if (!Reported(report, "cleanup", scanner.CreateMultiCleanup(cleanup.Ref()))) {
        return false;
    }
    // The list takes over the file references, and `objects` is not used after this. It may be
    // empty, and the module is still asked to clean up.
    vyn::objptr_t<ICleanupObjectEnumerator> list(new CleanupList(std::move(objects)));
    return Reported(report, "cleanup", cleanup->Cleanup(list.Get(), run.report.Get(), run.yields.Get()));
}

bool ScanStartupObjects(Run& run, IScanEngine& engine, IScanSession* session, const ScanSettings& scanSettings,
                        const Settings& settings) {
    ScanReport& report = *run.report;
    report.Print("start-up objects:");
    vyn::objptr_t<IStartupScanner> scanner;
    if (!Reported(report, "start-up scanner", engine.CreateStartupScanner(session, run.yields.Get(), scanner.Ref()))) {
        return false;
    }
    StartupScanSettings startup;
    startup.scanSettings = scanSettings;
    if (!Reported(report, "start-up scan", scanner->Scan(&startup, run.report.Get(), run.yields.Get()))) {
        return false;
    }
    // Without cleanup paths the start-up step is complete here. Otherwise the cleanup's result
    // becomes the result of the whole step.
    return settings.cleanup.empty() || RunCleanup(run, *scanner, settings);
}

// Returns false only when the run was cancelled. Files that cannot be opened or whose scan fails
// get a line in the report, and the loop goes on.
bool ScanEveryFile(Run& run, IScanSession* session, const ScanSettings& scanSettings, const Settings& settings) {
    ScanReport& report = *run.report;
    std::vector<std::string> files;
    run.volume.ListFiles("", files);
    // The list is complete before the first scan, so the filter sees only what earlier scans
    // reported, and the total is known for the progress lines.
    std::vector<std::string> toScan;
    for (const std::string& path : files) {
        // The host's own folder is not the volume's content; objects the
        // start-up scan has reported are not scanned twice.
        if (path.compare(0, sizeof(kScannerFolder), std::string(kScannerFolder) + "/") != 0 &&
            !report.Reported(Widen(path))) {
            toScan.push_back(path);
        }
    }
    report.Print("files: " + std::to_string(toScan.size()) + " to scan");
    vyn::PropertyBag properties;
    std::size_t done = 0;
    std::size_t nextQuarter = 1;
    bool cancelled = false;
    for (const std::string& path : toScan) {
        vyn::objptr_t<FileIo> file(new FileIo(run.volume, run.counters, path));
        if (!file->Open()) {
            report.Print("  unreadable " + path);
            continue;
        }
        // Armed just before this file's scan, so the value counts polls from here: 1 cancels at
        // the next poll, 3 lets two pass and cancels at the third. A file that is skipped or
        // unreadable never arms it.
        if (path == settings.cancelAt.path) {
            run.yields->CancelAt(settings.cancelAt.value);
        }
        const vyn::result_t scanned =
            session->Scan(static_cast<IIO*>(file.Get()), &scanSettings, run.report->AsPrimary(), &properties,
                          run.report.Get(), run.yields.Get());
        if (scanned == vyn::eOperationCanceled && run.yields->cancelled()) {
            // Once cancelled, every further object is still offered to the
            // module, which must answer each as cancelled (the report says so)
            // and touch none.
            cancelled = true;
            // Skips the count below, so no progress lines appear after a cancel.
            continue;
        }
        // Otherwise the module stopped this object only (its time limit):
        // the report has said why, and the scan goes on.
        if (VYN_FAILED(scanned) && scanned != vyn::eOperationCanceled) {
            report.Print("  failed    " + path + "  (" + CodeText(scanned) + ")");
        }
        // Failed files count as done, unreadable ones do not, so one unreadable file of ten leaves
        // the last line at 75%. The division below is never by zero, as the loop runs only when
        // there are files.
        ++done;
        // A progress line whenever another quarter of the files is done.
        const std::size_t quarter = done * 4 / toScan.size();
        // With ten files the lines come at 3, 5, 8 and 10 done. One file can pass several
        // quarters: with two files the first prints 50% and 25% is never shown, which is why
        // nextQuarter is set from the quarter reached.
        if (quarter >= nextQuarter) {
            report.Print("  -- " + std::to_string(quarter * 25) + "% (" + std::to_string(done) + " of " +
                         std::to_string(toScan.size()) + " files)");
            nextQuarter = quarter + 1;
        }
    }
    if (cancelled) {
        report.Print("files: the scan was cancelled");
    }
    return !cancelled;
}

// Every failure before the session returns kRunFailed; a module that starts but refuses a session
// gives kRunCouldNotScan, so the two can be told apart by exit code.
int ScanWithModule(const HostSetup& setup, Run& run, const Settings& settings) {
    ScanReport& report = *run.report;
    vyn::IServiceLocator* locator = run.locator->AsPrimary();
    vyn::objptr_t<vyn::IObjectFactory> moduleFactory;
    vyn::result_t result = setup.getObjectFactory(locator, kScanEngineFactoryClass, moduleFactory.Ref());
    // A success code without an object counts as a failure too, here and in the later steps, so no
    // null pointer is used further down.
    if (VYN_FAILED(result) || !moduleFactory) {
        report.Print("module: no scan engine factory: " + CodeText(result));
        return kRunFailed;
    }
    vyn::objptr_t<IScanEngineFactory> engineFactory;
    result = moduleFactory->CreateInstance(locator, IScanEngineFactory::IID,
                                           reinterpret_cast<void**>(engineFactory.Ref()));
    moduleFactory = nullptr;
    if (VYN_FAILED(result) || !engineFactory) {
        report.Print("module: the scan engine factory did not start: " + CodeText(result));
        return kRunFailed;
    }

    // The module takes its own vector and string types, so the masks are copied over one by one.
    // The factory gets them before it makes the engine.
    vyn::vector_t<exclude::object_mask_t> masks;
    for (const ExcludeMask& exclude : settings.excludes) {
        exclude::object_mask_t mask;
        mask.mask.assign(exclude.mask.data(), exclude.mask.size());
        mask.recurse = exclude.recurse;
        masks.push_back(mask);
    }
    result = engineFactory->SetExcludeList(masks);
    if (VYN_FAILED(result)) {
        report.Print("module: the exclusion masks were refused: " + CodeText(result));
        return kRunFailed;
    }

    ScanEngineSettings engineSettings;
    vyn::objptr_t<IScanEngine> engine;
    vyn::objptr_t<quillon::service_manager::IModuleAccessor> accessor(setup.accessor);
    // The wrapper is put in only when the settings name a module to refuse; otherwise the module
    // gets the host's accessor directly.
    if (!settings.refuseFactory.empty()) {
        accessor = new RefusingAccessor(setup.accessor, settings.refuseFactory);
    }
    result = engineFactory->CreateScanEngine(run.storage.Get(), accessor.Get(), run.yields.Get(), &engineSettings,
                                             engine.Ref());
    if (VYN_FAILED(result) || !engine) {
        report.Print("module: the engine modules did not start: " + CodeText(result) + " (see " + kTraceLogPath +
                     ")");
        return kRunFailed;
    }
    report.Print("module: scan engine started with avengine.efi and lumen.rmd");

    vyn::objptr_t<IScanSession> session;
    result = engine->CreateScanSession(run.backup.Get(), session.Ref());
    if (VYN_FAILED(result) || !session) {
        report.Print("module: the module cannot scan: CreateScanSession answered " + CodeText(result));
        report.Print("nothing was scanned");
        return kRunCouldNotScan;
    }
    const ScanSettings scanSettings = MakeScanSettings(settings);
    int status = kRunCompleted;
    // Short-circuits: after a failed boot-sector scan neither of the others runs, and the file
    // scan needs the start-up scan's results in the report.
    if (!ScanBootSectors(run, *engine, session.Get(), scanSettings) ||
        !ScanStartupObjects(run, *engine, session.Get(), scanSettings, settings) ||
        !ScanEveryFile(run, session.Get(), scanSettings, settings)) {
        status = kRunFailed;
    }
    // On return the session, the engine and the factory are released in that order, before
    // RunDemoScan lets go of the host objects they were given.
    return status;
}

}  // namespace

int RunDemoScan(const HostSetup& setup) {
    // Taken before the run makes anything, so objects the caller already holds, such as its
    // accessor, are not counted as leaks.
    const std::uint32_t baseline = DemoLiveObjects();
    const std::uint64_t started = sys::NowMs();
    int status = kRunCompleted;
    std::uint64_t leakedBlocks = 0;
    ReportTotals totals;
    {
        // The block ends the life of the Run and its report, so that the object count below sees
        // none of this run's own objects.
        Run run(setup);
        run.report = new ScanReport(run.counters);
        ScanReport& report = *run.report;
        report.Print("demo scan on " + setup.platform);
        Settings settings;
        if (!LoadSettings(run.volume, report, settings)) {
            // Leaves before any host object but the report is made and before the module is
            // called; no summary or leak line follows.
            return kRunSettingsRejected;
        }
        PrintSettings(report, settings);
        std::vector<SignedFile> signedFiles;
        if (!LoadSigners(run.volume, report, signedFiles)) {
            return kRunSettingsRejected;
        }
        // Set before any FileIo exists; the files reach these faults through the shared counters.
        run.counters.faults.slowRead = settings.slowRead;
        run.counters.faults.failWrite = settings.failWrite;
        sys::MakeDir(run.volume.Path(kBackupFolder));
        run.allocator = new HostAllocator();
        run.tracer = new HostTracer(run.volume, run.counters);
        run.volumeFiles = new FolderFiles(run.volume, run.counters, "");
        run.storage = new FolderFiles(run.volume, run.counters, kStoragePath);
        run.signers = new ModuleSigners(std::move(signedFiles));
        run.locator = new HostLocator(run.allocator.Get(), run.tracer.Get(), run.volumeFiles.Get());
        run.locator->ServeModuleInfo(run.signers.Get());
        run.backup = new FileBackup(run.volume, run.counters);
        run.yields = new HostYields();
        report.SetYields(run.yields.Get());
        // A missing trace log is only reported; the scan runs without it.
        if (!run.tracer->opened()) {
            report.Print(std::string("trace log: cannot write ") + kTraceLogPath);
        }
        status = ScanWithModule(setup, run, settings);
        totals = report.totals();
        // The report outlives the yields, so it has to let go of them first.
        report.SetYields(nullptr);
        run.yields = nullptr;
        run.backup = nullptr;
        run.locator = nullptr;
        run.signers = nullptr;
        run.storage = nullptr;
        run.volumeFiles = nullptr;
        run.tracer = nullptr;
        // Read once the objects above are released, but before the allocator goes, because the
        // count lives in it.
        leakedBlocks = run.allocator->liveBlocks();
        run.allocator = nullptr;

        const std::uint64_t elapsed = sys::NowMs() - started;
        report.Print("summary:");
        report.Print(Row("objects scanned", totals.scanned));
        // Reasons 1 to 6 get a row each, and only when something was skipped for them; index 0 is
        // never printed.
        for (std::uint32_t reason = 1; reason < 7; ++reason) {
            if (totals.skipped[reason] != 0) {
                report.Print(Row(std::string("skipped, ") + SkipReasonText(reason), totals.skipped[reason]));
            }
        }
        report.Print(Row("detected", totals.detected));
        if (totals.excluded != 0) {
            report.Print(Row("excluded by the signature exclusions", totals.excluded));
        }
        report.Print(Row("cured", totals.cured));
        report.Print(Row("deleted", totals.deleted));
        report.Print(Row("backed up", run.counters.backupsMade));
        report.Print(Row("refused, system-critical", totals.refused));
        if (!settings.cleanup.empty()) {
            report.Print(Row("deleted by the cleanup", totals.cleaned));
        }
        report.Print(Row("elapsed", elapsed) + " ms");
        report.Print(std::string("output: cured files in place, backups in ") + kBackupFolder + ", trace records in " +
                     kTraceLogPath);
    }
    const std::uint32_t liveObjects = DemoLiveObjects() - baseline;
    // Asked only after everything taken from the module is released; any answer but 0 means it is
    // still busy. A setup without this export counts as not busy.
    const std::uint32_t moduleBusy = setup.canUnloadModule != nullptr ? setup.canUnloadModule() : 0;
    if (leakedBlocks == 0 && liveObjects == 0 && moduleBusy == 0) {
        sys::Print("leaks: none (host blocks 0, host objects 0, module objects 0)\n");
    } else {
        sys::Print("leaks: host blocks " + std::to_string(leakedBlocks) + ", host objects " + std::to_string(liveObjects) +
                   ", module still busy " + std::to_string(moduleBusy) + "\n");
        // A leak overrides whatever status the scan ended with, even a completed one.
        status = kRunFailed;
    }
    return status;
}

}  // namespace demo::host

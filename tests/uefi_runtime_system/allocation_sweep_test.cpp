// Every allocation of the file layer's and the debug log's public operations
// failed once: each operation runs first to count its pool allocations (the
// runtime's malloc sits on the pool, so the C heap is counted with it), then
// once per allocation with that one failing, each time in a fresh runtime
// over a fresh firmware. Every run must end in one of the operation's
// defined answers, with the pool holding what it held before (records the
// pools keep for reuse aside), and with nothing left open or leaked once
// the runtime stops.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/doubles/file_layer_fixture.h"
#include "uefi_runtime/debug_log.h"
#include "uefi_runtime/directory_node.h"
#include "uefi_runtime/exit_handlers.h"
#include "uefi_runtime/fd_table.h"
#include "uefi_runtime/posix_io.h"
#include "uefi_runtime/record_pool.h"

namespace vyn::test {
namespace {

// A runtime with its file layer over a firmware with two volumes mounted
// under /efifs, the first holding EFI/data.bin, a marker file and an empty
// log.txt.
class World {
public:
    World() {
        volume = fw.AddVolume();
        fw.AddDirectory(volume, u"EFI");
        fw.AddFile(volume, u"EFI/data.bin", "0123456789");
        fw.AddFile(volume, u"marker.mrk", "");
        fw.AddFile(volume, u"log.txt", "");
        fw.AddVolume(u"SECOND");
        layer = std::make_unique<RunningFileLayer>(fw);
        rt::MountEfifsVolumes();
        rt::ResetDebugLogForTests();
        rt::ClearExitHandlers();
    }

    ~World() { Stop(); }

    // The runtime's end: the log back to its state at load, the services stopped.
    void Stop() {
        rt::ResetDebugLogForTests();
        rt::ClearExitHandlers();
        layer.reset();
    }

    // Live pool blocks apart from the records the pools keep for reuse.
    std::size_t Held() const {
        return fw.LivePoolBlocks() - rt::RecordPoolFreeCount(rt::gPathPool) -
               rt::RecordPoolFreeCount(rt::gFileInfoPool);
    }

    std::string Path(const std::string& rest) const { return VolumePath(volume, rest); }
    std::string Target(const std::string& rest) const { return LogTargetPath(volume, rest); }

    SimFirmware fw;
    EFI_HANDLE volume = nullptr;
    std::unique_ptr<RunningFileLayer> layer;
    // A descriptor a preparation opened; the operation leaves it open, and
    // the runtime's stop closes it.
    int fd = -1;
};

void Nothing(World&) {}

struct Operation {
    const char* name;
    // What comes before the operation; its allocations are not counted.
    std::function<void(World&)> prepare;
    // Runs the operation and puts back what its success holds (descriptors,
    // buffers); answers whether its answer is one the operation defines.
    std::function<bool(World&)> run;
    // Once allocations work again: back to the state before the operation
    // where its success keeps something by design.
    std::function<void(World&)> restore = &Nothing;
};

bool Failed(int answer, std::initializer_list<int> errors) {
    if (answer != -1) {
        return false;
    }
    for (int error : errors) {
        if (RT_ERRNO == error) {
            return true;
        }
    }
    return false;
}

// An open and its close: descriptor 3, or -1 with one of the errors.
bool OpensOrFails(const std::string& path, int flags, std::initializer_list<int> errors) {
    RT_ERRNO = 0;
    const int fd = RT_C(open)(path.c_str(), flags, 0644);
    if (fd >= 0) {
        return fd == 3 && RT_C(close)(fd) == 0;
    }
    return Failed(fd, errors) && rt::FdTableGet(3) == nullptr;
}

void OpenData(World& world) {
    world.fd = RT_C(open)(world.Path("/EFI/data.bin").c_str(), RT_O_RDWR);
}

const Operation kOperations[] = {
    {"open a file on a volume", &Nothing,
     [](World& w) {
         return OpensOrFails(w.Path("/EFI/data.bin"), RT_O_RDONLY, {RT_EINVAL, RT_ENOENT});
     }},
    {"open the root", &Nothing,
     [](World&) {
         return OpensOrFails("/", RT_O_RDONLY, {RT_EINVAL, RT_ENOENT});
     }},
    {"open the volume directory", &Nothing,
     [](World&) {
         return OpensOrFails("/efifs", RT_O_RDONLY, {RT_EINVAL, RT_ENOENT});
     }},
    {"open a volume's root", &Nothing,
     [](World& w) {
         return OpensOrFails(w.Path(""), RT_O_RDONLY, {RT_EINVAL, RT_ENOENT});
     }},
    {"open through \"..\"", &Nothing,
     [](World& w) {
         return OpensOrFails(w.Path("/../efifs/.."), RT_O_RDONLY, {RT_EINVAL, RT_ENOENT});
     }},
    {"create a file", &Nothing,
     [](World& w) {
         return OpensOrFails(w.Path("/EFI/new.txt"), RT_O_RDWR | RT_O_CREAT, {RT_EINVAL, RT_ENOENT});
     }},
    {"create exclusively", &Nothing,
     [](World& w) {
         return OpensOrFails(w.Path("/EFI/new.txt"), RT_O_RDWR | RT_O_CREAT | RT_O_EXCL,
                             {RT_EINVAL, RT_ENOENT, RT_EEXIST});
     }},
    // Found by this sweep: a probe that ran out of memory made the file look
    // absent, and the exclusive create opened it.
    {"create exclusively what exists", &Nothing,
     [](World& w) {
         RT_ERRNO = 0;
         const int fd = RT_C(open)(w.Path("/EFI/data.bin").c_str(), RT_O_RDWR | RT_O_CREAT | RT_O_EXCL, 0644);
         return Failed(fd, {RT_EINVAL, RT_ENOENT, RT_EEXIST}) && rt::FdTableGet(3) == nullptr;
     }},
    {"open and truncate", &Nothing,
     [](World& w) {
         const bool defined =
             OpensOrFails(w.Path("/EFI/data.bin"), RT_O_RDWR | RT_O_TRUNC, {RT_EINVAL, RT_ENOENT, RT_EIO});
         const std::string contents = w.fw.FileContents(w.volume, u"EFI/data.bin");
         return defined && (contents.empty() || contents == "0123456789");
     }},
    {"fstat a file", &OpenData,
     [](World& w) {
         rt_stat st{};
         const int answer = RT_C(fstat)(w.fd, &st);
         const bool defined = answer == 0 ? st.st_size == 10 : Failed(answer, {RT_EIO});
         return defined;
     }},
    {"fstat the volume directory", [](World& w) { w.fd = RT_C(open)("/efifs", RT_O_RDONLY); },
     [](World& w) {
         rt_stat st{};
         const int answer = RT_C(fstat)(w.fd, &st);
         const bool defined = answer == 0 ? (st.st_mode & RT_S_IFDIR) != 0 : Failed(answer, {RT_EIO});
         return defined;
     }},
    {"read the volume directory", [](World& w) { w.fd = RT_C(open)("/efifs", RT_O_RDONLY); },
     [](World& w) {
         alignas(8) unsigned char record[1024];
         rt_ssize_t got = 0;
         int entries = 0;
         while ((got = RT_C(read)(w.fd, record, sizeof(record))) > 0 && entries < 8) {
             ++entries;
         }
         return got == 0 ? entries == 4 : Failed(static_cast<int>(got), {RT_EIO});
     }},
    {"read a file", &OpenData,
     [](World& w) {
         char buffer[16];
         const rt_ssize_t got = RT_C(read)(w.fd, buffer, sizeof(buffer));
         return got == 10 || Failed(static_cast<int>(got), {RT_EIO});
     }},
    {"write and seek", &OpenData,
     [](World& w) {
         const bool written = RT_C(write)(w.fd, "ab", 2) == 2 && RT_C(lseek)(w.fd, 0, RT_SEEK_END) == 10;
         return written;
     }},
    {"grow a file", &OpenData,
     [](World& w) {
         const int answer = rt::TruncateFile(rt::FdTableGet(w.fd), 2000);
         const bool defined = answer == 0 ? w.fw.FileContents(w.volume, u"EFI/data.bin").size() == 2000
                                          : Failed(answer, {RT_EIO});
         return defined;
     }},
    {"mount the volumes", &Nothing,
     [](World&) {
         rt::MountEfifsVolumes();
         // An entry that cannot be allocated is left out; without the
         // firmware's handle buffer there is none.
         int entries = 0;
         for (const rt::DirectoryEntry* e = rt::EfifsDirectory()->entries; e != nullptr; e = e->next) {
             ++entries;
         }
         return entries <= 2;
     },
     [](World&) { rt::MountEfifsVolumes(); }},
    {"start the volume directory", [](World&) { rt::StopEfifsDirectory(); },
     [](World&) {
         const EFI_STATUS status = rt::StartEfifsDirectory();
         return status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES;
     },
     [](World&) { rt::StopEfifsDirectory(); }},
    {"add a directory entry", &Nothing,
     [](World& w) {
         const EFI_STATUS status =
             rt::AddDirectoryEntry(rt::RootDirectory(), u"/extra/", u"EFI", nullptr, w.volume);
         return status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES;
     },
     [](World&) { rt::RemoveDirectoryEntry(rt::RootDirectory(), u"extra"); }},
    {"set a stamped log file and empty it", &Nothing,
     [](World& w) {
         RT_ERRNO = 0;
         const int answer = RT_C(LogSetFile)(rt::kLogFileTruncate | rt::kLogFileStampedName,
                                             w.Target("log.txt").c_str(), nullptr);
         return answer == 0 || Failed(answer, {RT_ENOENT});
     }},
    {"log a line to a file",
     [](World& w) {
         RT_C(LogSetFile)
         (0, w.Target("log.txt").c_str(), nullptr);
     },
     [](World& w) {
         RT_C(LogPrintf)("line %d", 1);
         const int flushed = RT_C(LogFlush)();
         return flushed == 0 && w.fw.FileContents(w.volume, u"log.txt").find("line 1\n") != std::string::npos;
     }},
    {"set the log's target through a marker", &Nothing,
     [](World& w) {
         RT_ERRNO = 0;
         const int answer = RT_C(LogSetFile)(0, "log.txt", "marker.mrk");
         return answer == 0 ? w.fw.Exists(w.volume, u"log.txt") : Failed(answer, {RT_ENOENT});
     }},
    {"grow the log's buffer",
     [](World& w) {
         RT_C(LogSetFile)
         (0, w.Target("log.txt").c_str(), nullptr);
     },
     [](World& w) {
         RT_C(LogPrintf)("before");
         RT_C(LogSetBufferSize)(2 * rt::kDebugLogStaticBufferSize);
         RT_C(LogPrintf)("after");
         // The log goes on in whichever buffer it has.
         const bool flushed = RT_C(LogFlush)() == 0 && RT_C(LogHasLostMessages)() == 0;
         const std::string text = w.fw.FileContents(w.volume, u"log.txt");
         RT_C(LogSetBufferSize)(0);
         return flushed && text.find("before\n") != std::string::npos &&
                text.find("after\n") != std::string::npos;
     }},
    {"flush the logs at exit",
     [](World& w) {
         RT_C(LogSetFile)(0, w.Target("log.txt").c_str(), nullptr);
         RT_C(LogPrintf)("pending");
     },
     [](World& w) {
         rt::FlushAllLogsAtExit();
         RT_C(LogPrintf)("late");
         const std::string text = w.fw.FileContents(w.volume, u"log.txt");
         return text.find("pending\n") != std::string::npos && text.find("late\n") != std::string::npos;
     }},
};

// The allocations of one operation; -1 when its counting run went wrong.
int CountAllocations(const Operation& op) {
    World world;
    op.prepare(world);
    const std::size_t before = world.fw.PoolAllocations();
    if (!op.run(world)) {
        ADD_FAILURE() << op.name << ": the run without failures gave an answer it does not define";
        return -1;
    }
    const int points = static_cast<int>(world.fw.PoolAllocations() - before);
    op.restore(world);
    return points;
}

TEST(AllocationSweep, EveryAllocationOfTheFileLayerAndTheDebugLogFailsOnceCleanly) {
    int total = 0;
    for (const Operation& op : kOperations) {
        const int points = CountAllocations(op);
        for (int failing = 0; failing < points; ++failing) {
            const std::string what = std::string(op.name) + ", allocation " + std::to_string(failing + 1) +
                                     " of " + std::to_string(points) + " failing";
            std::string leaks;
            {
                World world;
                op.prepare(world);
                const std::size_t held = world.Held();
                const std::size_t handles = world.fw.OpenFileHandles();
                world.fw.FailPoolAllocations(static_cast<std::size_t>(failing), 1);
                EXPECT_TRUE(op.run(world)) << what << ": an answer the operation does not define";
                EXPECT_EQ(world.fw.FailedPoolAllocations(), 1u)
                    << what << ": the allocation was never asked for";
                world.fw.FailPoolAllocations(0, 0);
                op.restore(world);
                EXPECT_EQ(world.Held(), held) << what << ": the pool does not hold what it held before";
                EXPECT_EQ(world.fw.OpenFileHandles(), handles) << what << ": a file handle stays open";
                world.Stop();
                leaks = world.fw.LeakReport();
            }
            EXPECT_EQ(leaks, "") << what;
        }
        std::printf("[ sweep    ] %-40s %d allocation point(s)\n", op.name, points < 0 ? 0 : points);
        total += points < 0 ? 0 : points;
    }
    std::printf("[ sweep    ] %d allocation points in %zu operations\n", total, std::size(kOperations));
}

}  // namespace
}  // namespace vyn::test

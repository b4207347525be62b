#include "uefi_runtime/posix_io.h"

#include <stdarg.h>

#include "uefi_runtime/directory_node.h"
#include "uefi_runtime/fd_table.h"
#include "uefi_runtime/rt_errno.h"
#include "uefi_runtime/rt_time.h"
#include "uefi_runtime/rt_wchar.h"

namespace rt {

namespace {

// The largest value rt_off_t can hold.
constexpr std::uint64_t kMaxOffset = 0x7FFFFFFFFFFFFFFFull;
constexpr std::size_t kZeroBlockBytes = 512;
constexpr unsigned char kZeroBlock[kZeroBlockBytes] = {};

constexpr unsigned int kPermissionBits = 0x1FF;
constexpr std::uint32_t kReadPermissions = 0444;
constexpr std::uint32_t kWritePermissions = 0222;
// The file attributes appear in st_mode above the type bits.
constexpr unsigned int kAttributeShift = 20;
constexpr std::uint32_t kStatBlockBytes = 512;

// Lets a caller set errno and return in one statement; the -1 widens correctly to the 64-bit
// results of read, write and lseek.
int Fail(int error) {
    RT_ERRNO = error;
    return -1;
}

// The file attributes of a creation mode; false for a bit with no meaning.
bool AttributesOfMode(unsigned int mode, std::uint64_t& attributes) {
    attributes = 0;
    // Permission bits are accepted but give no attribute, so 0644 yields 0. RT_S_DIRECTORY is not
    // in the set, so a mode carrying it is refused.
    const unsigned int known = kPermissionBits | RT_S_READ_ONLY | RT_S_HIDDEN | RT_S_SYSTEM | RT_S_ARCHIVE;
    if ((mode & ~known) != 0) {
        return false;
    }
    if ((mode & RT_S_READ_ONLY) != 0) {
        attributes |= EFI_FILE_READ_ONLY;
    }
    if ((mode & RT_S_HIDDEN) != 0) {
        attributes |= EFI_FILE_HIDDEN;
    }
    if ((mode & RT_S_SYSTEM) != 0) {
        attributes |= EFI_FILE_SYSTEM;
    }
    if ((mode & RT_S_ARCHIVE) != 0) {
        attributes |= EFI_FILE_ARCHIVE;
    }
    return true;
}

bool Writing(int flags) {
    // The access mode is a number, not a set of flags, so it is masked and compared. The value 3
    // counts as not writing.
    const int access = flags & RT_O_ACCMODE;
    return access == RT_O_WRONLY || access == RT_O_RDWR;
}

// The firmware's times are taken as UTC: their zone field is not applied.
rt_timespec32 StatTime(const EFI_TIME& time) {
    rt_timespec converted{};
    EfiTimeToTimespec(time, &converted);
    return rt_timespec32{static_cast<std::uint32_t>(converted.tv_sec),
                         static_cast<std::uint32_t>(converted.tv_nsec)};
}

void FillStat(const EFI_FILE_INFO& info, rt_stat& st) {
    const auto attributes = static_cast<std::uint32_t>(info.Attribute);
    st.st_mode = (attributes & EFI_FILE_DIRECTORY) != 0 ? RT_S_IFDIR : RT_S_IFREG;
    st.st_mode |= kReadPermissions;
    if ((attributes & EFI_FILE_READ_ONLY) == 0) {
        st.st_mode |= kWritePermissions;
    }
    // The read-only attribute 0x1 becomes 0x100000, the same bit as RT_S_READ_ONLY, so these bits
    // of st_mode read like those of a creation mode.
    st.st_mode |= attributes << kAttributeShift;
    st.st_attributes = attributes;
    st.st_size = static_cast<std::int64_t>(info.FileSize);
    st.st_nlink = 1;
    st.st_atim = StatTime(info.LastAccessTime);
    st.st_mtim = StatTime(info.ModificationTime);
    st.st_ctim = StatTime(info.CreateTime);
    // Rounds up: 513 bytes give (513 + 511) / 512 = 2 blocks, and an empty file gives 0.
    st.st_blocks = (info.FileSize + kStatBlockBytes - 1) / kStatBlockBytes;
    st.st_blksize = kStatBlockBytes;
}

}  // namespace

int TruncateFile(FileObject* file, std::uint64_t length) {
    if (file == nullptr) {
        return Fail(RT_EINVAL);
    }
    FileInfoRecord* record = AcquireFileInfoRecord();
    if (record == nullptr) {
        return Fail(RT_EIO);
    }
    EFI_FILE_INFO* info = &record->info;
    // Goes in as the buffer's capacity and comes back as the size of the record filled in, which
    // SetInfo needs below.
    UINTN size = kFileInfoRecordCapacity;
    int result = 0;
    if (EfiIsError(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, info))) {
        result = Fail(RT_EIO);
    } else if (length < info->FileSize) {
        info->FileSize = length;
        if (EfiIsError(file->SetInfo(file, &EFI_FILE_INFO_ID, size, info))) {
            result = Fail(RT_EIO);
        }
    } else if (length > info->FileSize) {
        // Growing has to write at the old end, so the caller's position is saved first and put
        // back even when a write fails.
        std::uint64_t saved = 0;
        if (EfiIsError(file->GetPosition(file, &saved)) ||
            EfiIsError(file->SetPosition(file, info->FileSize))) {
            result = Fail(RT_EIO);
        } else {
            std::uint64_t remaining = length - info->FileSize;
            while (remaining > 0) {
                UINTN chunk = remaining < kZeroBlockBytes ? remaining : kZeroBlockBytes;
                // A write that takes nothing would never reach the length.
                if (EfiIsError(file->Write(file, &chunk, kZeroBlock)) || chunk == 0) {
                    result = Fail(RT_EIO);
                    break;
                }
                // Counts what was really written, so a short write is continued by the next round.
                // Growing from 100 to 1300 bytes takes chunks of 512, 512 and 176. The comparison
                // keeps the unsigned count from wrapping below zero.
                remaining -= chunk < remaining ? chunk : remaining;
            }
            file->SetPosition(file, saved);
        }
    }
    ReleaseFileInfoRecord(record);
    return result;
}

}  // namespace rt

using namespace rt;

extern "C" int RT_C(open)(const char* path, int flags, ...) {
    if (path == nullptr) {
        return Fail(RT_EINVAL);
    }
    unsigned int mode = 0;
    if ((flags & RT_O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, unsigned int);
        va_end(arguments);
    }
    PathRecord* record = AcquirePathRecord();
    const PathConversion converted = record == nullptr
                                         ? PathConversion::kInvalid
                                         : Utf8PathToUtf16(path, record->begin, record->capacityEnd);
    if (converted != PathConversion::kConverted || record->begin[0] != u'/') {
        ReleasePathRecord(record);
        return Fail(converted == PathConversion::kIllegalSequence ? RT_EILSEQ : RT_EINVAL);
    }
    const int fd = FdTableReserve();
    if (fd < 0) {
        ReleasePathRecord(record);
        return Fail(RT_EMFILE);
    }
    std::uint64_t openMode = Writing(flags) ? EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE : EFI_FILE_MODE_READ;
    std::uint64_t attributes = 0;
    std::uint32_t descriptorFlags = (flags & RT_O_APPEND) != 0 ? std::uint32_t{kFdAppend} : 0;
    if ((flags & RT_O_CREAT) != 0) {
        if (!AttributesOfMode(mode, attributes)) {
            FdTableUnreserve(fd);
            ReleasePathRecord(record);
            return Fail(RT_EINVAL);
        }
        // The firmware creates only with write access; a descriptor opened
        // for reading stays read-only all the same.
        if (!Writing(flags)) {
            descriptorFlags |= kFdReadOnly;
        }
        openMode = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
    }
    FileObject* file = nullptr;
    // The firmware's create opens an existing file as it is: an exclusive
    // create first learns whether anything answers to the path. Only "not
    // found" lets it go on; a probe that failed otherwise (out of memory, a
    // device error) may have missed a file that exists.
    if ((flags & (RT_O_CREAT | RT_O_EXCL)) == (RT_O_CREAT | RT_O_EXCL)) {
        const EFI_STATUS probe =
            ResolvePath(AsTarget(RootDirectory()), &file, record->begin, EFI_FILE_MODE_READ, 0);
        if (probe != EFI_NOT_FOUND) {
            const bool exists = !EfiIsError(probe) && file != nullptr;
            if (exists) {
                file->Close(file);
            }
            FdTableUnreserve(fd);
            ReleasePathRecord(record);
            return Fail(exists ? RT_EEXIST : RT_ENOENT);
        }
    }
    const EFI_STATUS status =
        ResolvePath(AsTarget(RootDirectory()), &file, record->begin, openMode, attributes);
    ReleasePathRecord(record);
    if (EfiIsError(status) || file == nullptr) {
        FdTableUnreserve(fd);
        return Fail(RT_ENOENT);
    }
    if ((flags & RT_O_TRUNC) != 0 && TruncateFile(file, 0) != 0) {
        file->Close(file);
        FdTableUnreserve(fd);
        return -1;
    }
    FdTableSet(fd, file, descriptorFlags);
    return fd;
}

extern "C" int RT_C(close)(int fd) {
    return FdTableClose(fd) ? 0 : Fail(RT_EBADF);
}

extern "C" rt_ssize_t RT_C(read)(int fd, void* buffer, std::size_t n) {
    FileObject* file = FdTableGet(fd);
    if (file == nullptr) {
        return Fail(RT_EBADF);
    }
    if (n == 0) {
        return 0;
    }
    UINTN size = n;
    if (!EfiIsError(file->Read(file, &size, buffer))) {
        return static_cast<rt_ssize_t>(size);
    }
    // The runtime's own directories answer an error past their last entry
    // (the firmware's answer nothing); either is the end of the listing.
    if (DirectoryHandleAtEnd(file)) {
        return 0;
    }
    // End of file or an error: only a position at or past the end is the end.
    std::uint64_t position = 0;
    std::uint64_t end = 0;
    if (EfiIsError(file->GetPosition(file, &position)) ||
        EfiIsError(file->SetPosition(file, kFileEndPosition))) {
        return Fail(RT_EIO);
    }
    // The probe moved the position to the end: a failed read leaves it where
    // it was, also when the end could not be learnt.
    const bool endKnown = !EfiIsError(file->GetPosition(file, &end));
    if (EfiIsError(file->SetPosition(file, position)) || !endKnown || position < end) {
        return Fail(RT_EIO);
    }
    return 0;
}

extern "C" rt_ssize_t RT_C(write)(int fd, const void* buffer, std::size_t n) {
    FileObject* file = FdTableGet(fd);
    if (file == nullptr) {
        return Fail(RT_EBADF);
    }
    // Refused as the firmware refuses a write on a file opened for reading.
    const std::uint32_t flags = FdTableFlags(fd);
    if ((flags & kFdReadOnly) != 0) {
        return Fail(RT_EIO);
    }
    // Every write of an appending descriptor, also after a seek.
    if ((flags & kFdAppend) != 0 && EfiIsError(file->SetPosition(file, kFileEndPosition))) {
        return Fail(RT_EIO);
    }
    UINTN size = n;
    if (EfiIsError(file->Write(file, &size, buffer))) {
        return Fail(RT_EIO);
    }
    return static_cast<rt_ssize_t>(size);
}

extern "C" rt_off_t RT_C(lseek)(int fd, rt_off_t offset, int whence) {
    FileObject* file = FdTableGet(fd);
    if (file == nullptr) {
        return Fail(RT_EBADF);
    }
    std::uint64_t target = 0;
    // A failed seek leaves the position where it was, also after SEEK_END
    // has moved it to the end to learn the size.
    bool restore = false;
    std::uint64_t saved = 0;
    if (whence == RT_SEEK_SET) {
        if (offset < 0) {
            return Fail(RT_EINVAL);
        }
        target = static_cast<std::uint64_t>(offset);
    } else if (whence == RT_SEEK_CUR || whence == RT_SEEK_END) {
        std::uint64_t position = 0;
        if (whence == RT_SEEK_END) {
            if (EfiIsError(file->GetPosition(file, &saved)) ||
                EfiIsError(file->SetPosition(file, kFileEndPosition))) {
                return Fail(RT_EINVAL);
            }
            // From here the position is at the end, so each failing way out has to put the saved
            // one back.
            restore = true;
        }
        bool valid = !EfiIsError(file->GetPosition(file, &position));
        if (valid && offset < 0) {
            // Negating as unsigned also works for the most negative offset, whose magnitude of
            // 2^63 does not fit in rt_off_t. An offset of -10 from position 25 gives 15; from
            // position 4 it is refused, and the wrapped target is never used.
            const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(offset);
            valid = magnitude <= position;
            target = position - magnitude;
        } else if (valid) {
            target = position + static_cast<std::uint64_t>(offset);
            // Past the largest offset the answer would read as negative.
            valid = target >= position && target <= kMaxOffset;
        }
        if (!valid) {
            if (restore) {
                file->SetPosition(file, saved);
            }
            return Fail(RT_EINVAL);
        }
    } else {
        return Fail(RT_EINVAL);
    }
    // The target is not compared with the file's size, so a position past the end is passed on to
    // the firmware.
    if (EfiIsError(file->SetPosition(file, target))) {
        if (restore) {
            file->SetPosition(file, saved);
        }
        return Fail(RT_EINVAL);
    }
    return static_cast<rt_off_t>(target);
}

extern "C" int RT_C(fstat)(int fd, struct rt_stat* st) {
    FileObject* file = FdTableGet(fd);
    if (file == nullptr || st == nullptr) {
        return Fail(RT_EBADF);
    }
    FileInfoRecord* record = AcquireFileInfoRecord();
    UINTN size = record != nullptr ? kFileInfoRecordCapacity : 0;
    int result = 0;
    if (record == nullptr || EfiIsError(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, &record->info))) {
        // The caller's structure is left unwritten on failure.
        result = Fail(RT_EIO);
    } else {
        FillStat(record->info, *st);
    }
    ReleaseFileInfoRecord(record);
    return result;
}

extern "C" int RT_C(isatty)(int fd) {
    // The three standard descriptors are judged by number alone, without asking the table.
    if (fd >= 0 && fd <= 2) {
        return 1;
    }
    // Any other number within the table answers ENOTTY, whether or not a file is open there.
    RT_ERRNO = fd > 2 && fd < kFdTableSlots ? RT_ENOTTY : RT_EBADF;
    return 0;
}

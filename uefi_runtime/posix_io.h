#pragma once
// POSIX-style I/O over the descriptor table: open, close, read, write, lseek,
// fstat and isatty, the calls the standard I/O streams sit on. Every failure
// answers -1 (0 for isatty) with one fixed errno per call; firmware status
// codes are never passed on.

#include <cstddef>
#include <cstdint>

#include "uefi_runtime/file_object.h"
#include "uefi_runtime/rt_name.h"

typedef std::int64_t rt_off_t;
typedef std::int64_t rt_ssize_t;

// Flags of open: the access mode in the low two bits, O_APPEND, O_CREAT,
// O_TRUNC and O_EXCL (only with O_CREAT: an existing path fails with EEXIST);
// every other flag is ignored.
#define RT_O_RDONLY 0
#define RT_O_WRONLY 1
#define RT_O_RDWR 2
#define RT_O_ACCMODE 3
#define RT_O_APPEND 0x8
#define RT_O_CREAT 0x200
#define RT_O_TRUNC 0x400
#define RT_O_EXCL 0x800

#define RT_SEEK_SET 0
#define RT_SEEK_CUR 1
#define RT_SEEK_END 2

#define RT_S_IFDIR 0x4000
#define RT_S_IFREG 0x8000

// Creation-mode bits beyond the nine permission bits that give a file
// attribute: each is the attribute shifted left by 20.
#define RT_S_READ_ONLY 0x100000
#define RT_S_HIDDEN 0x200000
#define RT_S_SYSTEM 0x400000
#define RT_S_DIRECTORY 0x1000000
#define RT_S_ARCHIVE 0x2000000

struct rt_timespec32 {
    std::uint32_t tv_sec;
    std::uint32_t tv_nsec;
};

struct rt_stat {
    std::uint32_t st_mode;
    std::uint32_t st_attributes;  // the low half of the file's attribute bits
    std::int64_t st_size;
    std::uint32_t st_nlink;
    rt_timespec32 st_atim;
    rt_timespec32 st_mtim;
    rt_timespec32 st_ctim;
    std::uint64_t st_blocks;
    std::uint32_t st_blksize;
};

extern "C" {

// path is UTF-8 and must begin with "/" (an overlong form or an encoded
// surrogate in it fails with EILSEQ); mode is read only with RT_O_CREAT.
int RT_C(open)(const char* path, int flags, ...);
int RT_C(close)(int fd);
rt_ssize_t RT_C(read)(int fd, void* buffer, std::size_t n);
rt_ssize_t RT_C(write)(int fd, const void* buffer, std::size_t n);
rt_off_t RT_C(lseek)(int fd, rt_off_t offset, int whence);
int RT_C(fstat)(int fd, struct rt_stat* st);
int RT_C(isatty)(int fd);

}  // extern "C"

namespace rt {

// Sets a file's size: shrinks through its information record, grows by
// writing zeros at the end (the position is kept). 0, or -1 with EINVAL (no
// file) or EIO.
int TruncateFile(FileObject* file, std::uint64_t length);

}  // namespace rt

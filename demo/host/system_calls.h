#pragma once
// The few POSIX-style calls the demo host is written over. The host build
// binds them to the platform's calls; the UEFI host application to the
// runtime's own file layer (open, read, write, lseek, fstat, close over
// /efifs) and, for what that layer does not offer (listing a directory,
// removing a file, making a directory), to the firmware's file protocol.
// Paths are UTF-8 and absolute.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace demo::sys {

enum class OpenMode { Read, ReadWrite, CreateTruncate };

// A descriptor (0 or more), or -1.
int Open(const std::string& path, OpenMode mode);
long long Read(int fd, void* buffer, std::size_t size);
long long Write(int fd, const void* buffer, std::size_t size);
// To an offset from the start; the new offset, or -1.
long long Seek(int fd, std::uint64_t offset);
// The file's size in bytes, or -1.
long long Size(int fd);
int Close(int fd);

// 0, or -1 (a missing file is a failure).
int Remove(const std::string& path);
// 0, also when the directory already exists; or -1.
int MakeDir(const std::string& path);

struct DirEntry {
    std::string name;
    bool directory = false;
};
// The entries of a directory, without "." and ".."; 0, or -1.
int ListDir(const std::string& path, std::vector<DirEntry>& entries);

// Text for the person running the scan (the console; the serial line in
// firmware).
void Print(const std::string& text);
// While quiet, Print writes nothing (the repeated runs of a long test).
void SetQuiet(bool quiet);
// Milliseconds from an arbitrary start.
std::uint64_t NowMs();
// Waits that long.
void PauseMs(std::uint32_t ms);

}  // namespace demo::sys

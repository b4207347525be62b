#pragma once
// The volume the demo host scans, reached through the system calls: volume
// paths ("/docs/a.txt") are made whole with the root the platform part gives
// (a folder on the build machine, "/efifs/0x<handle>" in firmware).

#include <cstdint>
#include <string>
#include <vector>

namespace demo::host {

// The demo host's own folder on the volume and what it writes there.
constexpr char kScannerFolder[] = "/scanner";
constexpr char kSettingsPath[] = "/scanner/settings.txt";
constexpr char kStoragePath[] = "/scanner/storage";
constexpr char kBackupFolder[] = "/scanner/backup";
constexpr char kTraceLogPath[] = "/scanner/trace.log";

class Volume {
public:
    explicit Volume(std::string root) : m_root(std::move(root)) {}

    std::string Path(const std::string& volumePath) const { return m_root + volumePath; }

    // A volume path the host accepts from another product: absolute, no "."
    // or ".." segment, no empty segment, no backslash.
    static bool IsSafePath(const std::string& volumePath);

    bool ReadFile(const std::string& volumePath, std::uint64_t limit, std::vector<std::uint8_t>& bytes) const;
    bool WriteFile(const std::string& volumePath, const std::uint8_t* bytes, std::size_t size) const;
    bool CopyFile(const std::string& from, const std::string& to) const;
    // Every file below a folder, depth first, names in ascending order.
    void ListFiles(const std::string& folder, std::vector<std::string>& files) const;

private:
    std::string m_root;
};

}  // namespace demo::host

#pragma once
// The runtime's file layer running over the simulated firmware: record pools,
// root directory, descriptor table and volume directory started as at image
// start-up, stopped in reverse order at the end, after which every pool block
// and file handle must be back.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/doubles/sim_firmware.h"
#include "uefi_runtime/console.h"
#include "uefi_runtime/efifs_directory.h"
#include "uefi_runtime/file_services.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/rt_errno.h"

namespace vyn::test {

// The name a volume has under /efifs.
inline std::u16string VolumeName(EFI_HANDLE volume) {
    CHAR16 name[rt::kVolumeNameUnits + 1];
    EXPECT_EQ(rt::FormatVolumeName(volume, name, name + rt::kVolumeNameUnits + 1), 0);
    return name;
}

// "/efifs/0x<16 digits>" and the rest, as the UTF-8 path open takes.
inline std::string VolumePath(EFI_HANDLE volume, const std::string& rest = "") {
    std::string path = "/efifs/";
    for (char16_t unit : VolumeName(volume)) {
        path += static_cast<char>(unit);
    }
    return path + rest;
}

// "\efifs\0x<16 digits>\" and the rest, as the debug log's LogSetFile takes it.
inline std::string LogTargetPath(EFI_HANDLE volume, const std::string& rest) {
    std::string path = VolumePath(volume, "/" + rest);
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// The file layer's services over one simulated firmware, for as long as it lives.
class RunningFileLayer {
public:
    explicit RunningFileLayer(SimFirmware& fw) : m_savedSystemTable(rt::gSystemTable) {
        rt::gSystemTable = fw.SystemTable();
        RT_ERRNO = 0;
        rt::ResetConsoleCarryForTests();
        rt::StartFileInfoPool();
        rt::StartPathPool();
        rt::StartRootDirectory();
        rt::StartFdTable();
        m_started = rt::StartEfifsDirectory() == EFI_SUCCESS;
    }

    ~RunningFileLayer() {
        rt::StopEfifsDirectory();
        rt::StopFdTable();
        rt::StopRootDirectory();
        rt::StopPathPool();
        rt::StopFileInfoPool();
        rt::SetKernelProfilerHook(nullptr, nullptr);
        rt::gSystemTable = m_savedSystemTable;
    }

    RunningFileLayer(const RunningFileLayer&) = delete;
    RunningFileLayer& operator=(const RunningFileLayer&) = delete;

    // Whether the volume directory, the one service that allocates, started.
    bool Started() const { return m_started; }

private:
    EFI_SYSTEM_TABLE* m_savedSystemTable;
    bool m_started = false;
};

class FileLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_layer.emplace(fw);
        ASSERT_TRUE(m_layer->Started());
    }

    void TearDown() override {
        m_layer.reset();
        EXPECT_EQ(fw.LeakReport(), "");
    }

    static std::u16string VolumeName(EFI_HANDLE volume) { return test::VolumeName(volume); }
    static std::string VolumePath(EFI_HANDLE volume, const std::string& rest = "") {
        return test::VolumePath(volume, rest);
    }

    SimFirmware fw;

private:
    std::optional<RunningFileLayer> m_layer;
};

}  // namespace vyn::test

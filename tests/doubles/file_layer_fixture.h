#pragma once
// A test fixture with the runtime's file layer running over the simulated
// firmware: record pools, root directory, descriptor table and volume
// directory started as at image start-up, stopped in reverse order at the
// end, after which every pool block and file handle must be back.

#include <gtest/gtest.h>

#include <string>

#include "tests/doubles/sim_firmware.h"
#include "uefi_runtime/console.h"
#include "uefi_runtime/efifs_directory.h"
#include "uefi_runtime/file_services.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/rt_errno.h"

namespace vyn::test {

class FileLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedSystemTable = rt::gSystemTable;
        rt::gSystemTable = fw.SystemTable();
        RT_ERRNO = 0;
        rt::ResetConsoleCarryForTests();
        rt::StartFileInfoPool();
        rt::StartPathPool();
        rt::StartRootDirectory();
        rt::StartFdTable();
        ASSERT_EQ(rt::StartEfifsDirectory(), EFI_SUCCESS);
    }

    void TearDown() override {
        rt::StopEfifsDirectory();
        rt::StopFdTable();
        rt::StopRootDirectory();
        rt::StopPathPool();
        rt::StopFileInfoPool();
        rt::SetKernelProfilerHook(nullptr, nullptr);
        rt::gSystemTable = m_savedSystemTable;
        EXPECT_EQ(fw.LeakReport(), "");
    }

    static std::u16string VolumeName(EFI_HANDLE volume) {
        CHAR16 name[rt::kVolumeNameUnits + 1];
        EXPECT_EQ(rt::FormatVolumeName(volume, name, name + rt::kVolumeNameUnits + 1), 0);
        return name;
    }

    // "/efifs/0x<16 digits>" and the rest, as the UTF-8 path open takes.
    static std::string VolumePath(EFI_HANDLE volume, const std::string& rest = "") {
        std::string path = "/efifs/";
        for (char16_t unit : VolumeName(volume)) {
            path += static_cast<char>(unit);
        }
        return path + rest;
    }

    SimFirmware fw;

private:
    EFI_SYSTEM_TABLE* m_savedSystemTable = nullptr;
};

}  // namespace vyn::test

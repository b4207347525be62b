#include "uefi_runtime/dump_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

using namespace rt;

std::string Field(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

bool AllZero(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

class DumpRecords : public ::testing::Test {
protected:
    void SetUp() override { saved = gDumpWriterApplicationId; }
    void TearDown() override {
        gDumpWriterApplicationId = saved;
        gThreadDumpRecord.end = 0;
    }
    DumpWriterApplicationId saved;
};

TEST_F(DumpRecords, BlockCarriesItsMarkersAndNames) {
    const DumpWriterApplicationId& block = gDumpWriterApplicationId;
    EXPECT_EQ(Field(block.beginMarker, 32), "DumpWriterApplicationIdBegin");
    EXPECT_EQ(Field(block.endMarker, 32), "DumpWriterApplicationIdEnd");
    EXPECT_EQ(Field(block.version, 8), "v1");
    EXPECT_EQ(Field(block.applicationId, 128), "wardgate_boot.efi");
    EXPECT_TRUE(AllZero(block.applicationId + 17, 128 - 17));
    // year_month_day_hour_minute_second_number: two digits for each part of
    // the date and time, then a decimal build number; zero bytes after it.
    const std::string buildId = Field(block.buildId, 32);
    EXPECT_TRUE(std::regex_match(buildId, std::regex("[0-9]{2}(_[0-9]{2}){5}_[0-9]+"))) << buildId;
    EXPECT_TRUE(AllZero(block.buildId + buildId.size(), 32 - buildId.size()));
    // The markers and the version are zero-padded to their fields.
    EXPECT_TRUE(AllZero(block.beginMarker + 28, 32 - 28));
    EXPECT_TRUE(AllZero(block.endMarker + 26, 32 - 26));
    EXPECT_TRUE(AllZero(block.version + 2, 8 - 2));
}

TEST_F(DumpRecords, ListLeadsFromTheBlockToTheModuleAndThreadRecords) {
    InitDumpRecords();
    DumpLink* head = gDumpWriterApplicationId.records;
    ASSERT_EQ(head, &gDumpRecordList);
    auto* module = reinterpret_cast<DumpRecord*>(head->next);
    auto* thread = reinterpret_cast<DumpRecord*>(module->link.next);
    EXPECT_EQ(module->kind, kModuleRecordKind);
    EXPECT_EQ(Field(module->name, 128), "wardgate_boot.efi");
    EXPECT_EQ(std::memcmp(module->buildId, gDumpWriterApplicationId.buildId, 32), 0);
    EXPECT_EQ(thread->kind, kThreadRecordKind);
    EXPECT_EQ(Field(thread->name, 128), "Thread 1");
    EXPECT_TRUE(AllZero(thread->buildId, 32));
    EXPECT_EQ(thread->base, 0u);
    for (DumpRecord* record : {module, thread}) {
        EXPECT_NE(record->callback, nullptr);
        record->callback();  // does nothing, but must be callable
        EXPECT_EQ(record->zero, 0u);
    }
    // A circle in both directions through the head.
    EXPECT_EQ(thread->link.next, head);
    EXPECT_EQ(head->previous, &thread->link);
    EXPECT_EQ(thread->link.previous, &module->link);
    EXPECT_EQ(module->link.previous, head);
}

TEST_F(DumpRecords, ModuleRecordTellsWhereTheImageLies) {
    const auto runAt = reinterpret_cast<std::uintptr_t>(&gDumpWriterApplicationId);
    struct Row {
        const char* what;
        std::uint64_t loadOffset;
        std::uint64_t imageSize;
        std::uint64_t base;
        std::uint64_t end;
    };
    const Row rows[] = {
        {"relocated by 64 KiB", 0x10000, 0x17E300, 0x10000, 0x10000 + 0x17E300},
        {"loaded where linked", 0, 0x2000, 0, 0x2000},
        {"no image size", 0x10000, 0, 0, 0},
    };
    for (const Row& row : rows) {
        gDumpWriterApplicationId.linkedAddress = reinterpret_cast<const void*>(runAt - row.loadOffset);
        gDumpWriterApplicationId.imageSize = row.imageSize;
        InitDumpRecords();
        EXPECT_EQ(gModuleDumpRecord.base, row.base) << row.what;
        EXPECT_EQ(gModuleDumpRecord.end, row.end) << row.what;
    }
}

TEST_F(DumpRecords, StackBaseKeepsTheOutermostMark) {
    int outer = 0;
    int inner = 0;
    InitDumpRecords();
    MarkThreadStackBase(&outer);
    MarkThreadStackBase(&inner);
    EXPECT_EQ(gThreadDumpRecord.end, reinterpret_cast<std::uintptr_t>(&outer));
    ClearThreadStackBase(&inner);
    EXPECT_EQ(gThreadDumpRecord.end, reinterpret_cast<std::uintptr_t>(&outer));
    // Filling the records again leaves the mark alone.
    InitDumpRecords();
    EXPECT_EQ(gThreadDumpRecord.end, reinterpret_cast<std::uintptr_t>(&outer));
    ClearThreadStackBase(&outer);
    EXPECT_EQ(gThreadDumpRecord.end, 0u);
}

TEST(CopyStringPadded, FillsTheRestWithZeroBytesAndStopsAtTheLimit) {
    char name[128];
    std::memset(name, 'x', sizeof(name));
    CopyStringPadded(name, sizeof(name), "Thread 1");
    EXPECT_EQ(std::string(name), "Thread 1");
    EXPECT_TRUE(AllZero(name + 8, 120));

    char small[5];
    std::memset(small, 'x', sizeof(small));
    CopyStringPadded(small, 4, "Thread 1");
    EXPECT_EQ(std::string(small, 4), "Thre");
    EXPECT_EQ(small[4], 'x');
}

}  // namespace

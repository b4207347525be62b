#include "demo/host/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace demo::host {
namespace {

ParsedSettings Parse(const std::string& text) {
    return ParseSettings(text.data(), text.size());
}

TEST(SettingsTest, ReadsEveryKey) {
    const ParsedSettings parsed = Parse(
        "# demo\n"
        "actions = cure  delete\n"
        "size-limit=4096\n"
        "time-limit = 250\r\n"
        "exclude = /private/*\n"
        "exclude-tree = /cache\n"
        "cleanup = /tmp/x.bin\n");
    ASSERT_EQ(parsed.badLine, 0u);
    const Settings& s = parsed.settings;
    EXPECT_EQ(s.actionMask, kActionCure | kActionDelete);
    EXPECT_EQ(s.sizeLimit, 4096u);
    EXPECT_EQ(s.timeLimit, 250u);
    ASSERT_EQ(s.excludes.size(), 2u);
    EXPECT_EQ(s.excludes[0].mask, u"/private/*");
    EXPECT_FALSE(s.excludes[0].recurse);
    EXPECT_EQ(s.excludes[1].mask, u"/cache");
    EXPECT_TRUE(s.excludes[1].recurse);
    ASSERT_EQ(s.cleanup.size(), 1u);
    EXPECT_EQ(s.cleanup[0], "/tmp/x.bin");
    EXPECT_TRUE(s.cancelAt.path.empty());
    EXPECT_TRUE(s.refuseFactory.empty());
}

TEST(SettingsTest, ReadsTheFaultsAPathAndANumberEach) {
    const ParsedSettings parsed = Parse(
        "cancel-at = /docs/c.txt 2\n"
        "slow-read = /media/slow file.bin\t 300\n"
        "fail-write = /docs/d.txt 0\n"
        "refuse-factory = avengine.efi\n");
    ASSERT_EQ(parsed.badLine, 0u);
    const Settings& s = parsed.settings;
    EXPECT_EQ(s.cancelAt.path, "/docs/c.txt");
    EXPECT_EQ(s.cancelAt.value, 2u);
    EXPECT_EQ(s.slowRead.path, "/media/slow file.bin");
    EXPECT_EQ(s.slowRead.value, 300u);
    EXPECT_EQ(s.failWrite.path, "/docs/d.txt");
    EXPECT_EQ(s.failWrite.value, 0u);
    EXPECT_EQ(s.refuseFactory, u"avengine.efi");
}

TEST(SettingsTest, AnEmptyFileKeepsTheDefaultsAndNoneAllowsNothing) {
    const ParsedSettings empty = Parse("\n# nothing\n");
    EXPECT_EQ(empty.badLine, 0u);
    EXPECT_EQ(empty.settings.actionMask, kActionBackup | kActionCure | kActionDelete | kActionDeleteContainer);
    EXPECT_EQ(empty.settings.sizeLimit, 0u);
    EXPECT_EQ(Parse("actions = none\n").settings.actionMask, 0u);
}

TEST(SettingsTest, ABadLineRejectsTheFileAndNamesTheLine) {
    const char* const bad[] = {
        "actions = cure heal",      // unknown action
        "actions =",                // no action at all
        "size-limit = 12k",         // not a number
        "time-limit = 99999999999", // beyond 32 bits
        "exclude =",                // empty mask
        "cleanup = tmp/x.bin",      // relative path
        "colour = blue",            // unknown key
        "actions cure",             // no '='
        "cancel-at = /docs/c.txt",  // no number
        "slow-read = 300",          // no path
        "fail-write = docs/d.txt 1",// relative path
        "slow-read = /a.bin -1",    // not a number
        "refuse-factory =",         // no module
    };
    for (const char* line : bad) {
        const ParsedSettings parsed = Parse(std::string("size-limit = 1\n") + line + "\n");
        EXPECT_EQ(parsed.badLine, 2u) << line;
        EXPECT_EQ(parsed.settings.sizeLimit, 0u) << line;
    }
}

TEST(SettingsTest, DescribesActionsInTheirOrder) {
    EXPECT_EQ(DescribeActions(kActionDeleteContainer | kActionBackup), "backup delete-container");
    EXPECT_EQ(DescribeActions(0), "none");
}

}  // namespace
}  // namespace demo::host

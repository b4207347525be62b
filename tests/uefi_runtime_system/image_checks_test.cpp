// The build checks of the UEFI image (cmake/check_uefi_image.sh) must refuse
// what the firmware would only show as a crash: each case links a small image
// with the project's linker script and runs the check on it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string RepoRoot() {
    std::string file = __FILE__;
    for (int i = 0; i < 3; ++i) {
        file = file.substr(0, file.find_last_of('/'));
    }
    return file;
}

struct Outcome {
    int status;
    std::string output;
};

Outcome Shell(const std::string& command) {
    Outcome outcome{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return outcome;
    }
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        outcome.output += buffer;
    }
    outcome.status = pclose(pipe);
    return outcome;
}

class ImageChecks : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vyn_image_checks_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        const std::string root = RepoRoot();
        // The project's linker script with no exports.
        ASSERT_EQ(Shell("sed -e 's/@VYN_IMAGE_ENTRY@/probe_entry/' -e 's/@VYN_EXPORT_ROOTS@//' "
                        "-e 's/@VYN_EXPORT_TABLE@//' " +
                        root + "/cmake/uefi_image.ld.in > " + dir + "/image.ld")
                      .status,
                  0);
    }
    void TearDown() override { Shell("rm -rf " + dir); }

    // Builds an image from the source with the given compiler flags as the
    // build does (the conversion drops the symbol table unless told to keep
    // it), runs the shell command afterwards on the image (EFI names it), and
    // runs the check.
    Outcome BuildAndCheck(const std::string& source, const std::string& flags, const std::string& subsystem,
                          bool keepSymbols = false, const std::string& afterwards = "") {
        std::ofstream(dir + "/probe.cpp") << source;
        const std::string elf = dir + "/probe.elf";
        const std::string efi = dir + "/probe.efi";
        Outcome built = Shell(
            "g++ -std=c++17 -O2 -ffreestanding -fno-stack-protector -fpic -fvisibility=hidden "
            "-fno-exceptions -fno-asynchronous-unwind-tables " +
            flags + " -c " + dir + "/probe.cpp -o " + dir + "/probe.o && ld -static -pie " +
            "--no-dynamic-linker -z norelro -nostdlib -T " + dir + "/image.ld -o " + elf + " " + dir +
            "/probe.o && objcopy -O pei-x86-64 --subsystem " + subsystem +
            (keepSymbols ? "" : " --strip-all") +
            " -j .text -j .rodata -j .data -j .dynamic -j .rela -j .edata -j .reloc " + elf + " " + efi +
            (afterwards.empty() ? "" : " && EFI=" + efi + " && " + afterwards));
        if (built.status != 0) {
            return Outcome{-2, built.output};
        }
        return Shell(RepoRoot() + "/cmake/check_uefi_image.sh " + elf + " " + efi +
                     " efi-bsd readelf objdump");
    }

    std::string dir;
};

void ExpectVerdict(const char* what, const Outcome& outcome, bool accepted, const char* message) {
    ASSERT_NE(outcome.status, -2) << what << ": probe did not build: " << outcome.output;
    EXPECT_EQ(outcome.status == 0, accepted) << what << ": " << outcome.output;
    EXPECT_NE(outcome.output.find(message), std::string::npos) << what << ": " << outcome.output;
}

// A leaf function with locals on the stack: without -mno-red-zone the compiler
// keeps them below the stack pointer.
const char kLeafWithLocals[] = R"(
extern "C" int probe_leaf(int i) {
    volatile int a[8];
    for (int k = 0; k < 8; ++k) a[k] = k * i;
    return a[i & 7];
}
extern "C" __attribute__((ms_abi)) unsigned long probe_entry(void*, void*) { return probe_leaf(3); }
)";

// An indirect function is resolved by a loader at run time (IRELATIVE), which
// the image's own relocator does not do.
const char kIndirectFunction[] = R"(
extern "C" int probe_impl() { return 7; }
extern "C" int (*probe_resolver())() { return probe_impl; }
extern "C" int probe_indirect() __attribute__((ifunc("probe_resolver")));
extern "C" __attribute__((ms_abi)) unsigned long probe_entry(void*, void*) { return probe_indirect(); }
)";

// The firmware gives no thread pointer.
const char kThreadLocal[] = R"(
thread_local int probe_counter;
extern "C" __attribute__((ms_abi)) unsigned long probe_entry(void*, void*) { return ++probe_counter; }
)";

// A section the linker script does not place would silently miss the PE file.
const char kOrphanSection[] = R"(
__attribute__((section(".probe_orphan"), used)) const int probe_table[2] = {1, 2};
extern "C" __attribute__((ms_abi)) unsigned long probe_entry(void*, void*) { return probe_table[1]; }
)";

TEST_F(ImageChecks, RefuseWhatTheFirmwareCouldNotRun) {
    struct Row {
        const char* what;
        const char* source;
        const char* flags;
        const char* subsystem;
        bool accepted;
        const char* message;
    };
    const Row rows[] = {
        {"clean driver", kLeafWithLocals, "-mno-red-zone", "efi-bsd", true, ""},
        {"red zone in use", kLeafWithLocals, "", "efi-bsd", false, "red-zone access"},
        {"loader-resolved relocation", kIndirectFunction, "-mno-red-zone", "efi-bsd", false,
         "cannot apply to itself"},
        {"thread-local storage", kThreadLocal, "-mno-red-zone", "efi-bsd", false, "thread-local storage"},
        {"section left out", kOrphanSection, "-mno-red-zone", "efi-bsd", false, "left out of the image"},
        {"application, not driver", kLeafWithLocals, "-mno-red-zone", "efi-app", false, "subsystem"},
    };
    for (const Row& row : rows) {
        const Outcome outcome = BuildAndCheck(row.source, row.flags, row.subsystem);
        ExpectVerdict(row.what, outcome, row.accepted, row.message);
    }
}

// A signing tool pads a file whose length is not a multiple of 8, and the
// signed image's digest then differs from the built one's: the check refuses
// such a length, and the symbol table that caused it even at a length that
// would pass.
TEST_F(ImageChecks, RefuseWhatSigningWouldChange) {
    struct Row {
        const char* what;
        bool keepSymbols;
        const char* afterwards;
        bool accepted;
        const char* message;
    };
    const Row rows[] = {
        {"stripped", false, "", true, ""},
        {"one byte more", false, "printf x >> $EFI", false, "is not a multiple of 8"},
        {"four bytes more", false, "printf 1234 >> $EFI", false, "is not a multiple of 8"},
        {"symbol table, padded to 8", true, "truncate -s %8 $EFI", false, "carries a COFF symbol table"},
    };
    for (const Row& row : rows) {
        const Outcome outcome =
            BuildAndCheck(kLeafWithLocals, "-mno-red-zone", "efi-bsd", row.keepSymbols, row.afterwards);
        ExpectVerdict(row.what, outcome, row.accepted, row.message);
    }
}

}  // namespace

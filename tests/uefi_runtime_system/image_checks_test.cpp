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

    // How a probe image is made; the defaults are the build's own steps.
    struct Recipe {
        const char* source;
        const char* flags = "-mno-red-zone";
        const char* subsystem = "efi-bsd";
        const char* script = "image.ld";
        bool keepSymbols = false;        // the conversion keeps the symbol table
        bool setCharacteristics = true;  // the build's DllCharacteristics step runs
        const char* afterwards = "";     // a shell command run on the image, named by $EFI
    };

    // Builds a probe image from the recipe and runs the check on it.
    Outcome BuildAndCheck(const Recipe& recipe) {
        std::ofstream(dir + "/probe.cpp") << recipe.source;
        const std::string elf = dir + "/probe.elf";
        const std::string efi = dir + "/probe.efi";
        std::string steps =
            "g++ -std=c++17 -O2 -ffreestanding -fno-stack-protector -fpic -fvisibility=hidden "
            "-fno-exceptions -fno-asynchronous-unwind-tables " +
            std::string(recipe.flags) + " -c " + dir + "/probe.cpp -o " + dir +
            "/probe.o && ld -static -pie " + "--no-dynamic-linker -z norelro -nostdlib -T " + dir + "/" +
            recipe.script + " -o " + elf + " " + dir + "/probe.o && objcopy -O pei-x86-64 --subsystem " +
            recipe.subsystem + (recipe.keepSymbols ? "" : " --strip-all") +
            " -j .text -j .rodata -j .data -j .dynamic -j .rela -j .edata -j .reloc " + elf + " " + efi;
        if (recipe.setCharacteristics) {
            steps += std::string(" && ") + VYN_PE_CHARACTERISTICS + " " + efi + " 0x0100";
        }
        if (*recipe.afterwards != '\0') {
            steps += " && EFI=" + efi + " && " + recipe.afterwards;
        }
        Outcome built = Shell(steps);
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
        Recipe recipe{row.source};
        recipe.flags = row.flags;
        recipe.subsystem = row.subsystem;
        const Outcome outcome = BuildAndCheck(recipe);
        ExpectVerdict(row.what, outcome, row.accepted, row.message);
    }
}

// A probe with data that holds an address: the image's own relocation table
// (read-only) then has entries, next to the writable data they patch.
const char kAddressInData[] = R"(
int probe_value = 3;
int* probe_pointer = &probe_value;
extern "C" __attribute__((ms_abi)) unsigned long probe_entry(void*, void*) { return *probe_pointer; }
)";

// Code kept among the data (a trampoline written at run time, say): the data
// section becomes writable and executable.
const char kWritableCode[] = R"(
asm(".section .data.probe_code,\"awx\",@progbits\n"
    "probe_code: .long 1\n"
    ".previous");
extern "C" __attribute__((ms_abi)) unsigned long probe_entry(void*, void*) { return 0; }
)";

// Flips one byte of the image in place (its length and header stay).
constexpr char kFlipAByte[] =
    "b=$(od -An -tu1 -j 100 -N 1 $EFI) && printf \"\\\\$(printf %o $((255 - b)))\" | "
    "dd of=$EFI bs=1 seek=100 conv=notrunc status=none";

// What a signing pipeline would flag or change: a length a signing tool pads
// (the signed image's digest then differs from the built one's), the symbol
// table that made it odd (refused even at a length that would pass), a
// missing NX_COMPAT bit and a checksum that no longer matches the file.
TEST_F(ImageChecks, RefuseWhatASigningPipelineWouldFlag) {
    struct Row {
        const char* what;
        bool keepSymbols;
        bool setCharacteristics;
        const char* afterwards;
        bool accepted;
        const char* message;
    };
    const Row rows[] = {
        {"as the build makes it", false, true, "", true, ""},
        {"one byte more", false, true, "printf x >> $EFI", false, "is not a multiple of 8"},
        {"four bytes more", false, true, "printf 1234 >> $EFI", false, "is not a multiple of 8"},
        {"symbol table, padded to 8", true, true, "truncate -s %8 $EFI", false,
         "carries a COFF symbol table"},
        // The conversion's own checksum passes: the refusal names the bit.
        {"characteristics not set", false, false, "", false, "lacks NX_COMPAT (0x0100)"},
        {"a byte changed after the checksum", false, true, kFlipAByte, false, "does not match the file"},
    };
    for (const Row& row : rows) {
        Recipe recipe{kLeafWithLocals};
        recipe.keepSymbols = row.keepSymbols;
        recipe.setCharacteristics = row.setCharacteristics;
        recipe.afterwards = row.afterwards;
        ExpectVerdict(row.what, BuildAndCheck(recipe), row.accepted, row.message);
    }
}

// The firmware protects whole pages: writable data must not share a page with
// read-only tables, and no section may be writable and executable.
TEST_F(ImageChecks, RefusePagesThatCannotBeProtected) {
    // The linker script as it was: the dynamic table and the relocations
    // packed after the data at 8-byte alignment.
    ASSERT_EQ(
        Shell("sed -e 's/^\\( *\\.\\(dynamic\\|rela\\)\\) : ALIGN(0x1000)/\\1 : ALIGN(8)/' " + dir +
              "/image.ld > " + dir + "/packed.ld && ! cmp -s " + dir + "/image.ld " + dir + "/packed.ld")
            .status,
        0);
    struct Row {
        const char* what;
        const char* source;
        const char* script;
        bool accepted;
        const char* message;
    };
    const Row rows[] = {
        {"sections on pages of their own", kAddressInData, "image.ld", true, ""},
        {"tables packed after the data", kAddressInData, "packed.ld", false,
         "and read-only .rela share the page at"},
        {"code among the data", kWritableCode, "image.ld", false, ".data is writable and executable"},
    };
    for (const Row& row : rows) {
        Recipe recipe{row.source};
        recipe.script = row.script;
        ExpectVerdict(row.what, BuildAndCheck(recipe), row.accepted, row.message);
    }
}

}  // namespace

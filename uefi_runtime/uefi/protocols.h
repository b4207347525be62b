/*
 * Declares the binary interface of the firmware protocols: for each one the GUID that identifies
 * it, then the structure the firmware hands back for that GUID. The file part forms a chain: a
 * volume's OpenVolume gives the root directory as an EFI_FILE_PROTOCOL, whose Open gives further
 * files and whose GetInfo fills the variable-length records. Field order and width are fixed by
 * the firmware, so the static_asserts stop the build when an edit or a compiler setting moves a
 * checked field. The function types take the instance as their first argument and use the EFIAPI
 * calling convention, which need not be the compiler's default.
 */
#pragma once
// The protocols the runtime opens: loaded image, shell parameters, simple file
// system with the file protocol and its information records, and simple text
// output of the console.

#include "uefi_runtime/uefi/system_table.h"

// --- Loaded image -------------------------------------------------------------

constexpr EFI_GUID EFI_LOADED_IMAGE_PROTOCOL_GUID = {
    0x5B1B31A1, 0x9562, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr std::uint32_t EFI_LOADED_IMAGE_PROTOCOL_REVISION = 0x1000;

// The firmware fills one of these for a loaded image and keeps it on the image's handle. The
// 32-bit Revision is followed by four bytes of padding, which is why ParentHandle starts at 0x08
// and SystemTable at 0x10.
struct EFI_LOADED_IMAGE_PROTOCOL {
    std::uint32_t Revision;
    EFI_HANDLE ParentHandle;
    EFI_SYSTEM_TABLE* SystemTable;
    EFI_HANDLE DeviceHandle;
    EFI_DEVICE_PATH_PROTOCOL* FilePath;
    void* Reserved;
    // Counts bytes, not CHAR16 units, and LoadOptions need not be text or end in a zero, so a
    // reader has to stay within this size.
    std::uint32_t LoadOptionsSize;
    void* LoadOptions;
    void* ImageBase;
    std::uint64_t ImageSize;
    EFI_MEMORY_TYPE ImageCodeType;
    EFI_MEMORY_TYPE ImageDataType;
    // Null unless the image supports unloading; the firmware calls it when UnloadImage is asked to
    // remove a started image.
    EFI_IMAGE_UNLOAD Unload;
};
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, SystemTable) == 0x10, "EFI_LOADED_IMAGE_PROTOCOL layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 0x30,
              "EFI_LOADED_IMAGE_PROTOCOL layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 0x40, "EFI_LOADED_IMAGE_PROTOCOL layout");
// Holds only while EFI_MEMORY_TYPE is four bytes wide: the two types then share 0x50 to 0x57 and
// Unload follows at 0x58. A wider enum would push Unload to 0x60.
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageCodeType) == 0x50, "EFI_LOADED_IMAGE_PROTOCOL layout");
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload) == 0x58, "EFI_LOADED_IMAGE_PROTOCOL layout");
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 0x60, "EFI_LOADED_IMAGE_PROTOCOL layout");

// --- Shell parameters ---------------------------------------------------------

constexpr EFI_GUID EFI_SHELL_PARAMETERS_PROTOCOL_GUID = {
    0x752F3136, 0x4E16, 0x4FDC, {0xA2, 0x2A, 0xE5, 0xF4, 0x68, 0x12, 0xF4, 0xCA}};

// Installed by the UEFI shell on the handle of an application it starts, so an image started
// directly by the boot manager may not find it. The strings belong to the shell.
struct EFI_SHELL_PARAMETERS_PROTOCOL {
    CHAR16** Argv;
    UINTN Argc;
    // The three standard handles are kept untyped; they are shell file handles, whose type is not
    // declared here.
    void* StdIn;
    void* StdOut;
    void* StdErr;
};
static_assert(offsetof(EFI_SHELL_PARAMETERS_PROTOCOL, Argc) == 0x08, "EFI_SHELL_PARAMETERS_PROTOCOL layout");
static_assert(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL) == 0x28, "EFI_SHELL_PARAMETERS_PROTOCOL layout");

// --- File protocol ------------------------------------------------------------

struct EFI_FILE_PROTOCOL;

// The high 16 bits hold the major revision and the low 16 the minor one, so these read as 1.0 and
// 2.0.
constexpr std::uint64_t EFI_FILE_PROTOCOL_REVISION = 0x00010000;
constexpr std::uint64_t EFI_FILE_PROTOCOL_REVISION2 = 0x00020000;

// The modes are bits to be combined: writing needs READ as well, and CREATE needs both others,
// giving 0x8000000000000003.
constexpr std::uint64_t EFI_FILE_MODE_READ = 0x0000000000000001ull;
constexpr std::uint64_t EFI_FILE_MODE_WRITE = 0x0000000000000002ull;
constexpr std::uint64_t EFI_FILE_MODE_CREATE = 0x8000000000000000ull;

// Attribute bits as stored in EFI_FILE_INFO; Open looks at its attributes argument only when it
// creates a file.
constexpr std::uint64_t EFI_FILE_READ_ONLY = 0x01;
constexpr std::uint64_t EFI_FILE_HIDDEN = 0x02;
constexpr std::uint64_t EFI_FILE_SYSTEM = 0x04;
constexpr std::uint64_t EFI_FILE_RESERVED = 0x08;
constexpr std::uint64_t EFI_FILE_DIRECTORY = 0x10;
constexpr std::uint64_t EFI_FILE_ARCHIVE = 0x20;
// The sum of the attributes above without the reserved bit: 0x01 + 0x02 + 0x04 + 0x10 + 0x20 =
// 0x37.
constexpr std::uint64_t EFI_FILE_VALID_ATTR = 0x37;
// The position SetPosition takes for the end of the file.
constexpr std::uint64_t kFileEndPosition = 0xFFFFFFFFFFFFFFFFull;

using EFI_FILE_OPEN = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** newHandle,
                                          const CHAR16* fileName, std::uint64_t openMode,
                                          std::uint64_t attributes);
using EFI_FILE_CLOSE = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self);
using EFI_FILE_DELETE = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self);
using EFI_FILE_READ = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self, UINTN* bufferSize, void* buffer);
using EFI_FILE_WRITE = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self, UINTN* bufferSize, const void* buffer);
using EFI_FILE_GET_POSITION = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self, std::uint64_t* position);
using EFI_FILE_SET_POSITION = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self, std::uint64_t position);
using EFI_FILE_GET_INFO = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self, const EFI_GUID* informationType,
                                              UINTN* bufferSize, void* buffer);
using EFI_FILE_SET_INFO = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self, const EFI_GUID* informationType,
                                              UINTN bufferSize, const void* buffer);
using EFI_FILE_FLUSH = EFI_STATUS(EFIAPI*)(EFI_FILE_PROTOCOL* self);

// One open file or directory. The table ends at 0x58 when Revision is 1.0, so the slots after
// Flush may be read only after Revision has been checked.
struct EFI_FILE_PROTOCOL {
    std::uint64_t Revision;
    EFI_FILE_OPEN Open;
    EFI_FILE_CLOSE Close;
    // Closes the handle even when the file could not be deleted, so Close must not follow it.
    EFI_FILE_DELETE Delete;
    // The size goes in as the buffer's capacity and comes back as the bytes read, with 0 at the
    // end. On a directory each read yields one EFI_FILE_INFO record instead of raw bytes.
    EFI_FILE_READ Read;
    EFI_FILE_WRITE Write;
    EFI_FILE_GET_POSITION GetPosition;
    EFI_FILE_SET_POSITION SetPosition;
    // With too small a buffer it answers EFI_BUFFER_TOO_SMALL and stores the needed size, so a
    // caller can ask once, allocate and ask again.
    EFI_FILE_GET_INFO GetInfo;
    EFI_FILE_SET_INFO SetInfo;
    EFI_FILE_FLUSH Flush;
    // Revision 2 only; the runtime uses none of them.
    void* OpenEx;
    void* ReadEx;
    void* WriteEx;
    void* FlushEx;
};
static_assert(offsetof(EFI_FILE_PROTOCOL, Read) == 0x20, "EFI_FILE_PROTOCOL layout");
static_assert(offsetof(EFI_FILE_PROTOCOL, GetInfo) == 0x40, "EFI_FILE_PROTOCOL layout");
static_assert(offsetof(EFI_FILE_PROTOCOL, Flush) == 0x50, "EFI_FILE_PROTOCOL layout");
static_assert(sizeof(EFI_FILE_PROTOCOL) == 0x78, "EFI_FILE_PROTOCOL layout");

constexpr EFI_GUID EFI_FILE_INFO_ID = {
    0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// Variable-length records: the name runs on past the declared one unit, so
// their true size is the name's offset plus the name's bytes.
struct EFI_FILE_INFO {
    // The bytes of this whole record including the name, not of the file; the file's length is
    // FileSize.
    std::uint64_t Size;
    std::uint64_t FileSize;
    std::uint64_t PhysicalSize;
    EFI_TIME CreateTime;
    EFI_TIME LastAccessTime;
    EFI_TIME ModificationTime;
    std::uint64_t Attribute;
    CHAR16 FileName[1];
};
static_assert(offsetof(EFI_FILE_INFO, CreateTime) == 0x18, "EFI_FILE_INFO layout");
static_assert(offsetof(EFI_FILE_INFO, Attribute) == 0x48, "EFI_FILE_INFO layout");
static_assert(offsetof(EFI_FILE_INFO, FileName) == 0x50, "EFI_FILE_INFO layout");
// Record sizes start from this offset, not from sizeof, which alignment rounds up to 0x58. The
// name "ab" with its terminator takes 6 bytes, so its record is 0x50 + 6 = 86 bytes long.
constexpr UINTN kFileInfoNameOffset = offsetof(EFI_FILE_INFO, FileName);

constexpr EFI_GUID EFI_FILE_SYSTEM_INFO_ID = {
    0x09576E93, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_FILE_SYSTEM_INFO {
    std::uint64_t Size;
    // A single byte; the seven after it are padding that brings VolumeSize to 0x10.
    BOOLEAN ReadOnly;
    std::uint64_t VolumeSize;
    std::uint64_t FreeSpace;
    std::uint32_t BlockSize;
    CHAR16 VolumeLabel[1];
};
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, VolumeSize) == 0x10, "EFI_FILE_SYSTEM_INFO layout");
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, BlockSize) == 0x20, "EFI_FILE_SYSTEM_INFO layout");
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel) == 0x24, "EFI_FILE_SYSTEM_INFO layout");
// The label follows BlockSize without a gap, while sizeof is rounded up to 0x28. The label "ESP"
// takes 8 bytes with its terminator, so its record is 0x24 + 8 = 44 bytes long.
constexpr UINTN kFileSystemInfoLabelOffset = offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel);

// --- Simple file system -------------------------------------------------------

constexpr EFI_GUID EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID = {
    0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
constexpr std::uint64_t EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION = 0x00010000;

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;
using EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self,
                                                                        EFI_FILE_PROTOCOL** root);

// Found on the handle of a volume. Each root that OpenVolume gives out is a file handle of its
// own, which the caller has to close.
struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
    std::uint64_t Revision;
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};
static_assert(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) == 0x10, "EFI_SIMPLE_FILE_SYSTEM_PROTOCOL layout");

// --- Simple text output -------------------------------------------------------

constexpr EFI_GUID EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID = {
    0x387477C2, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// Attributes: foreground in bits 0-3, background in bits 4-6.
constexpr UINTN EFI_BLACK = 0x00;
// Combined with a background by OR: EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK is 0x07. A background
// colour has to be already shifted into bits 4-6.
constexpr UINTN EFI_LIGHTGRAY = 0x07;
constexpr UINTN EFI_WHITE = 0x0F;
constexpr UINTN EFI_BACKGROUND_BLACK = 0x00;

// Kept up to date by the firmware and only read by callers; changes go through the protocol's
// functions. Modes run from 0 to MaxMode - 1. Five 32-bit fields and one byte make 21 bytes,
// padded to 24.
struct SIMPLE_TEXT_OUTPUT_MODE {
    std::int32_t MaxMode;
    std::int32_t Mode;
    std::int32_t Attribute;
    std::int32_t CursorColumn;
    std::int32_t CursorRow;
    BOOLEAN CursorVisible;
};
static_assert(sizeof(SIMPLE_TEXT_OUTPUT_MODE) == 24, "SIMPLE_TEXT_OUTPUT_MODE layout");

using EFI_TEXT_RESET = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self,
                                           BOOLEAN extendedVerification);
using EFI_TEXT_STRING = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* string);
using EFI_TEXT_QUERY_MODE = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN modeNumber,
                                                UINTN* columns, UINTN* rows);
using EFI_TEXT_SET_MODE = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN modeNumber);
using EFI_TEXT_SET_ATTRIBUTE = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN attribute);
using EFI_TEXT_CLEAR_SCREEN = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self);
using EFI_TEXT_SET_CURSOR_POSITION = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column,
                                                         UINTN row);
using EFI_TEXT_ENABLE_CURSOR = EFI_STATUS(EFIAPI*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible);

// Completes the type that the system table header only forward-declares for ConOut and StdErr.
// Strings passed to it are zero-terminated UTF-16, and a new line needs both a carriage return and
// a line feed.
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    EFI_TEXT_RESET Reset;
    EFI_TEXT_STRING OutputString;
    EFI_TEXT_STRING TestString;
    EFI_TEXT_QUERY_MODE QueryMode;
    EFI_TEXT_SET_MODE SetMode;
    EFI_TEXT_SET_ATTRIBUTE SetAttribute;
    EFI_TEXT_CLEAR_SCREEN ClearScreen;
    EFI_TEXT_SET_CURSOR_POSITION SetCursorPosition;
    EFI_TEXT_ENABLE_CURSOR EnableCursor;
    SIMPLE_TEXT_OUTPUT_MODE* Mode;
};
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString) == 0x08, "text output layout");
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, SetAttribute) == 0x28, "text output layout");
static_assert(sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL) == 0x50, "text output layout");

# Builds UEFI images (PE32+, x86-64) from the project's sources with the host
# compiler: position-independent freestanding objects, linked as a static PIE at
# address 0 by the project's own linker script, then converted by objcopy.
#
#   vyn_uefi_image(<name>
#     SUBSYSTEM efi-bsd | efi-app     (boot-service driver / application)
#     ENTRY <symbol>
#     DLL_NAME <file name in the export directory>
#     OBJECTS <object libraries linked whole>
#     ARCHIVES <static libraries, members taken as referenced>
#     EXPORTS <exported function names>)
#
# Produces <name>.efi in the current binary folder, sets its DllCharacteristics
# (writing the checksum again) and checks it (see check_uefi_image.sh). The
# image that ships carries no symbol table: it would add about a fifth to the
# file and leave its length odd, which a signing tool pads, changing the digest
# that allow and revocation lists name. The linked <name>.elf beside it keeps
# the symbols (and, in a debug build, the debug information) for debugging.

set(VYN_IMAGE_COMPILE_OPTIONS
    -O2 -ffreestanding -fno-stack-protector -mno-red-zone -fpic -fno-plt -fvisibility=hidden
    -fno-threadsafe-statics -fcf-protection=none -ffunction-sections -fdata-sections -Wall -Wextra)

# Set after the conversion, which cannot: NX_COMPAT (data is never executed),
# which signing authorities require of UEFI images.
set(VYN_IMAGE_DLL_CHARACTERISTICS 0x0100)

find_program(VYN_LD ld REQUIRED)
find_program(VYN_OBJCOPY objcopy REQUIRED)
find_program(VYN_OBJDUMP objdump REQUIRED)
find_program(VYN_READELF readelf REQUIRED)

# The host compiler's static C++ runtime: it is position-independent and works
# inside a static PIE.
foreach(lib stdc++ gcc_eh gcc)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${lib}.a
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND VYN_IMAGE_CXX_RUNTIME ${path})
endforeach()

# Turns the export list into the export directory, laid down as data by the
# linker script: header, address table, name pointer table (names ascending),
# ordinal table and the names. Linked at 0, every symbol value is its RVA.
function(vyn_export_table out dll_name)
  set(names ${ARGN})
  list(SORT names)
  list(LENGTH names count)
  set(t "        __vyn_edata = .;\n")
  string(APPEND t "        LONG(0) LONG(0) SHORT(0) SHORT(0)\n")
  string(APPEND t "        LONG(__vyn_edata_dll_name)\n        LONG(1)\n        LONG(${count}) LONG(${count})\n")
  string(APPEND t "        LONG(__vyn_edata_functions) LONG(__vyn_edata_names) LONG(__vyn_edata_ordinals)\n")
  string(APPEND t "        __vyn_edata_functions = .;\n")
  foreach(name IN LISTS names)
    string(APPEND t "        LONG(${name})\n")
  endforeach()
  string(APPEND t "        __vyn_edata_names = .;\n")
  set(i 0)
  foreach(name IN LISTS names)
    string(APPEND t "        LONG(__vyn_edata_name_${i})\n")
    math(EXPR i "${i} + 1")
  endforeach()
  string(APPEND t "        __vyn_edata_ordinals = .;\n")
  set(i 0)
  foreach(name IN LISTS names)
    string(APPEND t "        SHORT(${i})\n")
    math(EXPR i "${i} + 1")
  endforeach()
  set(strings ${dll_name} ${names})
  set(labels __vyn_edata_dll_name)
  set(i 0)
  foreach(name IN LISTS names)
    list(APPEND labels __vyn_edata_name_${i})
    math(EXPR i "${i} + 1")
  endforeach()
  foreach(label text IN ZIP_LISTS labels strings)
    string(APPEND t "        ${label} = .;\n       ")
    string(HEX "${text}" hex)
    string(LENGTH "${hex}" hex_length)
    set(pos 0)
    while(pos LESS hex_length)
      string(SUBSTRING "${hex}" ${pos} 2 byte)
      string(APPEND t " BYTE(0x${byte})")
      math(EXPR pos "${pos} + 2")
    endwhile()
    string(APPEND t " BYTE(0)\n")
  endforeach()
  set(${out} "${t}" PARENT_SCOPE)
  # Exports are roots of the section collection, and must exist.
  set(roots "")
  foreach(name IN LISTS names)
    string(APPEND roots "EXTERN(${name})\nASSERT(DEFINED(${name}), \"exported ${name} is not defined\")\n")
  endforeach()
  set(${out}_ROOTS "${roots}" PARENT_SCOPE)
endfunction()

function(vyn_uefi_image name)
  cmake_parse_arguments(ARG "" "SUBSYSTEM;ENTRY;DLL_NAME" "OBJECTS;ARCHIVES;EXPORTS" ${ARGN})
  vyn_export_table(VYN_EXPORT_TABLE ${ARG_DLL_NAME} ${ARG_EXPORTS})
  set(VYN_EXPORT_ROOTS "${VYN_EXPORT_TABLE_ROOTS}")
  set(VYN_IMAGE_ENTRY ${ARG_ENTRY})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.ld)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/uefi_image.ld.in ${script} @ONLY)

  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(efi ${CMAKE_CURRENT_BINARY_DIR}/${name}.efi)
  set(objects "")
  foreach(lib IN LISTS ARG_OBJECTS)
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  set(archives "")
  foreach(lib IN LISTS ARG_ARCHIVES)
    list(APPEND archives $<TARGET_FILE:${lib}>)
  endforeach()

  add_custom_command(
    OUTPUT ${efi}
    COMMAND ${VYN_LD} -static -pie --no-dynamic-linker -z text -z norelro -z noexecstack -nostdlib
            --no-undefined --gc-sections -T ${script} -o ${elf}
            ${objects} --start-group ${archives} ${VYN_IMAGE_CXX_RUNTIME} --end-group
    COMMAND ${VYN_OBJCOPY} -O pei-x86-64 --subsystem ${ARG_SUBSYSTEM} --strip-all
            -j .text -j .rodata -j .data -j .dynamic -j .rela -j .edata -j .reloc ${elf} ${efi}
    COMMAND vyn_pe_characteristics ${efi} ${VYN_IMAGE_DLL_CHARACTERISTICS}
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/check_uefi_image.sh ${elf} ${efi} ${ARG_SUBSYSTEM}
            ${VYN_READELF} ${VYN_OBJDUMP}
    DEPENDS ${objects} ${ARG_ARCHIVES} ${script} ${PROJECT_SOURCE_DIR}/cmake/check_uefi_image.sh
            vyn_pe_characteristics
    COMMAND_EXPAND_LISTS
    COMMENT "Linking UEFI image ${name}.efi"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${efi})
  set_target_properties(${name} PROPERTIES VYN_IMAGE_FILE ${efi})
endfunction()

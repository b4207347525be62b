# One library per subsystem folder. Sources are collected from the folder so that
# adding a file needs no build edit; a folder without sources yet still gives a
# target that others can link against.
function(vyn_folder_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;EXCLUDE;LINK" ${ARGN})
  set(srcs "")
  foreach(pattern IN LISTS ARG_SOURCES)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${pattern})
    list(APPEND srcs ${found})
  endforeach()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${VYN_INCLUDE_DIRS})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${VYN_INCLUDE_DIRS})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()

set(VYN_INCLUDE_DIRS
    ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_SOURCE_DIR}/antimalware/include)

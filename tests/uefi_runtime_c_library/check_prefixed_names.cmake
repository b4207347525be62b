# Fails when LIBRARY defines a global symbol that is neither an "rt_" C name nor
# a C++ (mangled) name. Run with -DNM=<nm> -DLIBRARY=<archive>.
execute_process(COMMAND ${NM} --defined-only --extern-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(unprefixed "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    # __odr_asan.* are the address sanitizer's own markers of globals.
    if(NOT name MATCHES "^(rt_|_Z|__odr_asan\\.(_Z|rt_))")
      list(APPEND unprefixed "${name}")
    endif()
  endif()
endforeach()
if(unprefixed)
  list(JOIN unprefixed " " names)
  message(FATAL_ERROR "unprefixed C names: ${names}\n")
endif()

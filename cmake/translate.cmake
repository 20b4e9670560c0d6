# Page functions at build time.
#
# zrq_host_tool(<var> <name>): what runs host tool <name> (zrq-translate, zrq-testimage, zrq): the
# target of this build, or in a cross build the program of that name in a native build folder given
# as ZRQ_HOST_BUILD (declared in cmake/windows.cmake), since a cross-compiled tool cannot run here.
#
# zrq_translate(<var> DIR <dir> IMAGE <image> COVERAGE <files...> [BANKS <xx...>] [CRC <crc>]
#               [MUTATE <kind@bb:aaaa>] [DEPENDS <targets or files...>])
# runs our translator and sets <var> to its sources: one bank_xx.cpp per bank and table.cpp. Without
# BANKS the banks are those the coverage files name, read now; editing a coverage file configures
# again. With CRC the build fails unless the image has that CRC-32.

function(zrq_host_tool var name)
  if(NOT CMAKE_CROSSCOMPILING)
    set(${var} ${name} PARENT_SCOPE)
    return()
  endif()
  set(exe "${ZRQ_HOST_BUILD}/${name}${CMAKE_HOST_EXECUTABLE_SUFFIX}")
  if(NOT ZRQ_HOST_BUILD OR NOT EXISTS "${exe}")
    message(FATAL_ERROR "A cross build cannot run its own ${name}: build natively first (it makes ${name}) "
      "and configure this build with -DZRQ_HOST_BUILD=<that build folder>")
  endif()
  set(${var} "${exe}" PARENT_SCOPE)
endfunction()

function(zrq_coverage_banks var)
  set(banks)
  foreach(file ${ARGN})
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "coverage file ${file} does not exist")
    endif()
    file(READ "${file}" text)
    string(REPLACE "\r" "\n" text "\n${text}")
    string(REGEX MATCHALL "\n[0-9a-fA-F][0-9a-fA-F]" found "${text}")
    list(REMOVE_DUPLICATES found)
    foreach(item ${found})
      string(STRIP "${item}" bank)
      string(TOLOWER "${bank}" bank)
      list(APPEND banks ${bank})
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  endforeach()
  list(REMOVE_DUPLICATES banks)
  list(SORT banks)
  set(${var} ${banks} PARENT_SCOPE)
endfunction()

function(zrq_translate var)
  cmake_parse_arguments(T "" "DIR;IMAGE;CRC;MUTATE" "COVERAGE;BANKS;DEPENDS" ${ARGN})
  if(NOT T_BANKS)
    zrq_coverage_banks(T_BANKS ${T_COVERAGE})
  endif()
  zrq_host_tool(translator zrq-translate)
  file(MAKE_DIRECTORY "${T_DIR}")
  set(outputs)
  foreach(bank ${T_BANKS})
    list(APPEND outputs "${T_DIR}/bank_${bank}.cpp")
  endforeach()
  list(APPEND outputs "${T_DIR}/table.cpp")
  string(JOIN "," bankList ${T_BANKS})
  set(args --image "${T_IMAGE}" --out "${T_DIR}")
  if(T_BANKS)
    list(APPEND args --banks ${bankList})
  endif()
  if(T_CRC)
    list(APPEND args --crc ${T_CRC})
  endif()
  if(T_MUTATE)
    list(APPEND args --mutate ${T_MUTATE})
  endif()
  # The translator rewrites only the files whose text changes, so the rest are not compiled again.
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${translator} ${args} ${T_COVERAGE}
    DEPENDS ${translator} "${T_IMAGE}" ${T_COVERAGE} ${T_DEPENDS}
    COMMENT "Translating ${T_IMAGE}"
    VERBATIM)
  set(${var} ${outputs} PARENT_SCOPE)
endfunction()

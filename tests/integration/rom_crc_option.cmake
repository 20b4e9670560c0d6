# What the build makes of ZRQ_ROM_CRC: a table of texts and the value each gives, or "refused".
#   cmake -DSRC=<source folder> -P rom_crc_option.cmake
include(${SRC}/cmake/romcrc.cmake)
set(cases
  "0x52ed36e6|0x52ed36e6"
  "52ed36e6|0x52ed36e6"
  "0X52ED36E6|0x52ed36e6"
  "00000001|0x00000001"
  "0x0x52ed36e6|refused"
  "0x52ed36e|refused"
  "0x52ed36e6a|refused"
  "52ed36eg|refused"
  " 52ed36e6|refused"
  "0x|refused")
set(failed "")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 text)
  list(GET parts 1 wanted)
  zrq_rom_crc_parse(value problem "${text}")
  if(wanted STREQUAL "refused")
    if(value OR NOT problem MATCHES "ZRQ_ROM_CRC is \"${text}\", which is not a CRC-32")
      string(APPEND failed "\"${text}\": taken as \"${value}\" (problem: \"${problem}\"), wanted a refusal naming it\n")
    endif()
  elseif(NOT value STREQUAL wanted OR problem)
    string(APPEND failed "\"${text}\": \"${value}\" (problem: \"${problem}\"), wanted ${wanted}\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
list(LENGTH cases n)
message(STATUS "${n} texts read as wanted")

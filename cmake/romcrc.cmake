# ZRQ_ROM_CRC as given on the command line: 8 hexadecimal digits, with or without 0x, the way
# zrq-translate prints a checksum. Everything the build does with it takes the one form
# 0x<8 lower-case digits>, which C++ and the translator read alike.

# zrq_rom_crc_parse(<value var> <problem var> <text>): the value in that form and an empty problem,
# or an empty value and the line that says why the text is not a checksum.
function(zrq_rom_crc_parse value problem text)
  set(h "[0-9a-fA-F]")
  if(text MATCHES "^(0[xX])?(${h}${h}${h}${h}${h}${h}${h}${h})$")
    string(TOLOWER "0x${CMAKE_MATCH_2}" v)
    set(${value} ${v} PARENT_SCOPE)
    set(${problem} "" PARENT_SCOPE)
  else()
    set(${value} "" PARENT_SCOPE)
    set(${problem} "ZRQ_ROM_CRC is \"${text}\", which is not a CRC-32: give its 8 hexadecimal digits, with or without 0x (as `zrq-translate --image IMAGE` prints them)" PARENT_SCOPE)
  endif()
endfunction()

# Profile-guided optimisation (GCC, native builds). A second build of the program, instrumented,
# lives in profile-build/ of this build; it plays the bot on the build's image (with page functions,
# then interpreted in the verification mode) and leaves its profile in profile-data/. The console's
# core and the page-function runtime are then compiled with that profile: the compiler lays out and
# inlines the emulated machine's hot paths from what the game really does (some 10% faster). The
# profile changes how the code is arranged, never what it does. The page functions are generated
# into each build folder, and a profile holds only for a source at the same path, so they go without.

option(ZRQ_PGO "Profile-guided optimisation of the console core (GCC, native builds)" ON)
set(ZRQ_PROFILE_GENERATE "" CACHE PATH "Internal: the instrumented build's profile folder")
mark_as_advanced(ZRQ_PROFILE_GENERATE)

# zrq_pgo(IMAGE <image> TARGETS <target>...), once the program and the targets exist. In the
# instrumented build: the targets instrumented, and the run that writes the profile, again whenever
# the program changes. In the optimised build: the instrumented build as a step of this one, and
# the targets compiled with its profile (they wait for it). Code the run never reaches is compiled
# as without a profile.
function(zrq_pgo)
  cmake_parse_arguments(arg "" "IMAGE" "TARGETS" ${ARGN})
  if(ZRQ_PROFILE_GENERATE)
    # Object paths are kept relative to the build folder, so that the optimised build, in another
    # folder, finds each object's profile. Whatever links them links the profiler too.
    foreach(target ${arg_TARGETS})
      target_compile_options(${target} PRIVATE -fprofile-generate=${ZRQ_PROFILE_GENERATE}
                             -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-update=single)
      target_link_options(${target} INTERFACE -fprofile-generate=${ZRQ_PROFILE_GENERATE})
    endforeach()
    set(stamp ${CMAKE_BINARY_DIR}/profile-run.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZRQ_PROFILE_GENERATE}
      COMMAND $<TARGET_FILE:zrq> --rom ${arg_IMAGE} --bench 2000
      COMMAND $<TARGET_FILE:zrq> --rom ${arg_IMAGE} --verify 300
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS zrq
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      COMMENT "Playing the bot for the profile"
      VERBATIM)
    add_custom_target(zrq-profile-run DEPENDS ${stamp})
    return()
  endif()
  if(NOT ZRQ_PGO OR NOT arg_IMAGE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CROSSCOMPILING OR ZRQ_SANITIZE
     OR ZRQ_FUZZ)
    return()
  endif()
  set(data ${CMAKE_BINARY_DIR}/profile-data)
  set(build ${CMAKE_BINARY_DIR}/profile-build)
  include(ExternalProject)
  ExternalProject_Add(zrq_profile
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${build}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DZRQ_PROFILE_GENERATE=${data}
      -DZRQ_PGO=OFF -DZRQ_TESTS=OFF -DZRQ_BENCH=OFF -DZRQ_WERROR=OFF
      -DZRQ_LTO=${ZRQ_LTO}
      -DZRQ_TRANSLATE=${ZRQ_TRANSLATE}
      -DZRQ_IMAGE=${ZRQ_IMAGE}
      -DZRQ_ROM_CRC=${ZRQ_ROM_CRC}
      -DZRQ_CART_PREBUILT=${ZRQ_CART_PREBUILT}
    # A list of coverage files reaches the instrumented build whole only through its cache: on its
    # command line it would arrive as one file and a stray argument.
    CMAKE_CACHE_ARGS "-DZRQ_COVERAGE:STRING=${ZRQ_COVERAGE}"
    # A tool of the instrumented build that runs before the profile is taken again (the translator,
    # after a change to the core) finds the old profile of another version; libgcov's note on it
    # goes to a file rather than into the build's output.
    BUILD_COMMAND ${CMAKE_COMMAND} -E env GCOV_ERROR_FILE=${build}/profile-notes.txt
                  ${CMAKE_COMMAND} --build ${build} --target zrq-profile-run
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  foreach(target ${arg_TARGETS})
    add_dependencies(${target} zrq_profile)
    target_compile_options(${target} PRIVATE -fprofile-use=${data} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                           -fprofile-partial-training -Wno-missing-profile)
  endforeach()
endfunction()

# The program's resources (icon, manifest; later the dialog templates) and, on Windows, the folder it
# ships in: zrq.exe beside SDL2.dll.

# A cross build cannot run the programs it compiles. Whatever the build runs on the build machine
# (the test cartridge's data generators, the translator) comes from a native build tree instead: the
# cross build takes their outputs from ZRQ_HOST_BUILD (scripts/build-windows passes build/, which
# scripts/test builds first), so both builds embed the same cartridge and the same page functions.
set(ZRQ_HOST_BUILD "" CACHE PATH "Native build tree whose build-time outputs a cross build reuses")
if(CMAKE_CROSSCOMPILING AND ZRQ_HOST_BUILD AND NOT EXISTS ${ZRQ_HOST_BUILD}/CMakeCache.txt)
  message(FATAL_ERROR "ZRQ_HOST_BUILD=${ZRQ_HOST_BUILD} is not a build tree")
endif()

# Tests that start the program start the Windows one through wine.
if(CMAKE_CROSSCOMPILING AND NOT DEFINED ZRQ_TEST_LAUNCHER)
  set(ZRQ_TEST_LAUNCHER ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

# zrq_host_path(<var> <path in this build tree>): the same path in the native build tree, where a
# cross build finds a program built for this machine or what such a program made.
function(zrq_host_path var path)
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${path})
  set(${var} ${ZRQ_HOST_BUILD}/${rel} PARENT_SCOPE)
endfunction()

if(WIN32)
  enable_language(RC)
endif()

# The icon is drawn by a script, so the source tree holds no binary for it.
set(ZRQ_ICON ${CMAKE_BINARY_DIR}/resources/zrq.ico)
add_custom_command(OUTPUT ${ZRQ_ICON}
  COMMAND ${CMAKE_SOURCE_DIR}/src/make-icon ${ZRQ_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/make-icon VERBATIM)
add_custom_target(zrq_icon DEPENDS ${ZRQ_ICON})

# zrq_windows_resources(<target>): links src/zrq.rc (the icon and the manifest) into <target>.
function(zrq_windows_resources target)
  set(rc ${CMAKE_SOURCE_DIR}/src/zrq.rc)
  target_sources(${target} PRIVATE ${rc})
  target_include_directories(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:${CMAKE_SOURCE_DIR}/src;${CMAKE_BINARY_DIR}/resources>)
  set_source_files_properties(${rc} TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${ZRQ_ICON};${CMAKE_SOURCE_DIR}/src/zrq.manifest")
  add_dependencies(${target} zrq_icon)
endfunction()

# zrq_windows_dlls(<target>): copies the DLLs <target> loads (SDL2.dll) beside it after each link,
# where Windows looks for them first.
function(zrq_windows_dlls target)
  set(dlls $<TARGET_RUNTIME_DLLS:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E $<IF:$<BOOL:${dlls}>,copy_if_different,true>
      $<$<BOOL:${dlls}>:${dlls}> $<$<BOOL:${dlls}>:$<TARGET_FILE_DIR:${target}>>
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

# zrq_windows_program(<target>): makes <target> the Windows program: a window program (no console
# of its own; it attaches to its parent's) entered at its own main, with its resources, with the DLLs
# it loads beside it in the build tree, and installed with them by `cmake --install <build> --prefix <folder>`.
function(zrq_windows_program target)
  zrq_windows_resources(${target})
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE TRUE)
  zrq_windows_dlls(${target})
  install(TARGETS ${target} RUNTIME DESTINATION .)
  install(FILES $<TARGET_RUNTIME_DLLS:${target}> DESTINATION .)
endfunction()

# zrq_windows_dlls_here(): every program of the current folder finds its DLLs beside it, as the
# program does (no search path that would hide a missing one). Called at the folder's end.
function(zrq_windows_dlls_here)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      zrq_windows_dlls(${target})
    endif()
  endforeach()
endfunction()

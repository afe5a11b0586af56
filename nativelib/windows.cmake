# The Windows deliverables: Tovrane.dll and Lanroster.exe, each with the C and C++
# run-time linked in, an asInvoker manifest, a version resource, symbols stripped,
# Windows 6.0 as the oldest system they load on, and no time stamp, so that the
# same sources always give the same bytes.
enable_language(RC)

add_library(windows_deliverable INTERFACE)
target_link_options(windows_deliverable INTERFACE
  -static -static-libgcc -static-libstdc++ -s
  -Wl,--major-os-version=6,--minor-os-version=0
  -Wl,--major-subsystem-version=6,--minor-subsystem-version=0
  -Wl,--no-insert-timestamp)

# What the shipped files carry for the security tools that read them: the stack
# guard's support linked in (the compile option is on every deliverable object),
# and on x86, where exception handlers would otherwise be registered on the stack,
# the flag that says the image has none: nothing in it registers one (the C++ code
# is built without exceptions, and the run-time's unwinder uses DWARF tables), and
# GNU ld cannot write the table of handlers that SafeSEH would need instead.
add_library(stack_guard OBJECT windows/stack_guard.cpp)
target_link_libraries(stack_guard PRIVATE project_warnings)
add_library(windows_hardening INTERFACE)
target_sources(windows_hardening INTERFACE $<TARGET_OBJECTS:stack_guard>)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(windows_hardening INTERFACE -Wl,--no-seh)
endif()

# The copyright line of LICENSE, which the version resources carry as the file's
# copyright, with the license's name and where its notices are.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE LICENSE_COPYRIGHT REGEX "^Copyright ")
if(NOT LICENSE_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no copyright line for the version resources")
endif()
set(LEGAL_COPYRIGHT "${LICENSE_COPYRIGHT}. MIT License: see LICENSE and THIRD-PARTY-NOTICES.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# Fills the version resource for one deliverable.
function(write_version_resource directory file_name description file_type)
  string(REPLACE "." "," VERSION_COMMAS "${PROJECT_VERSION}.0")
  set(FILE_NAME "${file_name}")
  set(FILE_DESCRIPTION "${description}")
  set(FILE_TYPE "${file_type}")
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/version.rc.in ${directory}/version.rc @ONLY)
endfunction()

# The runtime's three calls, imported by name from "Adobe AIR.dll" through an
# import library made here from our own module-definition file.
set(runtime_import_library ${CMAKE_CURRENT_BINARY_DIR}/libadobe_air.a)
add_custom_command(OUTPUT ${runtime_import_library}
  COMMAND ${CMAKE_DLLTOOL} -d ${CMAKE_CURRENT_SOURCE_DIR}/Tovrane/runtime_imports.def
          -l ${runtime_import_library}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Tovrane/runtime_imports.def
  COMMENT "Making the import library of the AIR runtime's calls")
add_custom_target(runtime_import_library DEPENDS ${runtime_import_library})

write_version_resource(${CMAKE_CURRENT_BINARY_DIR}/tovrane_resource Tovrane.dll
  "Tovrane native extension for Adobe AIR" VFT_DLL)
add_library(Tovrane SHARED
  Tovrane/dll_main_windows.cpp
  Tovrane/Tovrane.def
  Tovrane/Tovrane.rc
  $<TARGET_OBJECTS:tovrane_logic>)
set_target_properties(Tovrane PROPERTIES PREFIX "" OUTPUT_NAME Tovrane)
target_include_directories(Tovrane PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/tovrane_resource Tovrane)
add_dependencies(Tovrane runtime_import_library)
target_link_libraries(Tovrane PRIVATE deliverable_options windows_deliverable windows_hardening
  ${runtime_import_library} advapi32 shell32 ole32)

write_version_resource(${CMAKE_CURRENT_BINARY_DIR}/lanroster_resource Lanroster.exe
  "Lanroster IPv6 adapter report" VFT_APP)
add_executable(Lanroster
  Lanroster/main.cpp
  Lanroster/adapters_windows.cpp
  Lanroster/Lanroster.rc
  $<TARGET_OBJECTS:lanroster_report>
  $<TARGET_OBJECTS:lanroster_address_text>)
target_include_directories(Lanroster PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/lanroster_resource Lanroster)
# IP Helper is loaded at run time from the system folder, so it is not imported.
# Terminal-server aware, as the platform's linker marks every program by default.
target_link_libraries(Lanroster PRIVATE deliverable_options windows_deliverable windows_hardening ws2_32)
target_link_options(Lanroster PRIVATE -Wl,--tsaware)

# A link map for each deliverable: the one record of which archive members of the
# toolchain's run-time are inside it, which the notices and the bill of materials
# are checked against and made from. It does not change the file's bytes.
foreach(deliverable Tovrane Lanroster)
  target_link_options(${deliverable} PRIVATE -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${deliverable}.map)
endforeach()
# The DLL carries no console of its own.
target_link_options(Tovrane PRIVATE -Wl,--subsystem,windows:6.0)

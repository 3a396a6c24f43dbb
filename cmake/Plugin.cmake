# kt27_add_plugin(NAME SOURCES... [OUTPUT_DIRECTORY DIR] [NO_VERSION_RESOURCE]):
# a plug-in library as the host loads it, build/<preset>/plugins/NAME.so|.dll
# (or in DIR), exporting exactly the five entry points. On Win32 the DLL also
# carries the version resource NAME.rc, unless NO_VERSION_RESOURCE: the
# benchmarks' baselines are built as plug-ins are, but ship nowhere.

if(WIN32)
  # An old 32-bit host calls with the stack aligned to 4 bytes only; let GCC
  # realign where SSE2 code needs it. No SLP vectorising: it pairs a
  # request's adjacent 32-bit fields into one 64-bit constant store, which
  # i686 makes through two registers, four instructions for two.
  set(KT27_PLUGIN_COMPILE_OPTIONS -mincoming-stack-boundary=2 -fno-tree-slp-vectorize)
else()
  set(KT27_PLUGIN_COMPILE_OPTIONS -fvisibility=hidden -fvisibility-inlines-hidden)
  # Exactly the five entry points, for every library the host is to load.
  set(KT27_PLUGIN_LINK_OPTIONS -Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/exports.map)
  # Clang keeps the sanitizer and coverage runtimes in the executable; a
  # plug-in built with them finds them only when it is loaded.
  if(NOT (KT27_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    list(APPEND KT27_PLUGIN_LINK_OPTIONS -Wl,--no-undefined)
  endif()
endif()

function(kt27_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_VERSION_RESOURCE" "OUTPUT_DIRECTORY" "")
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${KT27_PLUGIN_DIR})
  endif()
  add_library(${name} MODULE ${arg_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${KT27_PLUGIN_COMPILE_OPTIONS}>")
  # C++ only: the version resource has no use for them, and the resource
  # compiler's command line would not keep their quotes.
  target_compile_definitions(${name} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:PLUGIN_AUTHOR=\"${PLUGIN_AUTHOR}\";PLUGIN_CONTACT=\"${PLUGIN_CONTACT}\">")
  # The whole frame: its entry points are referenced only by the host.
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,frame>" kt27_version)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
    RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  if(WIN32)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/frame/exports.def)
    if(NOT arg_NO_VERSION_RESOURCE)
      set(rc ${CMAKE_CURRENT_SOURCE_DIR}/${name}.rc)
      target_sources(${name} PRIVATE ${rc})
      # windres reports no dependencies: rebuild the resource when its texts change.
      set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/${name}_info.h;${PROJECT_SOURCE_DIR}/frame/version_resource.rc;${CMAKE_BINARY_DIR}/generated/kt27_version.h")
    endif()
  else()
    target_link_options(${name} PRIVATE ${KT27_PLUGIN_LINK_OPTIONS})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/frame/exports.map)
  endif()
endfunction()

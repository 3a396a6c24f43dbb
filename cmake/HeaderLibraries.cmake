# Debian's header-only CLI11, nlohmann-json, fmt and Boost serve both
# targets. For the cross build only their own folders are put on the include
# path, never the whole of /usr/include.
function(kt27_header_library target header)
  find_path(${target}_ROOT ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  get_filename_component(top ${header} DIRECTORY)
  set(dir ${CMAKE_BINARY_DIR}/header-libraries)
  file(MAKE_DIRECTORY ${dir})
  if(NOT EXISTS ${dir}/${top})
    file(CREATE_LINK ${${target}_ROOT}/${top} ${dir}/${top} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${dir})
endfunction()

kt27_header_library(cli11 CLI/CLI.hpp)
kt27_header_library(nlohmann_json nlohmann/json.hpp)
kt27_header_library(fmt fmt/format.h)
# fmt's header-only mode: nothing to link, the same code on both targets.
target_compile_definitions(fmt INTERFACE FMT_HEADER_ONLY)
# Boost.Beast and Asio, for simhost live's server.
kt27_header_library(boost boost/beast.hpp)

# CLI11 for the Windows cross-build. CLI11 is header-only, so the host's
# package serves; its headers are copied into the build folder so that the
# host's whole include folder never reaches the MinGW compiler.
if(NOT TARGET CLI11::CLI11)
  find_path(VANTREL_HOST_CLI11_INCLUDE CLI/CLI.hpp
            PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VANTREL_HOST_CLI11_INCLUDE)
    set(CLI11_FOUND FALSE)
    set(CLI11_NOT_FOUND_MESSAGE "CLI/CLI.hpp not found: install libcli11-dev")
    return()
  endif()
  set(_vantrel_cli11_root ${CMAKE_BINARY_DIR}/cross-include)
  file(COPY ${VANTREL_HOST_CLI11_INCLUDE}/CLI DESTINATION ${_vantrel_cli11_root})
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_vantrel_cli11_root})
endif()
set(CLI11_FOUND TRUE)

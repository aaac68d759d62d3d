# Run by CPack after it has built the release files (CPACK_POST_BUILD_SCRIPTS):
# writes SHA256SUMS into the folder the files are delivered to
# (CPACK_PACKAGE_DIRECTORY: the build folder, or cpack's -B), one line per
# file in the format `sha256sum -c` reads (the hash, two spaces, the name).
# CPack hands over the files where it made them; they are copied out
# unchanged.
if(NOT CPACK_PACKAGE_FILES)
  message(FATAL_ERROR "CPack reported no release file to checksum")
endif()
set(sums "")
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${file} NAME)
  file(SHA256 ${file} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
message(STATUS "Checksums: ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")

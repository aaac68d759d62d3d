# Fails unless every program in PROGRAMS imports only DLLs that come with
# Windows, so that each .exe runs on its own: no MinGW runtime DLLs
# (libstdc++, libgcc, libwinpthread) beside it.
#   cmake -DOBJDUMP=... -DPROGRAMS="a.exe;b.exe" -P check_imports.cmake
cmake_minimum_required(VERSION 3.25)
# bcrypt.dll: the system's hashing (MD5, SHA-1, SHA-256 for vantrel-hunt's
# write), part of Windows since Vista.
set(system_dlls kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll advapi32.dll
                shell32.dll msvcrt.dll bcrypt.dll)
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${program}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  if(NOT imports)
    message(FATAL_ERROR "${program}: no imports found; not a Windows program?")
  endif()
  foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system_dlls)
      message(FATAL_ERROR "${program} needs ${dll}, which Windows does not provide")
    endif()
  endforeach()
  message(STATUS "${program}: ${imports}")
endforeach()

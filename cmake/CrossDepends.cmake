# Read by cpack for a cross build's Debian package: the Depends field, libc6 at the newest
# GLIBC_ symbol version the program asks for (what dpkg-shlibdeps would find, for a program
# whose only shared library is the C library).
execute_process(COMMAND ${CPACK_VELDOR_OBJDUMP} -T ${CPACK_VELDOR_PROGRAM}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${CPACK_VELDOR_OBJDUMP} could not read ${CPACK_VELDOR_PROGRAM}")
endif()
string(REGEX MATCHALL "GLIBC_[0-9.]+" versions "${symbols}")
set(newest 0)
foreach(version IN LISTS versions)
  string(REPLACE "GLIBC_" "" version "${version}")
  if(version VERSION_GREATER newest)
    set(newest ${version})
  endif()
endforeach()
if(newest VERSION_EQUAL 0)
  message(FATAL_ERROR "${CPACK_VELDOR_PROGRAM} asks for no symbol of the C library")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")

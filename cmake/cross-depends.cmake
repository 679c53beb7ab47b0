# Run by cpack (CPACK_PROJECT_CONFIG_FILE) for a cross-built Debian package:
# its Depends from dpkg-shlibdeps over the cross libraries the programs were
# linked against (Debian's libc6-arm64-cross and its kin, which the cross
# compiler brings, in CPACK_VANTREL_CROSS_LIBDIR). Their shlibs and symbols
# files name the libraries' packages as the build machine holds them
# (libc6:arm64, libgcc-s1-arm64-cross); on the machine the package is for
# they are plainly libc6, libgcc-s1 and libstdc++6. The cross libstdc++ has no
# symbols file, so no version: the one of the compiler that built the
# programs is the least they need.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
file(STRINGS ${CPACK_VANTREL_PROGRAMS} programs)
file(REMOVE_RECURSE ${CPACK_VANTREL_WORK})
file(MAKE_DIRECTORY ${CPACK_VANTREL_WORK}/debian)
file(WRITE ${CPACK_VANTREL_WORK}/debian/control "Source: vantrel\n\nPackage: vantrel\nArchitecture: ${arch}\n")
set(ENV{DEB_HOST_ARCH} ${arch})
execute_process(COMMAND dpkg-shlibdeps -l${CPACK_VANTREL_CROSS_LIBDIR} -O -e ${programs}
                WORKING_DIRECTORY ${CPACK_VANTREL_WORK} OUTPUT_VARIABLE found ERROR_VARIABLE errors
                RESULT_VARIABLE failed)
unset(ENV{DEB_HOST_ARCH})
if(failed OR NOT found MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps for ${arch} (${failed}): ${errors}${found}")
endif()
string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "\\1" depends "${found}")
string(REGEX REPLACE "(-${arch}-cross|:${arch})([ ,]|$)" "\\2" depends "${depends}")
string(REGEX REPLACE "(^|, )libstdc\\+\\+6(,|$)" "\\1libstdc++6 (>= ${CPACK_VANTREL_CXX_MAJOR})\\2" depends
                     "${depends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
message(STATUS "Depends: ${depends}")

# What a release installs, and the package CPack makes of it: a Debian package
# on Linux, a zip in the Windows build. The release version is the project's
# own (project(VERSION) above); the banner keeps the program's.
#   cmake --build <dir> --target vantrel_release_programs && cpack --config <dir>/CPackConfig.cmake
# scripts/release does both for both builds.
include(GNUInstallDirs)

set(vantrel_shipped vantrel vantrelb vantrelctl)
# The simulator needs a pseudo-terminal: not in the Windows build.
if(TARGET vantrel-sim)
  list(APPEND vantrel_shipped vantrel-sim)
endif()
# The page for phones: where Boost's headers are (not in the Windows build).
if(TARGET vantrel-web)
  list(APPEND vantrel_shipped vantrel-web)
  target_compile_definitions(vantrel-web PRIVATE VANTREL_RELEASE_VERSION="${PROJECT_VERSION}")
endif()
# vantrelctl --version shows the release version.
target_compile_definitions(vantrelctl PRIVATE VANTREL_RELEASE_VERSION="${PROJECT_VERSION}")
# Builds what the package holds, and nothing else (the cross build leaves its
# other targets unbuilt).
add_custom_target(vantrel_release_programs)
add_dependencies(vantrel_release_programs ${vantrel_shipped})

set(vantrel_release_dir ${PROJECT_BINARY_DIR}/release)
file(MAKE_DIRECTORY ${vantrel_release_dir})

set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vantrel")
set(CPACK_PACKAGE_CONTACT "Vantrel maintainers <maintainers@users.noreply.c-seed-7e46941f.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read and change the settings of a radio modem behind a GPS receiver")
set(CPACK_STRIP_FILES ON)
# The package takes the programs as vantrel_release_programs built them;
# installing does not first build everything else.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# vantrel_copyright(output part...) — packaging/copyright followed by the
# named files of packaging/: what a statically linked build carries from
# others beside it.
function(vantrel_copyright output)
  set(text)
  foreach(part copyright ${ARGN})
    file(READ ${PROJECT_SOURCE_DIR}/packaging/${part} more)
    string(APPEND text "${more}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${part})
  endforeach()
  file(WRITE ${output} "${text}")
endfunction()

# Debian's name of the machine the build is for (amd64, arm64): in the names
# of the package and the tarball, and the package's Architecture field.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(vantrel_debian_arch amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(vantrel_debian_arch arm64)
else()
  set(vantrel_debian_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()

if(WIN32)
  # The zip: the programs, the guide for Windows (its three programs, no
  # simulator) and the first steps for a Command Prompt user, as Windows
  # text files in one folder.
  function(vantrel_windows_text source name)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${vantrel_release_dir}/${name} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endfunction()
  vantrel_windows_text(${PROJECT_SOURCE_DIR}/docs/windows-readme.txt README.txt)
  vantrel_windows_text(${PROJECT_SOURCE_DIR}/docs/windows-start-here.txt START-HERE.txt)
  vantrel_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
  # What the programs carry from others: the Debian package's list, and the
  # MinGW-w64 runtime linked into every .exe.
  vantrel_copyright(${vantrel_release_dir}/copyright copyright-windows copyright-gcc-runtime)
  vantrel_windows_text(${vantrel_release_dir}/copyright COPYRIGHT.txt)

  install(TARGETS ${vantrel_shipped} RUNTIME DESTINATION .)
  install(FILES ${vantrel_release_dir}/README.txt ${vantrel_release_dir}/START-HERE.txt
                ${vantrel_release_dir}/LICENSE.txt ${vantrel_release_dir}/COPYRIGHT.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vantrel-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(VANTREL_STATIC)
  # The static tarball, for any Linux of the machine, also where no Debian
  # package can go (Android terminal apps): the four programs linked
  # statically, the user's guide, the licence and what the programs carry
  # from others (the C library and GCC's runtime among them), in one folder.
  vantrel_copyright(${vantrel_release_dir}/copyright copyright-static copyright-gcc-runtime)
  install(TARGETS ${vantrel_shipped} RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/LICENSE
                ${vantrel_release_dir}/copyright DESTINATION .)

  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME vantrel-${PROJECT_VERSION}-linux-${vantrel_debian_arch}-static)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # Manual pages, the user's guide and the surveyor's notes on the simulator
  # compressed as Debian keeps them; vantrelb shares vantrel's page.
  file(GLOB vantrel_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
  function(vantrel_gzip source name)
    execute_process(COMMAND gzip -9nc INPUT_FILE ${source} OUTPUT_FILE ${vantrel_release_dir}/${name}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip ${source}: ${failed}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endfunction()
  set(man_files)
  foreach(page ${vantrel_man_pages})
    get_filename_component(name ${page} NAME)
    vantrel_gzip(${page} ${name}.gz)
    list(APPEND man_files ${vantrel_release_dir}/${name}.gz)
  endforeach()
  file(CREATE_LINK vantrel.1.gz ${vantrel_release_dir}/vantrelb.1.gz SYMBOLIC)
  list(APPEND man_files ${vantrel_release_dir}/vantrelb.1.gz)
  vantrel_gzip(${PROJECT_SOURCE_DIR}/docs/guide.md guide.md.gz)
  vantrel_gzip(${PROJECT_SOURCE_DIR}/docs/simulator.md README.sim.md.gz)
  vantrel_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog.gz)

  install(TARGETS ${vantrel_shipped} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Stripped as Debian strips: without the compilers' .comment and .note
  # sections either.
  foreach(program ${vantrel_shipped})
    install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
  install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(TARGET vantrel-web)
    # The service, disabled until enabled, and its address in /etc/default
    # (a configuration file the package leaves as the user changed it).
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/vantrel-web.service DESTINATION lib/systemd/system)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/vantrel-web.default DESTINATION /etc/default RENAME vantrel-web)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
  endif()
  # Where bash-completion loads a command's completion from when it is first typed.
  install(FILES ${PROJECT_SOURCE_DIR}/ctl/vantrelctl.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vantrelctl)
  # The copyright file as Debian keeps it (machine-readable, not compressed)
  # and the changelog, one entry a release.
  install(FILES ${vantrel_release_dir}/guide.md.gz ${vantrel_release_dir}/README.sim.md.gz
                ${vantrel_release_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION comm)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${vantrel_debian_arch})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps runs at packing time over the cross libraries
    # (cmake/cross-depends.cmake), with the dependencies named as on the
    # machine the package is for.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cross-depends.cmake)
    set(CPACK_VANTREL_CROSS_LIBDIR ${CMAKE_FIND_ROOT_PATH}/lib)
    set(CPACK_VANTREL_CXX_MAJOR ${CMAKE_CXX_COMPILER_VERSION})
    string(REGEX REPLACE "\\..*" "" CPACK_VANTREL_CXX_MAJOR "${CPACK_VANTREL_CXX_MAJOR}")
    set(CPACK_VANTREL_WORK ${vantrel_release_dir}/shlibdeps)
    set(CPACK_VANTREL_PROGRAMS ${vantrel_release_dir}/programs)
    set(programs)
    foreach(program ${vantrel_shipped})
      string(APPEND programs "$<TARGET_FILE:${program}>\n")
    endforeach()
    file(GENERATE OUTPUT ${CPACK_VANTREL_PROGRAMS} CONTENT "${programs}")
  endif()
  # No udev rule: who may open a serial port stays as the system has it
  # (the dialout group on Debian).
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vantrel and vantrelb read and change the settings of a Pacific Crest
or Zorvane spread-spectrum radio modem that hangs on a Zorvane GPS receiver,
through the receiver's daisy chain or with the radio cabled straight to the
PC's serial port, in single-key menus. vantrelctl reads, saves, sets and
applies the same settings from the command line, for scripts and for setting
up many radios alike. vantrel-web serves them as one page to a phone's
browser, paired by a one-time code, with a systemd service (disabled) for a
base station's board. vantrel-sim plays the receiver and the radios on a
pseudo-terminal, to try the programs without hardware.")
endif()

include(CPack)

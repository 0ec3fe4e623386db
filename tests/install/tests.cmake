# The Debian package, unpacked into a scratch root and started from there. It
# packs the shipped build, so it runs only in a build without sanitizers.
find_program(DPKG_DEB dpkg-deb)
if(TARGET tarnwic AND DPKG_DEB AND NOT TARNWIC_SANITIZE)
  add_test(NAME install_package
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(install_package PROPERTIES LABELS install RUN_SERIAL ON)
endif()

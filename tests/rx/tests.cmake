# ForwardFft checked against FFTW, which only this test program links.
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
add_executable(rx_fft_reference_tests ${CMAKE_CURRENT_LIST_DIR}/classic/fftw_reference.cpp)
target_link_libraries(rx_fft_reference_tests PRIVATE tarnwic_app_headless PkgConfig::FFTW3F
  GTest::gtest_main)
gtest_discover_tests(rx_fft_reference_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS rx)

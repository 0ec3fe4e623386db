# ForwardFft checked against FFTW, which only this test program links.
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
add_executable(rx_fft_reference_tests ${CMAKE_CURRENT_LIST_DIR}/classic/fftw_reference.cpp)
target_link_libraries(rx_fft_reference_tests PRIVATE tarnwic_app_headless PkgConfig::FFTW3F
  GTest::gtest_main)
gtest_discover_tests(rx_fft_reference_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS rx)

# The searches below a single pass are measured on the synthetic paths of the
# real-channel benchmark (bench/channel), whose generator the rx and cli tests
# build in.
foreach(program rx_tests cli_tests ui_tests station_tests)
  target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/bench/channel/path.cpp)
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
endforeach()

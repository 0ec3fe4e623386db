# A few simulated hours of the whole station on the virtual clock; the week
# runs from the benchmarks (bench/soak.sh). Its own program, because it counts
# every allocation of the process.
add_executable(soak_tests ${CMAKE_CURRENT_LIST_DIR}/soak_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/soak.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/allocation_count.cpp)
target_include_directories(soak_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(soak_tests PRIVATE tarnwic_app_headless GTest::gtest_main)
gtest_discover_tests(soak_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS soak)

# The week-long soak of the headless station, for bench/soak.sh.
add_executable(tarnwic_soak ${CMAKE_CURRENT_LIST_DIR}/soak_main.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/soak.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/allocation_count.cpp)
target_include_directories(tarnwic_soak PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwic_soak PRIVATE tarnwic_app_headless)

# Element error rate against SNR for each receiver, for bench/README.md and
# docs/sensitivity.png (bench/sensitivity_plot.sh).
add_executable(tarnwic_sensitivity ${CMAKE_CURRENT_LIST_DIR}/sensitivity.cpp)
target_include_directories(tarnwic_sensitivity PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwic_sensitivity PRIVATE tarnwic_rx)

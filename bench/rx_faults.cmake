# Characters read wrong on paths with carriers, static and muted stretches,
# beside the clean path (bench/README.md, "Faults of the path").
add_executable(tarnwic_rx_faults ${CMAKE_CURRENT_LIST_DIR}/rx_faults.cpp)
target_include_directories(tarnwic_rx_faults PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwic_rx_faults PRIVATE tarnwic_rx)

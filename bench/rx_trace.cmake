# A recording's matched reception, block by block (bench/rx_trace.cpp).
add_executable(tarnwic_rx_trace ${CMAKE_CURRENT_LIST_DIR}/rx_trace.cpp)
target_link_libraries(tarnwic_rx_trace PRIVATE tarnwic_rx tarnwic_media)

# Where a spread path's elements are lost (bench/spread_probe.cpp).
add_executable(tarnwic_spread_probe ${CMAKE_CURRENT_LIST_DIR}/spread_probe.cpp)
target_link_libraries(tarnwic_spread_probe PRIVATE tarnwic_rx tarnwic_media)

# A recording's matched reception, block by block (bench/rx_trace.cpp).
add_executable(tarnwic_rx_trace ${CMAKE_CURRENT_LIST_DIR}/rx_trace.cpp)
target_link_libraries(tarnwic_rx_trace PRIVATE tarnwic_rx tarnwic_media)

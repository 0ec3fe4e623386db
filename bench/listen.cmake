# The listener's figures: the sound of a beacon for the live run
# (bench/listen_live.sh) and a simulated week on the headless sound
# (bench/listen_soak.sh).
add_executable(tarnwic_listen_signal ${CMAKE_CURRENT_LIST_DIR}/listen_signal.cpp)
target_include_directories(tarnwic_listen_signal PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwic_listen_signal PRIVATE tarnwic_station)
add_executable(tarnwic_listen_soak ${CMAKE_CURRENT_LIST_DIR}/listen_soak.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/allocation_count.cpp)
target_include_directories(tarnwic_listen_soak PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwic_listen_soak PRIVATE tarnwic_app_headless)
# Each character read from a recording with the reader's confidence and the
# path's figures (bench/README.md, "Lines on noise").
add_executable(tarnwic_line_probe ${CMAKE_CURRENT_LIST_DIR}/line_probe.cpp)
target_link_libraries(tarnwic_line_probe PRIVATE tarnwic_station)
# Six hours with outages and a full disk, compressed (bench/listen_outages.cpp).
add_executable(tarnwic_listen_outages ${CMAKE_CURRENT_LIST_DIR}/listen_outages.cpp)
target_include_directories(tarnwic_listen_outages PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwic_listen_outages PRIVATE tarnwic_app_headless)
# It reads what the listener heard again with the command line's decode.
add_dependencies(tarnwic_listen_outages tarnwic-cli)
target_compile_definitions(tarnwic_listen_outages PRIVATE TARNWIC_CLI="$<TARGET_FILE:tarnwic-cli>")

# The start-up probe of the station window, for bench/startup.sh.
if(TARGET tarnwic_app_window)
  add_executable(tarnwic_startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
  target_include_directories(tarnwic_startup_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tarnwic_startup_probe PRIVATE tarnwic_app_window)
endif()

# "Play Recording..." with "Fast" in the real window, for bench/README.md.
if(TARGET tarnwic_app_window)
  add_executable(tarnwic_replay_probe ${CMAKE_CURRENT_LIST_DIR}/replay_probe.cpp)
  target_include_directories(tarnwic_replay_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(tarnwic_replay_probe PRIVATE tarnwic_app_window)
endif()

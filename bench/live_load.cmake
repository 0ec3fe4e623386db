# The live station under load (bench/live_load.sh): the real sound system at
# real-time pace, every fault of the sound path counted.
if(TARGET tarnwic_adapters_pulse AND TARGET tarnwic_adapters_portaudio)
  add_executable(tarnwic_live_load ${CMAKE_CURRENT_LIST_DIR}/live_load.cpp)
  target_link_libraries(tarnwic_live_load PRIVATE tarnwic_app_headless tarnwic_adapters_posix
    tarnwic_adapters_pulse tarnwic_adapters_portaudio)
  target_include_directories(tarnwic_live_load PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()

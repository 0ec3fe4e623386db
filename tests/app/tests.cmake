# The station window prints nothing of the sound libraries' own while it
# starts: neither on the sound server (which it uses directly) nor without
# one, where PortAudio probes ALSA and JACK for devices.
if(TARGET tarnwic_app_window)
  add_executable(quiet_probe ${CMAKE_CURRENT_LIST_DIR}/quiet_probe.cpp)
  target_include_directories(quiet_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(quiet_probe PRIVATE tarnwic_app_window)
  # The first on the private server the test script names in PULSE_SERVER;
  # the second where no server answers, and the input cannot be opened. The
  # script checks the probe's exit status as well as what it printed.
  set(quiet_check ${CMAKE_CURRENT_LIST_DIR}/quiet_startup.sh $<TARGET_FILE:quiet_probe>)
  add_test(NAME quiet_startup_on_server COMMAND ${quiet_check} "receiving")
  add_test(NAME quiet_startup_without_server
    COMMAND ${quiet_check} "message box: Cannot Open Audio Input Device.*receiving")
  set_tests_properties(quiet_startup_on_server quiet_startup_without_server PROPERTIES LABELS app)
  set_tests_properties(quiet_startup_on_server PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
  set_tests_properties(quiet_startup_without_server PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PULSE_SERVER=unix:/nonexistent/pulse.sock;ASAN_OPTIONS=detect_leaks=0")
endif()

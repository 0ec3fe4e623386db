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

# A command line the window does not take is refused with its usage message
# and status 2 even where no display can be opened (no X, no Wayland): the
# arguments are looked at before Qt, which would abort there, starts.
if(TARGET tarnwic)
  add_test(NAME bad_argument_without_display
           COMMAND sh -c "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \"$0\" --bogus; echo \"status $?\""
                   $<TARGET_FILE:tarnwic>)
  set_tests_properties(bad_argument_without_display PROPERTIES LABELS app
    PASS_REGULAR_EXPRESSION "^tarnwic: unknown argument '--bogus'\nTry 'tarnwic --help' for more information.\nstatus 2\n$")
endif()

# tarnwic-cli listen live on the private sound server the test script starts
# and names in PULSE_SERVER (a text played into its input with paplay, then
# SIGTERM); at real-time pace, about a minute.
if(TARGET tarnwic_adapters_pulse)
  add_test(NAME listen_live COMMAND ${CMAKE_CURRENT_LIST_DIR}/listen_live_test.sh $<TARGET_FILE:tarnwic-cli>)
  set_tests_properties(listen_live PROPERTIES LABELS "platform;realtime" TIMEOUT 150 RUN_SERIAL TRUE
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  # The outages an unattended listener meets, on a server of its own; one to
  # two minutes.
  add_test(NAME listen_outage COMMAND ${CMAKE_CURRENT_LIST_DIR}/listen_outage_test.sh
           $<TARGET_FILE:tarnwic-cli> ${PROJECT_SOURCE_DIR}/scripts/sound-server.sh)
  set_tests_properties(listen_outage PROPERTIES LABELS "platform;realtime" TIMEOUT 240
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
endif()

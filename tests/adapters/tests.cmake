# Tests of the real devices: the termios serial port (against pseudo-terminals,
# with a preloaded library that emulates modem lines) and PortAudio (against
# the private sound server that scripts/sound-server.sh starts).
if(TARGET tarnwic_adapters_portaudio)
  add_library(modem_preload SHARED ${CMAKE_CURRENT_LIST_DIR}/modem_preload.cpp)
  target_link_libraries(modem_preload PRIVATE ${CMAKE_DL_LIBS})

  add_executable(serial_device_tests ${CMAKE_CURRENT_LIST_DIR}/device/serial_posix_test.cpp)
  target_include_directories(serial_device_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(serial_device_tests PRIVATE tarnwic_app_headless tarnwic_adapters_posix tarnwic_adapters_portaudio
    GTest::gtest_main GTest::gmock ${CMAKE_DL_LIBS})
  add_test(NAME serial_device_tests COMMAND serial_device_tests)
  set_tests_properties(serial_device_tests PROPERTIES LABELS platform ENVIRONMENT
    "LD_PRELOAD=$<TARGET_FILE:modem_preload>;ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1")
endif()

if(TARGET tarnwic_adapters_portaudio AND TARGET tarnwic_adapters_pulse)
  add_executable(sound_device_tests ${CMAKE_CURRENT_LIST_DIR}/device/sound_device_test.cpp)
  target_include_directories(sound_device_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(sound_device_tests PRIVATE tarnwic_app_headless tarnwic_adapters_posix
    tarnwic_adapters_portaudio tarnwic_adapters_pulse GTest::gtest_main GTest::gmock)
  target_compile_definitions(sound_device_tests PRIVATE TARNWIC_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # At real-time pace against the private sound server, which the test
  # script starts and names in PULSE_SERVER; they fail without it. The
  # restart test runs a server of its own; the test without a server names
  # one that is not there. Each test of each sound path is a ctest entry of
  # its own, with a time limit beyond the deadlines the test keeps itself.
  # The sound libraries below PortAudio (ALSA plugins, JACK) keep allocations
  # for the life of the process, some in modules they unload again, where no
  # suppression can name them; leak checking is off for them.
  gtest_discover_tests(sound_device_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS platform
    TIMEOUT 180 RUN_SERIAL TRUE ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
endif()

if(TARGET tarnwic_adapters_portaudio)
  # The callback and tick interplay on two threads; the test script also runs
  # it from a ThreadSanitizer build.
  add_executable(thread_tests ${CMAKE_CURRENT_LIST_DIR}/device/threading_test.cpp)
  target_include_directories(thread_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(thread_tests PRIVATE tarnwic_app_headless tarnwic_adapters_posix tarnwic_adapters_portaudio
    GTest::gtest_main GTest::gmock)
  add_test(NAME thread_tests COMMAND thread_tests)
  set_tests_properties(thread_tests PROPERTIES LABELS platform)
endif()

if(TARGET tarnwic_adapters_settings)
  add_executable(settings_tests ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp)
  target_include_directories(settings_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(settings_tests PRIVATE tarnwic_adapters_settings GTest::gtest_main)
  gtest_discover_tests(settings_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS adapters)
endif()

if(TARGET tarnwic_adapters_hamlib)
  # Keying by CAT command against Hamlib's rig daemon (libhamlib-utils), which
  # the tests start on a free loopback port and stop by its PID.
  add_executable(rig_device_tests ${CMAKE_CURRENT_LIST_DIR}/device/hamlib_test.cpp)
  target_include_directories(rig_device_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(rig_device_tests PRIVATE tarnwic_app_headless tarnwic_adapters_hamlib
    GTest::gtest_main GTest::gmock)
  set(hamlib_lsan "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/hamlib_lsan.supp")
  gtest_discover_tests(rig_device_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS platform TIMEOUT 60
    ENVIRONMENT "${hamlib_lsan}")
endif()

if(TARGET tarnwic_app_window AND TARGET tarnwic_adapters_hamlib)
  # The window program itself, ending in the middle of a transmission keyed by
  # CAT: closed, or by a signal.
  add_executable(window_rig_tests ${CMAKE_CURRENT_LIST_DIR}/device/window_rig_test.cpp)
  target_include_directories(window_rig_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(window_rig_tests PRIVATE tarnwic_app_window GTest::gtest_main)
  add_test(NAME window_rig_tests COMMAND window_rig_tests)
  set_tests_properties(window_rig_tests PROPERTIES LABELS platform TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${hamlib_lsan}")
endif()

if(TARGET tarnwic_adapters_pulse AND TARGET tarnwic_adapters_hamlib AND TARGET modem_preload)
  # The beacon on the private sound server, the emulated serial lines and
  # Hamlib's dummy rig; and tarnwic-cli beacon ended by SIGTERM mid-frame.
  # At real-time pace: two frames of some 16 s a test, some 75 s in all.
  add_executable(beacon_device_tests ${CMAKE_CURRENT_LIST_DIR}/device/beacon_device_test.cpp)
  target_include_directories(beacon_device_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(beacon_device_tests PRIVATE tarnwic_station tarnwic_adapters_posix
    tarnwic_adapters_pulse tarnwic_adapters_hamlib GTest::gtest_main ${CMAKE_DL_LIBS})
  target_compile_definitions(beacon_device_tests PRIVATE TARNWIC_CLI="$<TARGET_FILE:tarnwic-cli>")
  add_dependencies(beacon_device_tests tarnwic-cli)
  add_test(NAME beacon_device_tests COMMAND beacon_device_tests)
  set_tests_properties(beacon_device_tests PROPERTIES LABELS "platform;realtime" TIMEOUT 300
    RUN_SERIAL TRUE ENVIRONMENT
    "LD_PRELOAD=$<TARGET_FILE:modem_preload>;ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0:abort_on_error=1;${hamlib_lsan}")
endif()
# The station's reports on the network: a private Mosquitto broker (the
# tests start and stop it by its PID, on a free loopback port) and a UDP
# collector in the test; nothing leaves loopback.
add_executable(network_tests ${CMAKE_CURRENT_LIST_DIR}/network_test.cpp)
target_include_directories(network_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(network_tests PRIVATE tarnwic_app_headless tarnwic_adapters_mqtt
  tarnwic_adapters_posix GTest::gtest_main)
gtest_discover_tests(network_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS platform TIMEOUT 120)

# Two real station windows on one private sound server; the screenshots stay
# in the build folder's two-stations/ as artefacts. Real time, about a minute.
if(TARGET tarnwic AND NOT TARNWIC_SANITIZE)
  add_test(NAME two_stations
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/two_stations.sh ${PROJECT_BINARY_DIR}
            ${PROJECT_BINARY_DIR}/two-stations)
  set_tests_properties(two_stations PROPERTIES RUN_SERIAL TRUE LABELS stations TIMEOUT 300)
endif()

# The private X displays of the window scripts, and the live measurement
# stopping when it has none. A few seconds.
if(TARGET tarnwic AND NOT TARNWIC_SANITIZE)
  add_test(NAME x_server
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/x_server_check.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(x_server PROPERTIES LABELS stations TIMEOUT 120)
endif()

# The window's own tests: the version the About box names, and the Qt window
# under the offscreen platform.
if(TARGET ui_tests)
  target_compile_definitions(ui_tests PRIVATE TARNWIC_PROJECT_VERSION="${PROJECT_VERSION}")
endif()

if(TARGET tarnwic_app_window AND TARGET Qt6::Test)
  add_executable(ui_window_tests ${CMAKE_CURRENT_LIST_DIR}/window_qtest.cpp)
  set_target_properties(ui_window_tests PROPERTIES AUTOMOC ON)
  target_include_directories(ui_window_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(ui_window_tests PRIVATE tarnwic_app_window tarnwic_adapters_headless Qt6::Test)
  add_test(NAME ui_window COMMAND ui_window_tests)
  set_tests_properties(ui_window PROPERTIES LABELS ui ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen")
endif()

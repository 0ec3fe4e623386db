# The window's own tests: the version the About box names, and the Qt window
# under the offscreen platform.
if(TARGET ui_tests)
  target_compile_definitions(ui_tests PRIVATE TARNWIC_PROJECT_VERSION="${PROJECT_VERSION}")
endif()

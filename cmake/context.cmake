# The constants of the application context (orvane_lib): tools/context_gen reads the
# application configuration (config/orvane.conf.json) and the default window icon.
add_executable(context_gen tools/context_gen.cpp)
target_include_directories(context_gen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(context_gen PRIVATE nlohmann_json::nlohmann_json)
add_custom_command(
  OUTPUT ${GEN_DIR}/context_data.cpp
  COMMAND context_gen ${ORVANE_CONFIG_DIR}/orvane.conf.json ${GEN_DIR}/context_data.cpp
  DEPENDS context_gen ${ORVANE_CONFIG_DIR}/orvane.conf.json ${ORVANE_CONFIG_DIR}/icons/16x16.rgba
  COMMENT "Generating the application context")
target_sources(orvane_lib PRIVATE ${GEN_DIR}/context_data.cpp)

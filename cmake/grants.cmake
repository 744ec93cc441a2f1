# The command grants: tools/grants_gen resolves the capability files through the
# permission catalogue (config/permissions) into the grant table and carries both
# into the application (orvane_lib). The catalogue's size is checked on the way.
add_executable(grants_gen tools/grants_gen.cpp)
target_include_directories(grants_gen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(grants_gen PRIVATE nlohmann_json::nlohmann_json)

# The size of the permission catalogue: permissions, sets and scope entries.
set(ORVANE_CATALOGUE_SIZE "469,151,149")
file(GLOB ORVANE_PERMISSION_FILES CONFIGURE_DEPENDS ${ORVANE_CONFIG_DIR}/permissions/*.json)
file(GLOB ORVANE_CAPABILITY_FILES CONFIGURE_DEPENDS ${ORVANE_CONFIG_DIR}/capabilities/*.json)
add_custom_command(
  OUTPUT ${GEN_DIR}/grants_data.cpp
  COMMAND grants_gen ${ORVANE_CONFIG_DIR}/permissions ${ORVANE_CONFIG_DIR}/capabilities
          ${GEN_DIR}/grants_data.cpp ${ORVANE_CATALOGUE_SIZE}
  DEPENDS grants_gen ${ORVANE_PERMISSION_FILES} ${ORVANE_CAPABILITY_FILES}
  COMMENT "Resolving the command grants")
target_sources(orvane_lib PRIVATE ${GEN_DIR}/grants_data.cpp)

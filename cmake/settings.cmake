# The built-in service settings of the application (orvane_lib): the local stack's
# defaults, from services/defaults.json.
skiff_embed_text(${CMAKE_SOURCE_DIR}/services/defaults.json ${GEN_DIR}/default_settings.cpp orvane kDefaultSettingsJson)
target_sources(orvane_lib PRIVATE ${GEN_DIR}/default_settings.cpp)

# The built-in service settings: the local stack's defaults, from services/defaults.json.
embed_text(${CMAKE_SOURCE_DIR}/services/defaults.json ${GEN_DIR}/default_settings.cpp orvane kDefaultSettingsJson)
target_sources(orvane_lib PRIVATE src/lib/settings.cpp ${GEN_DIR}/default_settings.cpp)

# The built-in service settings: the local stack's defaults, from services/defaults.json.
set(ORVANE_DEFAULT_SETTINGS ${CMAKE_SOURCE_DIR}/services/defaults.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVANE_DEFAULT_SETTINGS})
file(READ ${ORVANE_DEFAULT_SETTINGS} ORVANE_DEFAULT_SETTINGS_TEXT)
file(CONFIGURE OUTPUT ${GEN_DIR}/default_settings.cpp CONTENT
"// Generated from services/defaults.json. Do not edit.
namespace orvane {
extern const char kDefaultSettingsJson[];
const char kDefaultSettingsJson[] = R\"ORVANE_JSON(@ORVANE_DEFAULT_SETTINGS_TEXT@)ORVANE_JSON\";
}  // namespace orvane
" @ONLY)
target_sources(orvane_lib PRIVATE src/lib/settings.cpp ${GEN_DIR}/default_settings.cpp)

# The embedded asset table of the application (orvane_lib).
#
# The front-end is built with `npm run build` in frontend/ (into dist/ at the
# repository root) whenever one of its sources changes; asset_gen then
# compresses every file of dist/ into the generated table. Setting
# ORVANE_DIST_DIR to a folder skips the front-end build and embeds that
# folder instead.
set(ORVANE_DIST_DIR "" CACHE PATH "Embed this folder instead of building the front-end")

# asset_gen lays the table out with the core's own asset table code (skiff_core).
add_executable(asset_gen tools/asset_gen.cpp)
target_include_directories(asset_gen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(asset_gen PRIVATE skiff_core PkgConfig::BROTLI PkgConfig::CRYPTO)

set(ORVANE_ASSET_TABLE ${GEN_DIR}/assets_data.cpp)
if(ORVANE_DIST_DIR)
  file(GLOB_RECURSE ORVANE_DIST_FILES CONFIGURE_DEPENDS ${ORVANE_DIST_DIR}/*)
  add_custom_command(
    OUTPUT ${ORVANE_ASSET_TABLE}
    COMMAND asset_gen ${ORVANE_DIST_DIR} ${ORVANE_ASSET_TABLE}
    DEPENDS asset_gen ${ORVANE_DIST_FILES}
    COMMENT "Generating the embedded asset table from ${ORVANE_DIST_DIR}")
else()
  set(FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
  file(GLOB_RECURSE FRONTEND_SOURCES CONFIGURE_DEPENDS
    ${FRONTEND_DIR}/src/*
    ${FRONTEND_DIR}/public/*
    ${FRONTEND_DIR}/tooling/*)
  find_program(NPM npm REQUIRED)
  add_custom_command(
    OUTPUT ${ORVANE_ASSET_TABLE}
    COMMAND ${NPM} run build --silent
    COMMAND asset_gen ${CMAKE_SOURCE_DIR}/dist ${ORVANE_ASSET_TABLE}
    WORKING_DIRECTORY ${FRONTEND_DIR}
    DEPENDS asset_gen ${FRONTEND_SOURCES}
      ${FRONTEND_DIR}/index.html
      ${FRONTEND_DIR}/vite.config.ts
      ${FRONTEND_DIR}/tsconfig.json
      ${FRONTEND_DIR}/package.json
      ${FRONTEND_DIR}/package-lock.json
    COMMENT "Building the front-end and generating the embedded asset table"
    VERBATIM)
endif()
target_sources(orvane_lib PRIVATE ${ORVANE_ASSET_TABLE})
# Each file of the page is one string literal, longer than the least a compiler must take.
set_source_files_properties(${ORVANE_ASSET_TABLE} PROPERTIES COMPILE_OPTIONS -Wno-overlength-strings)

# embed_text(<input file> <output .cpp> <namespace> <symbol>): compiles a text
# file into the program as `const char <namespace>::<symbol>[]`, regenerated
# when the file changes.
function(embed_text input output namespace symbol)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(READ ${input} EMBED_TEXT)
  file(RELATIVE_PATH EMBED_SOURCE ${CMAKE_SOURCE_DIR} ${input})
  file(CONFIGURE OUTPUT ${output} CONTENT
"// Generated from @EMBED_SOURCE@. Do not edit.
namespace @namespace@ {
extern const char @symbol@[];
const char @symbol@[] = R\"EMBEDDED_TEXT(@EMBED_TEXT@)EMBEDDED_TEXT\";
}  // namespace @namespace@
" @ONLY)
endfunction()

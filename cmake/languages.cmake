# The tables records of the three input languages, generated at build time
# from their descriptions (parser/input/*.lang) by our table generator.
add_executable(kdlanggen
  tools/lalr/desc.cpp tools/lalr/lalr.cpp tools/lalr/scangen.cpp tools/lalr/main.cpp)

set(NL_LANG_OUT ${CMAKE_BINARY_DIR}/generated/parser)
file(MAKE_DIRECTORY ${NL_LANG_OUT})
foreach(lang udag sdag re)
  set(desc ${CMAKE_SOURCE_DIR}/parser/input/${lang}.lang)
  set(out ${NL_LANG_OUT}/${lang}_tables.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND kdlanggen ${desc} ${out}
    DEPENDS kdlanggen ${desc} ${CMAKE_SOURCE_DIR}/parser/input/lang_recovery.inc
    COMMENT "Generating the ${lang} language tables"
    VERBATIM)
  target_sources(parser_lib PRIVATE ${out})
endforeach()

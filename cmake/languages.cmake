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
  target_sources(parser_input PRIVATE ${out})
endforeach()

# The generator refuses faulty descriptions with a located message.
if(BUILD_TESTING)
  set(bad ${CMAKE_SOURCE_DIR}/tests/data/lalr)
  foreach(case
      "conflict|conflict.lang:6: LALR\\(1\\) conflict \\(shift/reduce\\) in state [0-9]+ on \"\\+\""
      "unknown_terminal|unknown_terminal.lang:6: unknown terminal \"y\""
      "class_twice|class_twice.lang:12: class xs set twice in state start"
      "lookahead_keeps|lookahead_keeps.lang:13: a look-ahead state neither keeps, reads nor stays"
      "peek_ordinary|peek_ordinary.lang:14: peek goes to a look-ahead state")
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 message)
    add_test(NAME lalr/${name}
             COMMAND kdlanggen ${bad}/${name}.lang ${CMAKE_BINARY_DIR}/lalr_${name}.cpp)
    set_tests_properties(lalr/${name} PROPERTIES PASS_REGULAR_EXPRESSION "${message}")
  endforeach()
endif()

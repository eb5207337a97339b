# The compiled grammar: the build tool kdgc turns the grammar source named by
# PARSER_GRAMMAR into generated table sources that join parser_lib.
set(PARSER_GRAMMAR ${CMAKE_SOURCE_DIR}/examples/grammar/default.kdg CACHE FILEPATH
    "Grammar source compiled into the parser")

# The dictionary builders of parser/input, compiled again for the host tool
# with a minimal run-time (tools/grammar/host_runtime.cpp).
set(KDG_CORE_SOURCES
    ${CMAKE_SOURCE_DIR}/tools/grammar/grammar_compiler.cpp
    ${CMAKE_SOURCE_DIR}/parser/input/fsa_core.cpp
    ${CMAKE_SOURCE_DIR}/parser/input/word_tree.cpp
    ${CMAKE_SOURCE_DIR}/parser/input/dico.cpp
    ${CMAKE_SOURCE_DIR}/parser/runtime/kdc_to_str.cpp)
add_executable(kdgc ${CMAKE_SOURCE_DIR}/tools/grammar/main.cpp ${CMAKE_SOURCE_DIR}/tools/grammar/host_runtime.cpp
                    ${KDG_CORE_SOURCES})
target_include_directories(kdgc PRIVATE ${CMAKE_SOURCE_DIR}/tools/grammar ${CMAKE_SOURCE_DIR}/parser/runtime
                                        ${CMAKE_SOURCE_DIR}/parser/input ${CMAKE_SOURCE_DIR}/parser/earley)
install(TARGETS kdgc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(KDG_GENERATED_NAMES compiled_grammar_tables.cpp compiled_grammar_items.cpp compiled_grammar_lists.cpp
                        compiled_logprobs.cpp compiled_terminal_dico.cpp)

# kdg_generate(<out-var> <grammar source> <output folder>): the custom command
# that compiles a grammar; <out-var> receives the generated sources.
function(kdg_generate out source dir)
  set(files "")
  foreach(name IN LISTS KDG_GENERATED_NAMES)
    list(APPEND files ${dir}/${name})
  endforeach()
  add_custom_command(OUTPUT ${files}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND kdgc ${source} ${dir}
                     DEPENDS kdgc ${source}
                     COMMENT "Compiling the grammar ${source}"
                     VERBATIM)
  # The record text leaves the lookup pointer of the walk state implicit.
  set_source_files_properties(${files} PROPERTIES COMPILE_OPTIONS -Wno-missing-field-initializers)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

kdg_generate(KDG_PARSER_TABLES ${PARSER_GRAMMAR} ${CMAKE_BINARY_DIR}/generated/parser)
# The dictionary of terminal names belongs to the input side, the grammar
# tables to the Earley side.
set(KDG_PARSER_DICO ${KDG_PARSER_TABLES})
list(FILTER KDG_PARSER_DICO INCLUDE REGEX "/compiled_terminal_dico\\.cpp$")
list(FILTER KDG_PARSER_TABLES EXCLUDE REGEX "/compiled_terminal_dico\\.cpp$")
target_sources(parser_input PRIVATE ${KDG_PARSER_DICO})
# The compiler core also joins the Earley library, for tests that compile
# small grammars from inline text.
target_sources(parser_earley PRIVATE ${KDG_PARSER_TABLES} ${CMAKE_SOURCE_DIR}/tools/grammar/grammar_compiler.cpp)
target_include_directories(parser_earley PUBLIC ${CMAKE_SOURCE_DIR}/tools/grammar)
# Tests compare the compiled-in tables with a compilation of the same source.
set_property(SOURCE ${CMAKE_SOURCE_DIR}/parser/earley/compiled_grammar.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS PARSER_GRAMMAR_SOURCE="${PARSER_GRAMMAR}")

if(BUILD_TESTING)
  add_test(NAME grammar/bad_source_stops_the_build
           COMMAND bash ${CMAKE_SOURCE_DIR}/tools/grammar/check_bad_source.sh $<TARGET_FILE:kdgc>)
endif()

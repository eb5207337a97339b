# The scale grammar: a seeded synthetic grammar of full size, compiled into a
# second parser (parser_scale), with sentences sampled from it and the
# dictionary lookup benchmark.  Only `make bench` builds any of this.
add_executable(scale_grammar_gen ${CMAKE_CURRENT_SOURCE_DIR}/scale_grammar_gen.cpp)
set(SCALE_KDG ${CMAKE_CURRENT_BINARY_DIR}/scale.kdg)
add_custom_command(OUTPUT ${SCALE_KDG}
                   COMMAND scale_grammar_gen ${SCALE_KDG}
                   DEPENDS scale_grammar_gen
                   COMMENT "Writing the scale grammar"
                   VERBATIM)
kdg_grammar_objects(parser_grammar_scale ${SCALE_KDG} ${CMAKE_BINARY_DIR}/generated/scale)

# The parser's three layers with the scale grammar's tables (its dictionary
# included) instead of the shipped ones.
add_library(parser_scale_lib INTERFACE)
target_link_libraries(parser_scale_lib INTERFACE parser_earley)
target_sources(parser_scale_lib INTERFACE $<TARGET_OBJECTS:parser_grammar_scale>)

add_executable(parser_scale ${CMAKE_SOURCE_DIR}/parser/earley/main.cpp)
target_link_libraries(parser_scale PRIVATE parser_scale_lib)
nl_static_program(parser_scale)

add_executable(bench_dico_lookup ${CMAKE_CURRENT_SOURCE_DIR}/scale_dico_lookup.cpp)
target_link_libraries(bench_dico_lookup PRIVATE parser_scale_lib)

add_executable(scale_sampler ${CMAKE_CURRENT_SOURCE_DIR}/scale_sampler.cpp
                             ${CMAKE_SOURCE_DIR}/tools/grammar/host_runtime.cpp ${KDG_CORE_SOURCES})
target_include_directories(scale_sampler PRIVATE ${CMAKE_SOURCE_DIR}/tools/grammar ${CMAKE_SOURCE_DIR}/parser/runtime
                                                 ${CMAKE_SOURCE_DIR}/parser/input ${CMAKE_SOURCE_DIR}/parser/earley)
set(SCALE_SENTENCES ${CMAKE_CURRENT_BINARY_DIR}/scale_sentences.sdag)
add_custom_command(OUTPUT ${SCALE_SENTENCES}
                   COMMAND scale_sampler ${SCALE_KDG} ${SCALE_SENTENCES} 200
                   DEPENDS scale_sampler ${SCALE_KDG}
                   COMMENT "Sampling sentences from the scale grammar"
                   VERBATIM)
add_custom_target(scale_sentences ALL DEPENDS ${SCALE_SENTENCES})

# The scale-grammar parser run as a whole process (parser_scale_process.sh),
# started by bench/run.sh as bench_parse_process.
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_parse_process
     CONTENT "#!/usr/bin/env bash
exec bash ${CMAKE_CURRENT_SOURCE_DIR}/parser_scale_process.sh ${CMAKE_CURRENT_BINARY_DIR}
"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# bench_earley's in-process phase timing on the parser of the default
# grammar, for comparing the lexicalizer's time across grammar sizes (the
# timing lines of the default grammar's parser show only 0 ms).
set(DEFAULT_SENTENCES ${CMAKE_CURRENT_BINARY_DIR}/default_sentences.sdag)
add_custom_command(OUTPUT ${DEFAULT_SENTENCES}
                   COMMAND scale_sampler ${PARSER_SHIPPED_GRAMMAR} ${DEFAULT_SENTENCES} 4000 29
                   DEPENDS scale_sampler ${PARSER_SHIPPED_GRAMMAR}
                   COMMENT "Sampling sentences from the default grammar"
                   VERBATIM)
add_custom_target(default_sentences ALL DEPENDS ${DEFAULT_SENTENCES})
add_executable(bench_earley_default ${CMAKE_CURRENT_SOURCE_DIR}/scale_parse.cpp)
target_link_libraries(bench_earley_default PRIVATE parser_lib)
add_dependencies(bench_earley_default default_sentences)
target_compile_definitions(bench_earley_default PRIVATE SCALE_SENTENCES="${DEFAULT_SENTENCES}")

# The Earley parser on corrupted sentences of the scale grammar beside the
# same sentences uncorrupted (scale_grammar.cmake samples them).
add_executable(bench_recovery ${CMAKE_CURRENT_SOURCE_DIR}/scale_recovery.cpp)
target_link_libraries(bench_recovery PRIVATE parser_scale_lib)
add_dependencies(bench_recovery scale_sentences)
target_compile_definitions(bench_recovery PRIVATE SCALE_SENTENCES="${CMAKE_CURRENT_BINARY_DIR}/scale_sentences.sdag")

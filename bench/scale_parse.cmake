# The Earley parser on the scale grammar: sentences per second, time per
# phase and peak memory over the sampled sentences (scale_grammar.cmake).
add_executable(bench_earley ${CMAKE_CURRENT_SOURCE_DIR}/scale_parse.cpp)
target_link_libraries(bench_earley PRIVATE parser_scale_lib)
add_dependencies(bench_earley scale_sentences)
target_compile_definitions(bench_earley PRIVATE SCALE_SENTENCES="${CMAKE_CURRENT_BINARY_DIR}/scale_sentences.sdag")

# bench_output_passes (parser_output_passes.cpp) times the forest output
# passes on the scale grammar: it takes the scale parser's library and
# sentences, as bench_nbest_passes does (scale_grammar.cmake).
set_target_properties(bench_output_passes PROPERTIES LINK_LIBRARIES parser_scale_lib)
add_dependencies(bench_output_passes scale_sentences)
target_compile_definitions(bench_output_passes
                           PRIVATE SCALE_SENTENCES="${CMAKE_CURRENT_BINARY_DIR}/scale_sentences.sdag")

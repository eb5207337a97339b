# bench_nbest_passes (parser_nbest_passes.cpp) times the n-best and
# dependency passes on the scale grammar: the glob of CMakeLists.txt made it
# with the default grammar's parser library; it takes the scale parser's
# library and sentences instead (scale_grammar.cmake).
set_target_properties(bench_nbest_passes PROPERTIES LINK_LIBRARIES parser_scale_lib)
add_dependencies(bench_nbest_passes scale_sentences)
target_compile_definitions(bench_nbest_passes
                           PRIVATE SCALE_SENTENCES="${CMAKE_CURRENT_BINARY_DIR}/scale_sentences.sdag")

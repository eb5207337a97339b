# The large-lexicon grammar (lexicon_gen: 14,000 terminals, 17 non-terminals,
# one flat production per terminal) compiled into a parser of its own
# (parser_lexicon), and the whole-process speed benchmark of the parsers of
# the scale and the large-lexicon grammars (parser_speed.sh), started by
# bench/run.sh as bench_parse_speed.  Set PARSER_BENCH_BASE to a commit to
# have the benchmark build that commit's parsers and run them beside these.
add_executable(lexicon_gen ${CMAKE_CURRENT_SOURCE_DIR}/lexicon_gen.cpp)
set(LEXICON_KDG ${CMAKE_CURRENT_BINARY_DIR}/lexicon.kdg)
add_custom_command(OUTPUT ${LEXICON_KDG}
                   COMMAND lexicon_gen grammar ${LEXICON_KDG}
                   DEPENDS lexicon_gen
                   COMMENT "Writing the large-lexicon grammar"
                   VERBATIM)
kdg_grammar_objects(parser_grammar_lexicon ${LEXICON_KDG} ${CMAKE_BINARY_DIR}/generated/lexicon)
add_executable(parser_lexicon ${CMAKE_SOURCE_DIR}/parser/earley/main.cpp)
target_link_libraries(parser_lexicon PRIVATE parser_earley)
nl_static_program(parser_lexicon)
target_sources(parser_lexicon PRIVATE $<TARGET_OBJECTS:parser_grammar_lexicon>)

# The speed benchmark's timer: real, user and system time in microseconds.
add_executable(run_usage ${CMAKE_CURRENT_SOURCE_DIR}/run_usage.cpp)

file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_parse_speed
     CONTENT "#!/usr/bin/env bash
exec bash ${CMAKE_CURRENT_SOURCE_DIR}/parser_speed.sh \${PARSER_BENCH_BASE:+-b \"\$PARSER_BENCH_BASE\"} ${CMAKE_CURRENT_BINARY_DIR}
"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

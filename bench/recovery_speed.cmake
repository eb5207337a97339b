# The recovery speed benchmark (parser_recovery_speed.sh, started by
# bench/run.sh as bench_recovery_speed): its input generator
# (recovery_cases), the frames grammar it writes compiled into a parser of
# its own (parser_frames), beside parser_scale.  Set PARSER_BENCH_BASE to a
# commit to have the benchmark build that commit's parsers and run them
# beside these.
add_executable(recovery_cases ${CMAKE_CURRENT_SOURCE_DIR}/recovery_cases.cpp)
set(FRAMES_KDG ${CMAKE_CURRENT_BINARY_DIR}/frames.kdg)
add_custom_command(OUTPUT ${FRAMES_KDG}
                   COMMAND recovery_cases grammar ${FRAMES_KDG}
                   DEPENDS recovery_cases
                   COMMENT "Writing the frames grammar"
                   VERBATIM)
kdg_grammar_objects(parser_grammar_frames ${FRAMES_KDG} ${CMAKE_BINARY_DIR}/generated/frames)
add_executable(parser_frames ${CMAKE_SOURCE_DIR}/parser/earley/main.cpp)
target_link_libraries(parser_frames PRIVATE parser_earley)
nl_static_program(parser_frames)
target_sources(parser_frames PRIVATE $<TARGET_OBJECTS:parser_grammar_frames>)

file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_recovery_speed
     CONTENT "#!/usr/bin/env bash
exec bash ${CMAKE_CURRENT_SOURCE_DIR}/parser_recovery_speed.sh \${PARSER_BENCH_BASE:+-b \"\$PARSER_BENCH_BASE\"} ${CMAKE_CURRENT_BINARY_DIR}
"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

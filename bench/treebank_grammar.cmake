# The treebank frame grammar of the recovery benchmark's long inputs
# (treebank_frames: the frames of a CoNLL-U training part as terminals, one
# production per relation and frame seen), compiled into a parser of its own
# (parser_treebank), when the treebank is there: TREEBANK_DIR holds
# en_ewt-ud-train.conllu and en_ewt-ud-test.conllu (by default the shared
# data folder beside the repository).  The folder is written to
# treebank_dir for parser_recovery_speed.sh, which takes its long inputs
# from the test part.
add_executable(treebank_frames ${CMAKE_CURRENT_SOURCE_DIR}/treebank_frames.cpp)
set(TREEBANK_DIR ${CMAKE_SOURCE_DIR}/../shared/data/ud-ewt CACHE PATH
    "Folder of the UD English EWT treebank (CoNLL-U) for the recovery benchmark's frame grammar")
if(EXISTS ${TREEBANK_DIR}/en_ewt-ud-train.conllu AND EXISTS ${TREEBANK_DIR}/en_ewt-ud-test.conllu)
  get_filename_component(treebank_dir ${TREEBANK_DIR} REALPATH)
  set(TREEBANK_KDG ${CMAKE_CURRENT_BINARY_DIR}/treebank.kdg)
  add_custom_command(OUTPUT ${TREEBANK_KDG}
                     COMMAND treebank_frames grammar ${treebank_dir}/en_ewt-ud-train.conllu ${TREEBANK_KDG}
                     DEPENDS treebank_frames ${treebank_dir}/en_ewt-ud-train.conllu
                     COMMENT "Writing the treebank frame grammar"
                     VERBATIM)
  kdg_grammar_objects(parser_grammar_treebank ${TREEBANK_KDG} ${CMAKE_BINARY_DIR}/generated/treebank)
  add_executable(parser_treebank ${CMAKE_SOURCE_DIR}/parser/earley/main.cpp)
  target_link_libraries(parser_treebank PRIVATE parser_earley)
  nl_static_program(parser_treebank)
  target_sources(parser_treebank PRIVATE $<TARGET_OBJECTS:parser_grammar_treebank>)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/treebank_dir "${treebank_dir}\n")
else()
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/treebank_dir)
endif()

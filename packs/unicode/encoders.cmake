# The legacy-charset encoders (Shift_JIS, EUC-JP, ISO-2022-JP, GBK, Big5,
# EUC-KR) and their tables, generated from the WHATWG index files in
# tools/whatwg/ (tools/gen_whatwg_tables.py), as the decoders' are.
add_library(legacyencoders STATIC unicode/legacy_encode_tables.cpp unicode/legacy_charset_names.cpp)
target_link_libraries(legacyencoders PUBLIC packframe)

if(BUILD_TESTING)
  ruv_add_test(NAME legacy_encoder_test SOURCES unicode/legacy_encoder_test.cpp
               LIBS legacyencoders unicodedecoders ruvjpn_core LABELS "unit")
  # Every code point's bytes, for the comparison with Python's codecs and
  # the index files (tools/check_legacy_encoders.py).
  add_executable(legacy_encode_dump unicode/legacy_encode_dump.cpp)
  target_link_libraries(legacy_encode_dump PRIVATE legacyencoders)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(Python3_Interpreter_FOUND)
    add_test(NAME legacy_encoders_match_codecs
             COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/check_legacy_encoders.py
                     $<TARGET_FILE:legacy_encode_dump>)
    set_tests_properties(legacy_encoders_match_codecs PROPERTIES LABELS unit)
  endif()
endif()

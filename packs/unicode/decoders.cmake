# The Unicode decoders (UTF-8, gb18030, EUC-KR, EUC-JP, Big5) and their
# tables, generated from the WHATWG index files in tools/whatwg/
# (tools/gen_whatwg_tables.py), which the Unicode converters build on.
add_library(unicodedecoders STATIC unicode/gb18030_table.cpp unicode/euckr_table.cpp unicode/eucjp_table.cpp
                                   unicode/big5_table.cpp unicode/shiftjis_table.cpp)
target_link_libraries(unicodedecoders PUBLIC packframe)

if(BUILD_TESTING)
  ruv_add_test(NAME unicode_decoders_test SOURCES unicode/utf8_decoder_test.cpp unicode/cjk_decoders_test.cpp
                                               unicode/whatwg_index_test.cpp
               LIBS unicodedecoders LABELS "unit")
endif()

# The Unicode decoders (UTF-8, gb18030, EUC-KR) and their generated tables,
# which the Unicode converters build on.
add_library(unicodedecoders INTERFACE)
target_link_libraries(unicodedecoders INTERFACE packframe)

if(BUILD_TESTING)
  ruv_add_test(NAME unicode_decoders_test SOURCES unicode/utf8_decoder_test.cpp
               LIBS unicodedecoders LABELS "unit")
endif()

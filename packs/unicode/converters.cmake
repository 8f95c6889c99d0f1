# The Unicode converters (UTF-8, GBK/gb18030, EUC-KR, EUC-JP, Big5) over the decoders, as
# the program links them: ConvertUnicode and FinishUnicode.
add_library(ruvunicode STATIC unicode/unicode_convert.cpp)
target_link_libraries(ruvunicode PUBLIC unicodedecoders legacyencoders ruv::output)

if(BUILD_TESTING)
  ruv_add_test(NAME unicode_convert_test SOURCES unicode/unicode_convert_test.cpp
               LIBS ruvunicode testsupport packharness LABELS "unit")
endif()

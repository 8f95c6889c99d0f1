// Test pack: a library that loads but has no HtmlConvert.
extern "C" int NotTheEntry(void) { return 1; }

# Turns the page into a C++ source: cmake -DIN=page.html -DOUT=page_html.cc -P embed.cmake
file(READ ${IN} bytes HEX)
string(LENGTH "${bytes}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${bytes}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n" body "${body}")
file(WRITE ${OUT} "// Made from web/page.html by web/embed.cmake.\n#include \"web/page.h\"\n\nnamespace {\nconstexpr char PAGE[] = {\n${body}};\n}  // namespace\n\nstd::string_view pageHtml() { return {PAGE, ${size}}; }\n")

# Writes the application icon as a C++ byte array: cmake -DIN=icon.png -DOUT=file.cpp -P embed_icon.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT} "// Generated from assets/icon.png; do not edit.\n#include \"app.h\"\n\nnamespace app {\n\nnamespace {\nconst uint8_t ICON[] = {\n    ${bytes}\n};\n}  // namespace\n\nstd::span<const uint8_t> icon_png() { return ICON; }\n\n}  // namespace app\n")

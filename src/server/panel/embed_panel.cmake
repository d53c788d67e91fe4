# cmake -DOUTPUT=<file.cpp> -DROOT=<panel folder> -DFILES=<a;b;...> -P embed_panel.cmake
# Writes each panel file as one constant byte array, exactly as it is on disk, named after its
# path under ROOT (js/views/till.js becomes js_views_till_js).
set(body "// Generated from panel/ at build time. Do not edit.\n#include \"server/panel/files.h\"\n\nnamespace server::panel::files {\nnamespace {\n")
set(views "")
foreach(path IN LISTS FILES)
  file(RELATIVE_PATH name ${ROOT} ${path})
  string(MAKE_C_IDENTIFIER "${name}" id)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char ${id}_bytes[] = {${bytes}'\\0'};\n")
  string(APPEND views "const std::string_view ${id}(${id}_bytes, ${size});\n")
endforeach()
string(APPEND body "}  // namespace\n\n${views}\n}  // namespace server::panel::files\n")
file(WRITE ${OUTPUT}.tmp "${body}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)

# Run with cmake -P by vitrail_embed_page: compresses each file with the brotli tool and writes
# the C++ table. Inputs: BROTLI_TOOL, ROOT, FILES ("|"-separated paths below ROOT), HEADER,
# FUNCTION, OUTPUT.
string(REPLACE "|" ";" files "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(path ${files})
  set(compressed ${OUTPUT}.${index}.br)
  execute_process(
    COMMAND ${BROTLI_TOOL} --best --force --output=${compressed} -- ${ROOT}/${path}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${ROOT}/${path}")
  endif()
  file(READ ${compressed} hex HEX)
  file(REMOVE ${compressed})
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "// ${path}\nconst unsigned char file_${index}[] = {\n    ${bytes}\n};\n\n")
  string(APPEND entries "        {\"/${path}\", file_${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()

string(REGEX MATCH "^(.*)::([^:]+)$" _ "${FUNCTION}")
set(namespace_name ${CMAKE_MATCH_1})
set(function_name ${CMAKE_MATCH_2})
file(WRITE ${OUTPUT}.tmp
"// Generated at build time from the page files; do not edit.
#include \"${HEADER}\"

namespace {

${arrays}}  // namespace

namespace ${namespace_name} {

vitrail::PageTable ${function_name}() {
    static const vitrail::EmbeddedFile table[] = {
${entries}    };
    return table;
}

}  // namespace ${namespace_name}
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})

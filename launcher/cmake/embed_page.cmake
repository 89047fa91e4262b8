# Builds the page's files into the program: each file is compressed with Brotli at build time
# and written into a generated C++ table of vitrail::EmbeddedFile keyed by "/<path>".
#
# vitrail_embed_page(<out-var> ROOT <folder> HEADER <header> FUNCTION <qualified name>
#                    FILES <path>...)
# defines `vitrail::PageTable <qualified name>()`, declared in <header>, and stores the generated
# source's path in <out-var>.
find_program(BROTLI_TOOL brotli REQUIRED)
set(VITRAIL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_page_generate.cmake)

function(vitrail_embed_page out_var)
  cmake_parse_arguments(PARSE_ARGV 1 EMBED "" "ROOT;HEADER;FUNCTION" "FILES")
  string(MAKE_C_IDENTIFIER ${EMBED_FUNCTION} stem)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${stem}.cpp)
  set(inputs "")
  foreach(path ${EMBED_FILES})
    list(APPEND inputs ${EMBED_ROOT}/${path})
  endforeach()
  string(REPLACE ";" "|" files_arg "${EMBED_FILES}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DBROTLI_TOOL=${BROTLI_TOOL} -DROOT=${EMBED_ROOT}
            -DFILES=${files_arg} -DHEADER=${EMBED_HEADER} -DFUNCTION=${EMBED_FUNCTION}
            -DOUTPUT=${output} -P ${VITRAIL_EMBED_SCRIPT}
    DEPENDS ${inputs} ${VITRAIL_EMBED_SCRIPT}
    COMMENT "Compressing the page files for ${EMBED_FUNCTION}"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()

# The launcher's own page, from src/ beside the program's folder.
vitrail_embed_page(page_table_source
  ROOT ${PROJECT_SOURCE_DIR}/src
  HEADER window_shell/embedded_page.hpp
  FUNCTION vantora::embedded_page_files
  FILES index.html app.js style.css)

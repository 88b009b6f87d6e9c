# Lists the built page files in a GResource description and compiles it to C
# source. Runs on every build; the C file is only rewritten when its content
# changed, so an unchanged page costs no recompilation.
#
# Inputs: DIST (the built page), FALLBACK (used when DIST has no index.html),
# XML and SOURCE (outputs), COMPILER (glib-compile-resources).
if(NOT EXISTS "${DIST}/index.html")
  message(WARNING "No built page in ${DIST} (run `npx vite build`); embedding a placeholder page.")
  set(DIST "${FALLBACK}")
endif()
file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/zelvaquip/page\">\n")
foreach(f IN LISTS files)
  string(REPLACE "&" "&amp;" f_xml "${f}")
  string(APPEND xml "    <file>${f_xml}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${XML}.tmp" "${xml}")
execute_process(
  COMMAND "${COMPILER}" --generate-source --c-name zq_page --sourcedir "${DIST}"
          --target "${SOURCE}.tmp" "${XML}.tmp"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "glib-compile-resources failed for ${DIST}")
endif()
file(COPY_FILE "${SOURCE}.tmp" "${SOURCE}" ONLY_IF_DIFFERENT)
file(COPY_FILE "${XML}.tmp" "${XML}" ONLY_IF_DIFFERENT)

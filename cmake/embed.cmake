# Gathers the page's files, pdf.js and the DejaVu fonts, and turns them into
# an assembler source that includes each file's bytes with .incbin. pdf.js
# and the fonts are copied into the build folder, so the source tree is only
# read; each file is embedded under its path below the tree it sits in.

set(PDFJS_DIR ${CMAKE_SOURCE_DIR}/node_modules/pdfjs-dist/build)
set(DEJAVU_DIR /usr/share/fonts/truetype/dejavu)
set(ASSETS_DIR ${CMAKE_BINARY_DIR}/assets)

set(GENERATED_ASSETS)
foreach(name pdf.min.mjs pdf.worker.min.mjs)
  add_custom_command(OUTPUT ${ASSETS_DIR}/ui/vendor/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${PDFJS_DIR}/${name} ${ASSETS_DIR}/ui/vendor/${name}
    DEPENDS ${PDFJS_DIR}/${name})
  list(APPEND GENERATED_ASSETS ${ASSETS_DIR}/ui/vendor/${name})
endforeach()
foreach(name DejaVuSans.ttf DejaVuSerif.ttf DejaVuSansMono.ttf)
  add_custom_command(OUTPUT ${ASSETS_DIR}/fonts/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${DEJAVU_DIR}/${name} ${ASSETS_DIR}/fonts/${name}
    DEPENDS ${DEJAVU_DIR}/${name})
  list(APPEND GENERATED_ASSETS ${ASSETS_DIR}/fonts/${name})
endforeach()

file(GLOB UI_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.*)
# The office converter's bridge script runs in the suite's own Python.
set(EMBED_INPUTS ${UI_FILES} ${GENERATED_ASSETS} ${CMAKE_SOURCE_DIR}/pdftools/officeclient.py)
set(EMBED_SOURCE ${CMAKE_BINARY_DIR}/embedded.S)
string(REPLACE ";" "|" EMBED_LIST "${EMBED_INPUTS}")

add_custom_command(OUTPUT ${EMBED_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUT=${EMBED_SOURCE} "-DROOTS=${CMAKE_SOURCE_DIR}|${ASSETS_DIR}"
          "-DFILES=${EMBED_LIST}" -P ${CMAKE_SOURCE_DIR}/cmake/embed-write.cmake
  DEPENDS ${EMBED_INPUTS} ${CMAKE_SOURCE_DIR}/cmake/embed-write.cmake
  VERBATIM)
add_custom_target(embedded_assets DEPENDS ${EMBED_SOURCE})

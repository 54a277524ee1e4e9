# Writes OUT: one symbol per file in FILES, named by its path below ROOT,
# and a table "embeddedTable" of {name, start, end} ended by a null name.
string(REPLACE "|" ";" FILES "${FILES}")
set(asm "    .section .rodata\n")
set(table "    .section .data.rel.ro\n    .balign 8\n    .globl embeddedTable\nembeddedTable:\n")
set(i 0)
foreach(file ${FILES})
  file(RELATIVE_PATH name ${ROOT} ${file})
  string(APPEND asm "name${i}: .asciz \"${name}\"\n    .balign 16\ndata${i}: .incbin \"${file}\"\nend${i}:\n")
  string(APPEND table "    .quad name${i}, data${i}, end${i}\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND table "    .quad 0, 0, 0\n")
file(WRITE ${OUT} "${asm}${table}    .section .note.GNU-stack,\"\",@progbits\n")

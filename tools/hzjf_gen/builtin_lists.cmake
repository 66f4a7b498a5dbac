# Included by chardata/CMakeLists.txt: the variant table's four built-in lists, derived from
# Unihan at build time and compiled into morvik_chardata.
set(MORVIK_UNICODE_DIR /usr/share/unicode CACHE PATH "Folder of Unihan and CJKRadicals.txt")
set(_jf_lists ${CMAKE_CURRENT_BINARY_DIR}/uHZ_JF_lists.cpp)
add_custom_command(OUTPUT ${_jf_lists}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/hzjf_gen.py
          --unicode-dir ${MORVIK_UNICODE_DIR} --lists ${_jf_lists}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/hzjf_gen.py ${CMAKE_CURRENT_LIST_DIR}/../unihan.py
          ${MORVIK_UNICODE_DIR}/Unihan_Variants.txt.bz2
          ${MORVIK_UNICODE_DIR}/Unihan_OtherMappings.txt.bz2
  COMMENT "Deriving the built-in simplified/traditional lists from Unihan"
  VERBATIM)
target_sources(morvik_chardata PRIVATE ${_jf_lists})

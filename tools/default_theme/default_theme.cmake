# The default theme 默认主题 (images drawn by make_default_theme.py, nothing copied) in the
# build tree's common data folder, where MORVIK_COMMON_DATA=<build>/data finds it, and
# installed into <prefix>/share/morvik6/theme/, the default common data folder.
include(GNUInstallDirs)
set(MORVIK_DEFAULT_THEME_DIR "${MORVIK_DATA_DIR}/morvik6/theme/默认主题" CACHE INTERNAL "")
set(default_theme_script ${CMAKE_CURRENT_LIST_DIR}/make_default_theme.py)
set(default_theme_files theme.ini status_bg.png status_buttons.png input_bg.png input_vbg.png
    center_line.png vcenter_line.png)
list(TRANSFORM default_theme_files PREPEND "${MORVIK_DEFAULT_THEME_DIR}/")
add_custom_command(OUTPUT ${default_theme_files}
  COMMAND /usr/bin/python3 ${default_theme_script} "${MORVIK_DEFAULT_THEME_DIR}"
  DEPENDS ${default_theme_script} ${PROJECT_SOURCE_DIR}/tools/generated_file.py
  COMMENT "Drawing the default theme"
  VERBATIM)
add_custom_target(default_theme ALL DEPENDS ${default_theme_files})
install(DIRECTORY "${MORVIK_DEFAULT_THEME_DIR}" DESTINATION ${CMAKE_INSTALL_DATADIR}/morvik6/theme
  COMPONENT skinforge)

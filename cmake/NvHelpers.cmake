# Collects the C++ sources of the given folders (non-recursive), so that a new unit only needs its
# files in the right folder.
function(nv_collect_sources out_var)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND result ${found})
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# The help pages, one per language, and their style sheet.
set(NV_HELP_FILES
  ${PROJECT_SOURCE_DIR}/help/help.css
  ${PROJECT_SOURCE_DIR}/help/NVReader_Help_EN.html
  ${PROJECT_SOURCE_DIR}/help/NVReader_Help_RU.html
  ${PROJECT_SOURCE_DIR}/help/NVReader_Help_UK.html)

# Puts the help pages into the folder "language" beside a program, where the program looks.
function(nv_copy_help target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/language
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${NV_HELP_FILES}
            $<TARGET_FILE_DIR:${target}>/language)
endfunction()

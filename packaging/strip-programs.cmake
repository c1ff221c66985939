# Run by CPack on the staged packages before it makes them: strips every ELF file as Debian's
# packages are stripped, of its symbols and debugging data and of the .comment section, which
# names the compiler.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS files)
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46" AND NOT IS_SYMLINK "${file}")
        execute_process(COMMAND "${CPACK_PICTAVO_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()

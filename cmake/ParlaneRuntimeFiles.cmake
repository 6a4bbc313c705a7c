# Copies the run-time files that live beside the executables into the
# binary folder at build time.
set(PARLANE_RUNTIME_FILES
    ${CMAKE_SOURCE_DIR}/resources/services.ini
)
add_custom_target(parlane_runtime_files ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PARLANE_BIN_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PARLANE_RUNTIME_FILES} ${PARLANE_BIN_DIR}/
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources/style ${PARLANE_BIN_DIR}/style
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources/skins ${PARLANE_BIN_DIR}/skins
    COMMENT "Copying run-time files beside the executables"
    VERBATIM)

# Gives a program its file version: a compiled-in resource that
# GetFileVersion() reads, the counterpart of a version resource.
function(parlane_file_version target version)
    set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_version)
    file(MAKE_DIRECTORY ${_dir})
    file(WRITE ${_dir}/FileVersion.tmp "${version}")
    configure_file(${_dir}/FileVersion.tmp ${_dir}/FileVersion COPYONLY)
    file(WRITE ${_dir}/fileversion.qrc.tmp
"<RCC>\n  <qresource prefix=\"/version\">\n    <file>FileVersion</file>\n  </qresource>\n</RCC>\n")
    configure_file(${_dir}/fileversion.qrc.tmp ${_dir}/fileversion.qrc COPYONLY)
    target_sources(${target} PRIVATE ${_dir}/fileversion.qrc)
endfunction()

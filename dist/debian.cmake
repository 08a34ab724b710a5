# Run by CPack on the staged tree, before it is packed: what Debian wants of a package that
# `cmake --install` lays out otherwise. Manual pages and changelogs are compressed (gzip -9n,
# no name or time in the header, so the package's bytes depend on the files alone), and zsh's
# completion goes where Debian's zsh looks.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
if(NOT EXISTS "${root}/bin")
  message(FATAL_ERROR "debian.cmake: no staged tree under ${root}")
endif()

file(GLOB_RECURSE manuals "${root}/share/man/*.[1-9]")
foreach(file IN LISTS manuals ITEMS "${root}/share/doc/lumetra/changelog")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "debian.cmake: gzip ${file} failed")
  endif()
endforeach()

set(zsh "${root}/share/zsh")
if(EXISTS "${zsh}/site-functions/_lumetra")
  file(MAKE_DIRECTORY "${zsh}/vendor-completions")
  file(RENAME "${zsh}/site-functions/_lumetra" "${zsh}/vendor-completions/_lumetra")
  file(REMOVE_RECURSE "${zsh}/site-functions")
endif()

# What lintian reports that is so by design, each with the reason.
# (Copied, not installed: file(INSTALL) would put DESTDIR in front once more.)
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides" "${root}/share/lintian/overrides/lumetra")

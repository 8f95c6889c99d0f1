# ruv_own_headers(target folder): `target` exports the headers of `folder`
# (a folder of the source tree, such as "platform") and nothing else. Its
# headers are included as "folder/name.h", so the include root is a folder
# of the build tree that holds only a link to `folder`: the rest of the
# source tree stays out of every user's include path.
function(ruv_own_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# Each folder of the game is seen only by what links it. A target's folder
# is linked into an include root of that folder's own, which the target
# gives to whoever links it (a program keeps it to itself). A file can then
# only include headers of its own folder and of the folders its target
# links, so the arrows of target_link_libraries are the arrows of the
# includes, and tests/check_layers.py holds both to one table.
#   plumpedal_folder(TARGET FOLDER [PRIVATE])
function(plumpedal_folder target folder)
  string(REPLACE "/" "_" root_name "${folder}")
  set(root ${CMAKE_BINARY_DIR}/include/${root_name})
  if(NOT EXISTS ${root}/${folder})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(ARGV2 STREQUAL "PRIVATE" OR type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# Tools, tests and benchmarks stand beside the layers and see all of them.
function(plumpedal_sees_everything target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  else()
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

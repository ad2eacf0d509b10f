# Each library puts only its own folder on the include path of those that link it,
# still reached by its path from the source root ("engine/dsp/Biquad.h"): a folder in
# the build tree per library holds a link to that one source folder. So a file sees
# the folders of the libraries it links and no others, and an include that reaches
# up a layer fails to compile (tests/scripts/check-layers.sh says so by name).
function(tvp_expose_folder target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

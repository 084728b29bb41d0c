# rek2_layer(target [WIDGETS] SOURCES ... LINKS ...)
# One folder, one static library. Libraries without WIDGETS see a poisoned
# QtWidgets configuration header first, so a widget include in them stops the build.
function(rek2_layer target)
  cmake_parse_arguments(L "WIDGETS" "" "SOURCES;LINKS" ${ARGN})
  add_library(${target} STATIC ${L_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${L_LINKS})
  if(NOT L_WIDGETS)
    target_include_directories(${target} BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/cmake/no-widgets)
  endif()
endfunction()

# Embeds the migration texts of migrations/ into the shop database library byte for byte: each
# file's bytes become a C++ array, so no line-end conversion anywhere (git, editor, compiler) can
# reach them.
set(KIVO_MIGRATIONS_DIR ${CMAKE_SOURCE_DIR}/migrations)

function(kivo_embed_migrations target)
  file(GLOB texts CONFIGURE_DEPENDS ${KIVO_MIGRATIONS_DIR}/*.sql)
  list(SORT texts)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/migration_texts.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DTEXTS=${texts}" -P ${CMAKE_SOURCE_DIR}/src/shopdb/embed_migrations.cmake
    DEPENDS ${texts} ${CMAKE_SOURCE_DIR}/src/shopdb/embed_migrations.cmake
    COMMENT "Embedding the migration texts"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

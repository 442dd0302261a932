# The universal citation keys checked against Python's zlib.crc32 and
# base64.urlsafe_b64encode over generated titles, DOIs and UUIDs
# (tools/citekey-crosscheck); skipped (77) when python3 is missing.
add_executable(citekey-crosscheck ${PROJECT_SOURCE_DIR}/tools/citekey-crosscheck/CitekeyCrosscheckMain.cpp)
target_link_libraries(citekey-crosscheck PRIVATE ZRFoundation)
find_program(TOMELY_CROSSCHECK_PYTHON3 python3)
if(TOMELY_CROSSCHECK_PYTHON3)
  add_test(NAME universal_citekey_crosscheck
    COMMAND ${TOMELY_CROSSCHECK_PYTHON3} ${PROJECT_SOURCE_DIR}/tools/citekey-crosscheck/check-universal-citekeys
            $<TARGET_FILE:citekey-crosscheck>)
else()
  add_test(NAME universal_citekey_crosscheck COMMAND ${CMAKE_COMMAND} -E echo "python3 is missing: skipped")
  set_tests_properties(universal_citekey_crosscheck PROPERTIES DISABLED TRUE)
endif()
set_tests_properties(universal_citekey_crosscheck PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# Fails unless the shared library exports exactly the functions implemented
# so far: nothing internal, nothing declared for later, and the test-control
# functions of vyn_test.h only when TEST_CONTROL is on.
#   cmake -DLIBRARY=libvyn_api.so -DNM=nm -DTEST_CONTROL=ON|OFF -P check_exports.cmake
set(api
  vyn_build vyn_close vyn_connect vyn_error vyn_get_last_error vyn_log_add_callback
  vyn_log_remove_callback vyn_open_tcp vyn_option_set_cluster_public_key
  vyn_option_set_user_credentials vyn_reset_session vyn_purge_all vyn_release vyn_version
  vyn_remove vyn_get_metadata vyn_expires_at vyn_expires_from_now vyn_attach_tag vyn_attach_tags
  vyn_detach_tag vyn_has_tag vyn_get_tags vyn_get_tagged vyn_blob_put vyn_blob_update vyn_blob_get
  vyn_blob_get_and_remove vyn_blob_get_and_update vyn_blob_compare_and_swap vyn_blob_remove_if
  vyn_int_put vyn_int_update vyn_int_get vyn_int_add vyn_init_operations vyn_run_batch
  vyn_query vyn_ts_batch_table_init vyn_ts_batch_start_row vyn_ts_batch_row_set_blob
  vyn_ts_batch_row_set_string vyn_ts_batch_row_set_double vyn_ts_batch_row_set_int64
  vyn_ts_batch_row_set_timestamp vyn_ts_batch_push vyn_ts_batch_push_async)
set(test_control
  vyn_test_set_entry_type
  vyn_test_query_result_begin vyn_test_query_result_column vyn_test_query_result_row
  vyn_test_query_result_cell vyn_test_query_result_end vyn_test_query_result_clear
  vyn_test_query_results_pending
  vyn_test_calls_at vyn_test_calls_count vyn_test_calls_free vyn_test_clear_calls
  vyn_test_clear_injections vyn_test_credentials_held vyn_test_inject vyn_test_live_allocations
  vyn_test_log vyn_test_log_callbacks vyn_test_open_handles vyn_test_record vyn_test_reset
  vyn_test_take_calls vyn_test_thread_id)

set(expected ${api})
if(TEST_CONTROL)
  list(APPEND expected ${test_control})
endif()

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) [A-Za-z] ")
    list(APPEND exported ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ\n  expected: ${expected}\n  exported: ${exported}")
endif()

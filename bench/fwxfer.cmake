# The fwxfer transfer benchmark: the built tool against the emulated phone.
if(QF_WITH_FWXFER AND QF_WITH_SIM)
  add_executable(bench_fwxfer_transfer ${CMAKE_CURRENT_LIST_DIR}/fwxfer_transfer.cpp)
  target_link_libraries(bench_fwxfer_transfer PRIVATE quorvel_sim)
  target_compile_definitions(bench_fwxfer_transfer PRIVATE FWXFER_PATH="$<TARGET_FILE:fwxfer>")
  add_dependencies(bench_fwxfer_transfer fwxfer)
endif()

# Application shell: a workbench frame, a show/hide through the command task, the
# latency statistics a show recomputes.
tavlin_bench(shell_bench SOURCES shell_bench.cc
  LIBS tavlin_shell tavlin_accessories tavlin_ui_testing)

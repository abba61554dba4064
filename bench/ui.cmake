# UI toolkit: frame building, layout and paint; keystroke dispatch.
tavlin_bench(ui_bench SOURCES ui_bench.cc LIBS tavlin_ui_testing tavlin_actions)

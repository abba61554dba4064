tavlin_bench(calc_bench SOURCES calc_bench.cc LIBS tavlin_calc)

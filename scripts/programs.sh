# The built programs, relative to a preset's build directory (build/<preset>). Sourced by scripts/run;
# a test (tests/tst_run_script.cpp) checks each against where CMake builds it.
rv4836_tool=src/app/rv4836-tool
rv4836_gateway=src/gateway/rv4836-gateway
rv4836_sim=tools/rv4836-sim

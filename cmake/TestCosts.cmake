# Seconds of the longest checked programs (see tl_test_cost), measured one
# or two at a time on a loaded eight-core machine (the fuzz passes projected
# from a twentieth of their runs); only their order matters. A program not
# named here counts as short.
set(TL_TEST_COST_terrain_tests 219)
set(TL_TEST_COST_platform_tests 219)
set(TL_TEST_COST_dx9_tests 218)
set(TL_TEST_COST_map_tests 187)
set(TL_TEST_COST_trn_import_fuzz 173)
set(TL_TEST_COST_path_build_fuzz 112)
set(TL_TEST_COST_image_tests 110)
set(TL_TEST_COST_agent_tests 95)
set(TL_TEST_COST_graphics_tests 79)
set(TL_TEST_COST_composite_data_fuzz 72)
set(TL_TEST_COST_map_data_fuzz 68)
set(TL_TEST_COST_os_tests 67)
set(TL_TEST_COST_trn_bloat_fuzz 64)
set(TL_TEST_COST_frame_tests 56)
set(TL_TEST_COST_ui_controls_tests 40)
set(TL_TEST_COST_zn_pop_fuzz 40)
set(TL_TEST_COST_dx8_tests 36)
set(TL_TEST_COST_model_tests 28)
# The display programs share one display and run one after another: ranked
# above the rest, so that their chain starts at once and ends with the others.
set(TL_TEST_COST_program_display_tests_screens 1002)
set(TL_TEST_COST_program_display_tests_town 1001)
set(TL_TEST_COST_program_display_tests_runs 1000)
set(TL_TEST_COST_program_display_tests_trade 999)
set(TL_TEST_COST_display_tests 990)
set(TL_TEST_COST_dx9_display_tests 980)
set(TL_TEST_COST_dx8_display_tests 970)
set(TL_TEST_COST_ime_display_tests 960)

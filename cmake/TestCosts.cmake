# Seconds of the longest checked programs (see tl_test_cost), measured two or
# three at a time on a loaded eight-core machine; only their order matters.
# A program not named here counts as short.
set(TL_TEST_COST_dx9_tests 707)
set(TL_TEST_COST_terrain_tests 317)
set(TL_TEST_COST_dx8_tests 235)
set(TL_TEST_COST_trn_import_fuzz 180)
set(TL_TEST_COST_model_tests 168)
set(TL_TEST_COST_map_tests 165)
set(TL_TEST_COST_platform_tests 164)
set(TL_TEST_COST_agent_tests 160)
set(TL_TEST_COST_image_tests 139)
set(TL_TEST_COST_composite_data_fuzz 133)
set(TL_TEST_COST_ui_controls_tests 104)
set(TL_TEST_COST_graphics_tests 95)
set(TL_TEST_COST_text_template_fuzz 87)
set(TL_TEST_COST_os_tests 71)
set(TL_TEST_COST_frame_tests 68)
# The display programs share one display and run one after another: ranked
# above the rest, so that their chain starts at once and ends with the others.
set(TL_TEST_COST_program_display_tests 1000)
set(TL_TEST_COST_display_tests 990)
set(TL_TEST_COST_dx9_display_tests 980)
set(TL_TEST_COST_dx8_display_tests 970)
set(TL_TEST_COST_ime_display_tests 960)

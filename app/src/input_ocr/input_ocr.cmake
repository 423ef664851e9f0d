# Screenshot OCR: our picture and recognition layers (Leptonica with libexif, Tesseract), the
# recognition passes and their runner, and both ends of the OCR worker process; with their
# tests, the phone screenshots the tests and the benchmark read, and the OCR benchmark.

pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
pkg_check_modules(LEPTONICA REQUIRED IMPORTED_TARGET lept)
pkg_check_modules(LIBEXIF REQUIRED IMPORTED_TARGET libexif)

set(vkr_ocr_platform_dir ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/ocr)
set(vkr_input_ocr_dir ${CMAKE_CURRENT_SOURCE_DIR}/src/input_ocr)

# Test support lives beside the tests with a "_for_tests" name; it is built into the test
# programs only.
function(vkr_split_ocr_sources folder sources_out tests_out)
  file(GLOB all CONFIGURE_DEPENDS ${folder}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp ${folder}/*_for_tests.cpp)
  set(sources ${all})
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  set(${sources_out} ${sources} PARENT_SCOPE)
  set(${tests_out} ${tests} PARENT_SCOPE)
endfunction()

vkr_split_ocr_sources(${vkr_ocr_platform_dir} ocr_platform_sources ocr_platform_tests)
vkr_split_ocr_sources(${vkr_input_ocr_dir} input_ocr_sources input_ocr_tests)
list(FILTER ocr_platform_tests EXCLUDE REGEX "_for_tests\\.cpp$")
list(FILTER input_ocr_tests EXCLUDE REGEX "_for_tests\\.cpp$")

vkr_app_library(vkr_platform_ocr "${ocr_platform_sources}"
  vkr_base vkr_text PkgConfig::TESSERACT PkgConfig::LEPTONICA PkgConfig::LIBEXIF)
vkr_app_library(vkr_input_ocr "${input_ocr_sources}" vkr_platform_ocr vkr_platform vkr_core Threads::Threads)

# The phone screenshots: our report texts rendered by headless Chromium into the build tree.
set(VKR_OCR_SCREENSHOT_DIR ${CMAKE_BINARY_DIR}/ocr-screenshots)
set(vkr_ocr_report_dir ${PROJECT_SOURCE_DIR}/prototype-core/src/reader_analysis/testdata)
# Beside them, a report of ours on which every recovery pass runs (for the benchmark), and
# four of the page's reports (a data abort, a thermal watchdog, and two texts of two reports
# each), whose screenshots must read as their text pasted does.
file(GLOB vkr_ocr_reports CONFIGURE_DEPENDS ${vkr_ocr_report_dir}/*)
list(APPEND vkr_ocr_reports ${PROJECT_SOURCE_DIR}/bench/ocr/recovery_every_pass.txt
  ${PROJECT_SOURCE_DIR}/web/src/knowledge/fixtures/reports/data-abort-12-1.ips
  ${PROJECT_SOURCE_DIR}/web/src/knowledge/fixtures/reports/thermal-12-5.ips
  ${PROJECT_SOURCE_DIR}/web/src/knowledge/fixtures/reports/several-files-tg0b-12-1.ips
  ${PROJECT_SOURCE_DIR}/web/src/knowledge/fixtures/reports/several-files-tg0b-mic1-12-1.ips)
add_custom_command(
  OUTPUT ${VKR_OCR_SCREENSHOT_DIR}/screenshots.stamp
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/render-ocr-screenshots ${VKR_OCR_SCREENSHOT_DIR} ${vkr_ocr_reports}
  COMMAND ${CMAKE_COMMAND} -E touch ${VKR_OCR_SCREENSHOT_DIR}/screenshots.stamp
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/render-ocr-screenshots ${vkr_ocr_reports}
  COMMENT "Rendering the OCR phone screenshots"
  VERBATIM)
# The phone's own views of our reports, rendered by the script in one of its modes into
# OUT_DIR from FILES, whose reports may also be EXTRA files it reads.
function(vkr_render_phone_views out_dir mode comment files extra)
  add_custom_command(
    OUTPUT ${out_dir}/screenshots.stamp
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/render-ocr-screenshots ${mode} ${out_dir} ${files}
    COMMAND ${CMAKE_COMMAND} -E touch ${out_dir}/screenshots.stamp
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/render-ocr-screenshots ${PROJECT_SOURCE_DIR}/scripts/screenshot-pages.mjs
      ${files} ${extra}
    COMMENT "${comment}"
    VERBATIM)
endfunction()
# Reports as a phone shows them (the header on one line, the body one member a line, every
# long line wrapped at the screen's width), each in both themes.
set(VKR_OCR_PHONE_VIEW_DIR ${CMAKE_BINARY_DIR}/ocr-phone-views)
file(GLOB vkr_ocr_phone_views CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/input_runtime/phone_views/*.ips)
vkr_render_phone_views(${VKR_OCR_PHONE_VIEW_DIR} --themes "Rendering the phone views of reports"
  "${vkr_ocr_phone_views}" "")
# Reports photographed in screenshots that overlap, as the .screens files beside them say.
set(VKR_OCR_SCROLLED_VIEW_DIR ${CMAKE_BINARY_DIR}/ocr-scrolled-views)
file(GLOB vkr_ocr_scrolled_views CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/input_runtime/phone_views/*.screens)
vkr_render_phone_views(${VKR_OCR_SCROLLED_VIEW_DIR} --scrolled "Rendering reports in screenshots that overlap"
  "${vkr_ocr_scrolled_views}" "${vkr_ocr_phone_views}")
add_custom_target(vkr_ocr_screenshots ALL
  DEPENDS ${VKR_OCR_SCREENSHOT_DIR}/screenshots.stamp ${VKR_OCR_PHONE_VIEW_DIR}/screenshots.stamp
    ${VKR_OCR_SCROLLED_VIEW_DIR}/screenshots.stamp)

# The program the tests start in place of the real executable: the real worker mode, and
# helpers that misbehave in the ways a worker can.
add_executable(input_ocr_worker_stand_in ${vkr_input_ocr_dir}/worker_stand_in_for_tests.cpp)
target_link_libraries(input_ocr_worker_stand_in PRIVATE vkr_input_ocr)

# A test program of its own main (see tests_main_for_tests.cpp for why).
if(NOT VKR_FUZZ)
  add_executable(input_ocr_tests ${ocr_platform_tests} ${input_ocr_tests} ${vkr_input_ocr_dir}/tests_main_for_tests.cpp)
  target_link_libraries(input_ocr_tests PRIVATE vkr_input_ocr PkgConfig::LEPTONICA GTest::gtest GTest::gmock)
  add_dependencies(input_ocr_tests input_ocr_worker_stand_in vkr_ocr_screenshots)
  target_compile_definitions(input_ocr_tests PRIVATE
    VKR_OCR_WORKER_STAND_IN="$<TARGET_FILE:input_ocr_worker_stand_in>"
    VKR_OCR_SCREENSHOT_DIR="${VKR_OCR_SCREENSHOT_DIR}")
  gtest_discover_tests(input_ocr_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${VKR_TEST_TIMEOUT})
endif()

# The input command's OCR tests start the same stand-in, and read the same screenshots
# through the real program.
if(TARGET shell_tests)
  add_dependencies(shell_tests input_ocr_worker_stand_in vkr_ocr_screenshots)
  target_compile_definitions(shell_tests PRIVATE
    VKR_OCR_WORKER_STAND_IN="$<TARGET_FILE:input_ocr_worker_stand_in>"
    VKR_OCR_SCREENSHOT_DIR="${VKR_OCR_SCREENSHOT_DIR}"
    VKR_OCR_PHONE_VIEW_DIR="${VKR_OCR_PHONE_VIEW_DIR}"
    VKR_OCR_SCROLLED_VIEW_DIR="${VKR_OCR_SCROLLED_VIEW_DIR}"
    VKR_PHONE_VIEW_REPORT_DIR="${CMAKE_CURRENT_SOURCE_DIR}/src/input_runtime/phone_views")
endif()

if(VKR_BUILD_BENCH AND NOT VKR_FUZZ)
  add_subdirectory(${PROJECT_SOURCE_DIR}/bench/ocr ${CMAKE_BINARY_DIR}/bench-ocr)
endif()

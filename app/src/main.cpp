/*
 * Process entry: the exit code is whatever app_main answers.
 */
#include "app_main.h"

int main(int argc, char** argv) { return vkr::app_main(argc, argv); }

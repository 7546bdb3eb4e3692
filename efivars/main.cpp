/*
 * Passes the command line to nvkeeper_main and returns its result.
 */
#include "cli.h"

int main(int argc, char** argv) { return nvk::nvkeeper_main(argc, argv); }

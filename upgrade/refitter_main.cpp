/*
 * Program entry point that hands the command line to refitterMain and exits with its result.
 */
#include "upgrade/refitter.h"

int main(int argc, char** argv) { return upgrade::refitterMain(argc, argv); }

/*
 * Entry point that leaves arguments and exit status to wideCatMain.
 */
#include "bootenv/widecat.h"

int main(int argc, char** argv) { return bootenv::wideCatMain(argc, argv); }

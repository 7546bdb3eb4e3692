#include "bootenv/diskprobe.h"

int main(int argc, char** argv) { return bootenv::diskprobeMain(argc, argv); }

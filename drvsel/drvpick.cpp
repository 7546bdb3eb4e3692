// drvpick f=FILE [a=IPV4 n=ethN] [p=PORT] [b=pxe|cd] [d=DevID|AllDrv|ChkDrv]
#include "app.h"

int main(int argc, char** argv) { return drvsel::ExitStatus(drvsel::RunDrvpick(argc, argv)); }

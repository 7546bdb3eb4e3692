// Lanthorn: finds the management server and records it in the agent's
// configuration. Usage: Lanthorn -a|-A|-d|-D [-c|-C count]
#include "frame.h"

int main(int argc, char** argv) {
    return lanthorn::lanthornMain(argc, argv);
}

// The prdriver program: its command line to RunPrdriver.
#include "prdriver/commands.h"

int main(int argc, char** argv) { return RunPrdriver(argc, argv); }

#include "prdriver/commands.h"

int main(int argc, char** argv) { return RunPrdriver(argc, argv); }

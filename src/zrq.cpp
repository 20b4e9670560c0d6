// The program: the shell's start-up on the image this build accepts.
#include "shell.h"

int main(int argc, char** argv) { return shellMain(argc, argv); }

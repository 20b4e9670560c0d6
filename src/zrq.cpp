// The program: the shell's start-up on the image this build accepts.
#include "files.h"
#include "shell.h"

int main(int argc, char** argv) {
  file_programArgs(&argc, &argv);
  return shell_main(argc, argv);
}

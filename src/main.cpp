// varnook FILE: shows a text file with @-code colour markup on the terminal,
// at its pace.
#include "program.h"

int main(int argc, char** argv) { varnook::run_program(argc, argv); }

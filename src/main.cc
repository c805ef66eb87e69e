#include "run.h"

int main(int argc, char** argv) { return run(direction::strip, program_arguments(argc, argv)); }

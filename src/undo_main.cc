#include "run.h"

int main(int argc, char** argv) { return run(direction::undo, program_arguments(argc, argv)); }

#include "run.h"

int main() { return run(direction::strip); }

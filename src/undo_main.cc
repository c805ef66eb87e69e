#include "strip_user_ids.h"

int main() { return run(direction::undo); }

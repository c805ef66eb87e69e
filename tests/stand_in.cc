// Stands in for the game in the tests: copied under the name of one of the game's executables, it
// does nothing until the test ends it, or for two minutes at most.

#include <chrono>
#include <thread>

int main() { std::this_thread::sleep_for(std::chrono::minutes(2)); }

// The smallest static iostream program: what the size of the shipped executables is measured
// against.
#include <iostream>

int main() {
    std::cout << "Hello" << std::endl;
    return 0;
}

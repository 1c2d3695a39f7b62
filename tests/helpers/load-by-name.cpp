// A Windows helper for the tests: the control of the planting test. It loads the DLL named by
// its one argument by bare name, with the default search, as a program that does not limit the
// search would: a DLL planted beside it is found first. Exit status 0 when the DLL was loaded,
// 1 when not, 2 without an argument.
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    return LoadLibraryA(argv[1]) != nullptr ? 0 : 1;
}

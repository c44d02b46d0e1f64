// The program's entry: the start-up sequence lives in the library.
#include <windows.h>

#include "startup/program_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return tav::startup::run_program();
}

// A GUI program that does nothing: the baseline for a whole launcher run, and
// the browser and rundll32 stand-in while benchmarking.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return 0;
}

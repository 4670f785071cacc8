// The windowed program's entry point. Linked as an object into each program that has
// an application object, so the start-up code finds it.
#include "framework/win_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // The tail is taken from the full command line by the framework's own rule.
    return AfxWinMain(instance, GetCommandLineA(), showCommand);
}

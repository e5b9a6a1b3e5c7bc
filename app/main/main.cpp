// The program's entry: no command-line argument is read.
#include "app/startup.h"

int main() { return app::RunProgram(); }

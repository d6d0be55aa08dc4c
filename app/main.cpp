/*
 * Passes the command line to Program::Main and returns its exit status.
 */
#include "app/Program.h"

int main(int argc, char** argv) { return Corvane::App::Program::Main(argc, argv); }

/*
 * Hands the process over to the shell and returns its exit code.
 */
#include "shell/shell_app.h"

int main(int argc, char** argv) { return vo::shell::run(argc, argv); }

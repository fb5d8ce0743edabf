#include "app/shell.h"

int main(int argc, char** argv) { return brambell::StartUp(argc, argv); }

#include "app/process_end.h"
#include "app/shell.h"

int main(int argc, char** argv) { brambell::EndProcess(brambell::StartUp(argc, argv)); }

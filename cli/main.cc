#include "cli/cli_app.h"
#include "engine/file_access.h"

int main(int argc, char** argv) { return vantrel::runCli(argc, argv, vantrel::systemFileAccess()); }

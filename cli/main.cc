/*
 * Sets up the process before any file opens, then exits with runCli's status.
 */
#include "cli/cli_app.h"
#include "cli/program_setup.h"
#include "engine/io/file_access.h"

int main(int argc, char** argv) {
  const bool stdoutClosed = vantrel::prepareProgram();
  return vantrel::runCli(argc, argv, vantrel::systemFileAccess(), stdoutClosed);
}

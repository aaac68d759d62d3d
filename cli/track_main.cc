/*
 * Prepares descriptors and signals first, then exits with the tracking run's status.
 */
#include "cli/program_setup.h"
#include "cli/track_app.h"
#include "engine/io/file_access.h"

int main(int argc, char** argv) {
  const bool stdoutClosed = vantrel::prepareProgram();
  return vantrel::runTrackCli(argc, argv, vantrel::systemFileAccess(), stdoutClosed);
}

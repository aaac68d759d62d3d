#include "cli/track_app.h"
#include "engine/file_access.h"

int main(int argc, char** argv) {
  return vantrel::runTrackCli(argc, argv, vantrel::systemFileAccess());
}

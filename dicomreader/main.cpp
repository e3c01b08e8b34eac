// tivore_dicomreader: the reader child of the program's DICOM input.
//
// The DICOM library ends the process (assert) on some damaged and even some
// valid files, so the program never parses a file itself: it starts this
// program, sends it requests on standard input and reads the replies on
// standard output; decoded voxels go to the shared memory file the program
// gives it (messages: DicomReaderProtocol.h). The process supervises a
// worker that serves the requests (Supervisor.h, Worker.h). Standard error
// is discarded by the program.
#include "Supervisor.h"

#include <gdcmTrace.h>

int main() {
  gdcm::Trace::WarningOff();
  gdcm::Trace::ErrorOff();
  gdcm::Trace::DebugOff();
  dicomreader::supervise();
}

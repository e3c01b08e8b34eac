/*
 * Answers the DICOM reader's calls with fixed empty results and opens no file: loads give null,
 * the series count is 0 and both comparisons are false. Only the program path and the timeout keep
 * state, in two file-wide variables shared by all callers.
 */
#include "DicomReader.h"

#include <ostream>

int countDicomSeries(const char*, bool) { return 0; }
VARO::Image* loadDicomSeries(const char*, bool, unsigned int, bool, bool) { return nullptr; }
VARO::Image* loadDicomFile(const char*) { return nullptr; }
std::vector<std::string> listDicomSeries(const char*, bool) { return {std::string()}; }
VARO::Image* loadDicomSeriesByImageNumber(const char*, bool, unsigned int, bool) {
  return nullptr;
}
bool imageNumberLess(const gdcm::DataSet&, const gdcm::DataSet&) { return false; }
bool imageNumberGreater(const gdcm::DataSet&, const gdcm::DataSet&) { return false; }
std::vector<DicomScannedSeries> scanDicomSeries(const char*, bool,
                                                const std::vector<DicomTagKey>&) {
  return {};
}
// The names come back as a copy in the order given.
std::vector<std::string> sortDicomFilesBySlice(const std::vector<std::string>& files, bool) {
  return files;
}
// One default element per path, so results can be indexed like paths: three paths give three
// entries.
std::vector<DicomFileElements> readDicomElements(const std::vector<std::string>& paths) {
  return std::vector<DicomFileElements>(paths.size());
}
DicomFileGeometry readDicomFileGeometry(const char*) { return DicomFileGeometry(); }
VARO::Image* assembleDicomVolume(const std::vector<std::string>&, float, float, DicomAssembly,
                                 std::ostream*) {
  return nullptr;
}
static std::string g_program;
// Milliseconds, so 30 seconds until the setter replaces it.
static int g_timeout = 30000;
std::string dicomReaderProgram() { return g_program; }
void setDicomReaderProgram(const std::string& path) { g_program = path; }
int dicomReaderTimeoutMs() { return g_timeout; }
void setDicomReaderTimeoutMs(int ms) { g_timeout = ms; }

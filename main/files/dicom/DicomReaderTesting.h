// The DICOM reader's functions that the program itself does not call: the
// plain series functions the tests and the benchmark measure the loads by,
// and the settings they run the reader children under. Everything here
// works as DicomReader.h describes; the window's commands go through
// DicomFolder and the image manager instead.
#ifndef TIVORE_DICOMREADERTESTING_H
#define TIVORE_DICOMREADERTESTING_H

#include "files/dicom/DicomReader.h"

#include <string>
#include <vector>

namespace gdcm {
class DataSet;
}

// ------------------------------------------------------------ plain series

// The series of directory (subfolders only when recursive) as the plain load
// takes them, and those it refuses.
DicomSeriesOverview describeDicomSeries(const char* directory, bool recursive);

// Number of series in directory (subfolders only when recursive), refused
// ones not counted; 0 when there is none or the folder cannot be listed.
int countDicomSeries(const char* directory, bool recursive);

// Reads series seriesIndex (from 0) of directory into a new volume the caller
// owns, or null. sortDirect: slices in ascending order along the normal,
// else descending. useGdcmSpacing: the slice distance is the first file's
// slice spacing instead of the distance of the first and last positions.
VARO::Image* loadDicomSeries(const char* directory, bool recursive, unsigned int seriesIndex,
                             bool sortDirect, bool useGdcmSpacing);

// One text "columns x rows x files" per series, in series-index order; a
// folder without series gives a list of one empty text.
std::vector<std::string> listDicomSeries(const char* directory, bool recursive);

// Reads series seriesIndex with its files in descending Image Number
// (0020,0013), the first frame of each file only; slice properties only.
VARO::Image* loadDicomSeriesByImageNumber(const char* directory, bool recursive,
                                          unsigned int seriesIndex, bool useGdcmSpacing);

// Compare the Image Number (0020,0013) of two data sets as signed integers
// (absent or unreadable: 0). Usable as a sort's less-than comparison.
bool imageNumberLess(const gdcm::DataSet& a, const gdcm::DataSet& b);
bool imageNumberGreater(const gdcm::DataSet& a, const gdcm::DataSet& b);

// Scans directory (subfolders when recursive) into series, ordered by UID,
// reading the given tags of every file (values as for the element texts of
// DicomReader.h). Damaged files are listed apart (damaged); a series of
// damaged files alone is left out. A restriction by an element's value is a
// filter of the caller on the returned values.
std::vector<DicomScannedSeries> scanDicomSeries(const char* directory, bool recursive,
                                                const std::vector<DicomTagKey>& tags);

// Orders files of one series by slice position (direct: ascending along the
// normal). Files that cannot be read keep their place at the end.
std::vector<std::string> sortDicomFilesBySlice(const std::vector<std::string>& files,
                                               bool direct);

// What the slice-distance choice needs of one file, scanned on its own.
DicomFileGeometry readDicomFileGeometry(const char* path);

// ------------------------------------------------------- reader child setup

// Overrides the reader program's path (empty: back to the default).
void setDicomReaderProgram(const std::string& path);
// The reader children's silence limit (dicomReaderTimeoutMs) and a call's
// budget (dicomReaderBudgetMs); 0 or less: back to the default.
void setDicomReaderTimeoutMs(int ms);
void setDicomReaderBudgetMs(int ms);

// Ends the idle reader children, each allowed to end on its own so that it
// reaps its worker.
void releaseDicomReaders();
// Starts afresh what the reader children ended gracefully by
// releaseDicomReaders tell of their work (their workers' peak resident
// size, the reads they made).
void resetDicomReaderPeak();

#endif

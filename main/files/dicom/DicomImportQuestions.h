// The questions and warnings of the interactive DICOM import
// (ImageManager::loadDicomSeriesInteractively): top-level modal dialogs
// with an OK/Cancel button box, their texts in the image manager's
// translation context, numbers as the interface language writes them.
#ifndef TIVORE_DICOMIMPORTQUESTIONS_H
#define TIVORE_DICOMIMPORTQUESTIONS_H

#include <QString>
#include <QStringList>

struct DicomSliceDistances;

// "Select Series": the row chosen (the first when none is current), or -1
// when cancelled.
int askDicomSeries(const QStringList& rows);
// "Select Echo Time": the row chosen, or -1 when cancelled.
int askDicomEchoTime(const QStringList& rows);
// "Select Slice Distance Algorithm": one radio button for each distance
// that is not 0, each put directly below the label and checked when made,
// so that from the top they read image position, library, slice location,
// and the topmost is checked. *chosen: the distance of the checked button
// (0 when none); false when cancelled.
bool askDicomSliceDistance(const DicomSliceDistances& offered, const QString& unplacedNote,
                           float* chosen);

// The warning of an import whose series could not be built as it lies:
// text says which series of which folder and why.
void showDicomSeriesRefused(const QString& text);
// The warning after a series was loaded from a folder with files that could
// not be read: unreadable names them and why; note, when not empty, that
// the series may lack them.
void showDicomFilesUnread(const QString& unreadable, const QString& note);
// The warning of an import that failed after the echo time was chosen; why,
// when known, goes below the folder.
void showDicomImportFailed(const QString& directory, const QString& why);

#endif

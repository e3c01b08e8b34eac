// The reader of folders: InteractiveDicomUnserializer accepts any directory
// and, instead of reading it, opens InteractiveDicomUnserializerDialog, a
// dialog for assembling a DICOM series by hand. The dialog lists the folder's
// "*.dcm" entries and, on its second tab, the DICOM tags whose values differ
// between those files. Its accept button is labelled "not yet implemented":
// whatever the user does, no image is produced, so the image manager reports
// "Dicom Series" among the readers that accepted the path and failed.
//
// The files are parsed by the DICOM reader's child program (DicomReader.h),
// never in this process, so a damaged file is only left out.
//
// Texts are translated in the context "InteractiveDicomUnserializerDialog";
// the format's description in "QCoreApplication".
#ifndef TIVORE_INTERACTIVEDICOMUNSERIALIZER_H
#define TIVORE_INTERACTIVEDICOMUNSERIALIZER_H

#include "files/ImageObjectSerializers.h"

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class QTabWidget;
class QTreeWidget;

class InteractiveDicomUnserializer : public PurelyInteractiveImageObjectUnserializer,
                                     public FileSystemImageObjectUnserializer
{
public:
    // "Dicom Series", "application/x-dicom-series", "dcm".
    InteractiveDicomUnserializer();
    ~InteractiveDicomUnserializer() override;

    // Null: there is nothing to ask without a folder.
    ImageObject* unserialize() override;
    // True exactly when the path names a directory.
    bool canUnserialize(const wchar_t* path) override;
    // Null without a dialog when the path is not a directory; otherwise
    // shows the dialog on the folder modally and returns null, whether it
    // was accepted or cancelled.
    ImageObject* unserialize(const wchar_t* path) override;
};

// What the dialog knows of one DICOM tag over the listed files.
struct DicomTagInfo {
    QString name;          // the dictionary's name ("gdcm::Unknown" if none)
    QSet<QString> values;  // the distinct value texts seen in any file
};

class InteractiveDicomUnserializerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit InteractiveDicomUnserializerDialog(QWidget* parent = nullptr);
    ~InteractiveDicomUnserializerDialog() override;

    // Lists the directory's "*.dcm" entries (by name, ignoring case): one
    // checked, checkable, unselectable row each, and marks the tags stale.
    void addDirectory(const QString& directory);

    // Absolute paths of the listed files, in listing order.
    const QStringList& files() const { return m_files; }
    // The tags gathered so far, keyed group << 16 | element.
    const QHash<uint, DicomTagInfo>& tags() const { return m_tags; }
    // How many times the files were read for their tags.
    int gatherCount() const { return m_gatherCount; }

public slots:
    // Index 1 ("Filters and Axes") refreshes the tag tree; others nothing.
    void prepareTab(int index);

private:
    // When files were added since the last time: gathers the tags again and
    // lists every tag with more than one distinct value.
    void updateTagTree();
    // Reads every listed file's elements (up to its pixel data) into tags,
    // with a window-modal progress dialog; files that cannot be read are
    // skipped.
    void gatherMetadata();

    QTabWidget* m_tabs = nullptr;
    QTreeWidget* filesTree = nullptr;
    QTreeWidget* tagTree = nullptr;
    QStringList m_files;
    QHash<uint, DicomTagInfo> m_tags;
    bool metadataStale = false;
    int m_gatherCount = 0;
};

#endif

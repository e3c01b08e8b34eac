// The list of every image object of the running program, as a flat item
// model (row r is the r-th object; column 0 its name, then one column per
// image property key seen so far), and the registries of the file formats and
// icon providers that the main window installs at start-up. The registration
// order decides which format is offered and tried first.
//
// Ownership: the manager owns the objects it lists. removeImage deletes the
// object of a row; an object deleted by someone else (its Qt parent) leaves
// the list by itself. When the manager is destroyed it writes its settings,
// then deletes the objects it still lists from the last to the first (derived
// objects before their sources), so worker threads end before the
// application object does. Registered serializers, unserializers and icon
// providers are not owned.
//
// Closing an image: the row is announced (rowsAboutToBeRemoved) while the
// object is still alive and listed, then removed, then the object is deleted.
// Holders of pointers to image objects either keep QPointers or let go when
// the row is announced.
//
// Rows dragged out of the list carry "application/tivore.imageObjectIndex":
// one QString per dragged index (QDataStream, default version), the decimal
// row number, no count and no terminator. indexDragRows() reads it back.
//
// Settings group "ImageManager": "CurrentDirectory" (the process's current
// directory serves as the last-used folder of the file dialogs; restored at
// construction, written every 10 s and at destruction) and the array "Files"
// with one "Path" per listed object, written at destruction.
//
// Everything runs in the user-interface thread.
#ifndef TIVORE_IMAGEMANAGER_H
#define TIVORE_IMAGEMANAGER_H

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <string>
#include <vector>

class AbstractIconProvider;
class AbstractImageObjectSerializer;
class AbstractImageObjectUnserializer;
class AbstractQIconProvider;
class DicomCommandProgress;
class DicomFolder;
struct DicomReason;
struct DicomUnitProblem;
class ImageObject;
class QIcon;
class QMimeData;
class QPaintDevice;
class QPoint;
class SlicedContoursObject;
class StreamImageObjectSerializer;
class VaroImageObject;

namespace VARO {
struct SaveFailure;
}

class ImageManager : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit ImageManager(QObject* parent = nullptr);
    ~ImageManager() override;

    // ---- registries (not owned; kept in registration order)
    void addSerializer(AbstractImageObjectSerializer* serializer);
    // The same as addSerializer.
    void registerSerializer(AbstractImageObjectSerializer* serializer);
    void addUnserializer(AbstractImageObjectUnserializer* unserializer);
    // Keeps the provider only when it is an AbstractQIconProvider.
    void addIconProvider(AbstractIconProvider* provider);
    const QList<AbstractImageObjectSerializer*>& serializers() const;
    const QList<AbstractImageObjectUnserializer*>& unserializers() const;

    // ---- the list
    // Appends the object as a new row (new property keys of a volume first
    // become columns). Null or an object already listed: nothing.
    void addImage(ImageObject* object);
    // Announces, removes and deletes the object of the index's row; nothing
    // for an invalid index or a row out of range.
    void removeImage(const QModelIndex& index);
    int imageCount() const;
    // Null outside the list.
    ImageObject* image(int row) const;
    ImageObject* image(const QModelIndex& index) const;
    // The row of a listed object, or -1.
    int rowOf(const ImageObject* object) const;
    // The property keys shown as columns 1 to n.
    const QStringList& attributeNames() const;

    // ---- loading and saving (message boxes without parent, titled with the
    // application name; the process's current directory is the folder the
    // file dialogs open in, and moves to the folder of each file loaded or
    // saved)

    // Offers the file's first 1024 bytes (zero-filled beyond its end) to the
    // continuous-stream readers, then the path to the file-system readers,
    // each in registration order; the first object read is added and
    // returned. Null on failure, with the reason stored through reason (when
    // not null): the formats that tried and failed, then a line
    // "<format>: <what it found wrong>" for each that said; shows nothing
    // itself.
    ImageObject* loadImage(const QString& path, QString* reason = nullptr);
    // Asks for files ("Load images"; the filters list their patterns
    // separated by blanks, as the dialog reads them, every pattern once),
    // loads each, reports the outcome in a box; returns the number of files
    // loaded. A contour file that was read from a damaged file is reported
    // in a box of its own saying what was dropped (as it is when dropped on
    // the list).
    int loadImages();
    // Loads every DICOM series of the directory as a new volume (labelled
    // with the patient's name, Qt child of the manager, added as a row
    // without new columns); a series that cannot be read is skipped with a
    // line on standard output and, when failures is given, a line there
    // naming the series and why. Returns the new objects.
    QList<ImageObject*> loadDicomSeries(const QString& directory, QStringList* failures = nullptr);
    // What a load of the series of a folder met beside its volumes.
    struct DicomLoadReport {
        // Input: the caller has named the series that repeat their
        // positions (no box of their own then).
        bool refusedSeriesNamed = false;
        QStringList failures;  // one line per unit not loaded: which and why
        QString unreadable;    // the files of the folder that could not be read, if any
        QStringList notes;     // one line per unit loaded without placing its slices
        bool cancelled = false; // the user cancelled: nothing more was loaded
    };
    // What a load of the series of a scan will do: the units it loads (by
    // index, ascending), the files they hold, one line per unit it refuses
    // as it lies, naming it (and its echo time) and why, and one per series
    // that repeats its positions; each unit's number among every series of
    // the folder (the units and the series refused as a whole, by UID, from
    // 1) and how many there are, as "Series k of n" names it.
    struct DicomLoadPlan {
        std::vector<size_t> units;
        size_t files = 0;
        QStringList refused;
        QStringList refusedSeries;
        std::vector<size_t> numbers;
        size_t seriesCount = 0;
        // The files a refusal names with why: not named again among the
        // files that could not be read.
        std::vector<std::string> named;
    };
    static DicomLoadPlan planDicomLoad(const DicomFolder& scan);
    // The same from a scan the caller made of the directory: every unit of
    // it in turn, each from the scan's files. A cancel stops at once,
    // keeping the volumes already loaded; then no refusal is shown.
    QList<ImageObject*> loadDicomSeries(const QString& directory, DicomFolder& scan,
                                        DicomLoadReport* report);
    // The same, by the plan the caller made of the scan; progress, when
    // given: the command's progress, told of each unit it loads.
    QList<ImageObject*> loadDicomSeries(const QString& directory, DicomFolder& scan,
                                        const DicomLoadPlan& plan, DicomLoadReport* report,
                                        DicomCommandProgress* progress);
    // The progress dialog's label while a series loads, naming it.
    static QString dicomLoadingText(const QString& seriesName);
    // "The DICOM series ... was not loaded: ..." of refused series k.
    static QString refusedSeriesText(const DicomFolder& scan, size_t k);
    // Why a unit was not loaded, in the user's language.
    static QString dicomProblemText(const DicomUnitProblem& problem);
    // That a unit's slices could not be placed (no file has a position).
    static QString unplacedText();
    // A line of a message as a whole sentence: a full stop at its end
    // unless it ends in one already (or in "?", "!", "…", ":").
    static QString dicomSentence(const QString& text);
    // A sentence put after a colon, as the interface language writes it:
    // in French it begins in lower case (unless it begins with a name or
    // an abbreviation).
    static QString dicomAfterColon(const QString& sentence);
    // A reason that stands alone as a whole sentence: a capital first
    // letter (unless it begins with a name) and a full stop.
    static QString dicomReasonSentence(const DicomReason& reason, const std::string& english = std::string());
    // The headline of a folder in which no series was found: what the scan
    // met (a save that was cut off, a folder that could not be listed), or
    // that it holds no DICOM series.
    static QString dicomNothingFoundText(const QString& directory, const DicomReason& scanReason);
    // "%n DICOM series in <directory> could not be loaded.": the one
    // headline of series refused, before their load or by it.
    static QString dicomSeriesNotLoadedText(const QString& directory, int count);
    // The file a unit's problem names with why, if any.
    static std::string dicomProblemFile(const DicomUnitProblem& problem);
    // "%n files in <directory> could not be read:", then a line for each
    // of the first few, its name and why; empty when every file could be
    // read.
    static QString unreadableDicomText(const QString& directory, const DicomFolder& scan);
    // The same for these files; an empty directory: "of the folder".
    static QString unreadableDicomText(const QString& directory, const std::vector<DicomReason>& files);
    // The same for the files of the scan that are not named already.
    static QString unreadableDicomText(const QString& directory, const DicomFolder& scan,
                                       const std::vector<std::string>& named);
    // The files of the scan that could not be read and whose series is not
    // known (their reader could not tell it): they may belong to any series
    // of the folder. Files that are no DICOM file at all are not among them.
    static std::vector<DicomReason> dicomFilesOfNoKnownSeries(const DicomFolder& scan);
    // That a series loaded from a folder with such files may lack them.
    static QString mayLackDicomFilesText(size_t files);
    // Lets the user choose one series of the directory, one of its echo
    // times and how its slice distance is found (modal dialogs "Select
    // Series", "Select Echo Time", "Select Slice Distance Algorithm"), then
    // reads only those files into a new volume, added as a row with new
    // property columns; the directory becomes current. Null when the user
    // cancelled, nothing was found or loading failed (a warning box for an
    // error after the echo time was chosen). When nothing was there to
    // choose from, reason (when given) says so, naming the folder; it stays
    // empty when the user cancelled or the warning box was shown.
    // progress, when given: the command's progress, which the scan and the
    // load report to, hidden while the user is asked.
    VaroImageObject* loadDicomSeriesInteractively(const QString& directory,
                                                  QString* reason = nullptr,
                                                  DicomCommandProgress* progress = nullptr);
    // Asks for a file and a format among the serializers that accept the
    // object ("Save Image as") and writes it; a failed write offers Retry,
    // Different File or Abort. True when written. A stream save goes to a
    // temporary beside the target that replaces it only once completely
    // written, so a failed save leaves an existing file as it was.
    // Before anything is written: a volume saved in a format that cannot hold
    // all of it (VIS or bitmap: values other than 8-bit grey levels of the
    // window 0 to 255, further channels, frames or slices, the voxel size)
    // is saved only when the user agrees after being told what is lost; and
    // the metrics table of contours replaces no file that holds something
    // else unless the user says so (or goes to a free name beside it).
    // Contours saved in the chunked format count as unchanged afterwards.
    // A typed extension that names a format decides the format (the filter
    // is switched to it); one that names a format that cannot write the
    // object is refused with a warning, and the dialog opens again.
    bool saveImage(ImageObject* object);
    bool saveImage(const QModelIndex& index);
    // Saving contours that are about to be closed: as saveImage, but only the
    // chunked contour format is offered, the one that keeps them (and after
    // which they count as unchanged).
    bool saveContoursBeforeClosing(SlicedContoursObject* contours);

    // ---- the relations graph: every listed object as a labelled square,
    // objects without sources in the first column, derived objects right of
    // their sources with a line from each.
    void paintRelationsGraph(QPaintDevice* device);
    // The layout alone: the centre of each placed object's square.
    QList<QPair<ImageObject*, QPoint>> relationsGraphLayout() const;

    // ---- item model
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Loads each dropped file (a progress dialog with Cancel); the files that
    // failed are reported in one warning box, as loadImages reports them.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // "application/tivore.imageObjectIndex".
    static QString indexMimeType();
    // The rows of a drag of list rows, in drag order (empty for other data).
    static QList<int> indexDragRows(const QMimeData* data);
    // The icon of objects that no provider accepts: made once, kept.
    static const QIcon& fallbackIcon();

    // Writes the process's current directory into the settings.
    void saveCurrentDirectory();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void objectDestroyed(QObject* object);
    void writeFileList();
    // Appends a row for the object (no new columns) and follows its
    // destruction.
    void appendRow(ImageObject* object);
    // Announces the row, removes it, then deletes its object.
    void closeRow(int row);
    // Writes the object through a stream serializer to fileName, replacing
    // a file there whole or not at all; 1 written, 0 the serializer or the
    // write failed (an existing file keeps its bytes), -1 no file can be
    // made there (nothing is written in place). failure names the file and
    // the reason of 0 and -1.
    int writeStream(StreamImageObjectSerializer* serializer, ImageObject* object,
                    const QString& fileName, VARO::SaveFailure* failure);
    // saveImage; contourFormatOnly offers only the chunked contour format.
    bool save(ImageObject* object, bool contourFormatOnly);
    // Whether a registered writer or reader has this extension (any case).
    bool isFormatExtension(const QString& extension) const;
    // The format of capable that fileName's typed extension names, else
    // which (the selected filter's); -1, once the user is told, when it
    // names a format in which the image cannot be saved here.
    int formatOfTypedName(const QString& fileName,
                          const QList<AbstractImageObjectSerializer*>& capable, int which) const;
    // Called after a successful save through a filter naming "slic": the
    // metrics of the saved contours are written to metricsPath; a table that
    // could not be written is told in a box of its own.
    void contoursSaved(ImageObject* object, const QString& metricsPath);
    // Tells what saving the object with the serializer loses, if anything,
    // and asks; true to go on saving.
    bool confirmLosses(AbstractImageObjectSerializer* serializer, ImageObject* object);
    // Where the metrics table of contours saved to fileName goes: its own
    // path, or, when a file that holds something else is there, what the
    // user chooses (replace it or a free name). Empty when the user cancels.
    QString chooseMetricsPath(const QString& fileName);
    // Tells the user what was dropped when the object was read from path, a
    // damaged contour file; nothing for any other object.
    void reportDamage(const QString& path, ImageObject* object);
    // The warning box of a load in which some files failed: how many were
    // loaded, and each failed file with its reason ("%1 (reason: %2)").
    void reportLoadErrors(int loaded, const QStringList& errors);

    QList<ImageObject*> m_images;
    QStringList m_attributeNames;
    QList<AbstractImageObjectSerializer*> m_serializers;
    QList<AbstractImageObjectUnserializer*> m_unserializers;
    QList<AbstractQIconProvider*> m_iconProviders;
    // The object whose row is being announced as it dies: no longer handed
    // out, though still counted.
    const QObject* m_dying = nullptr;
    int m_timer = 0;
};

// Paints the relations graph of its manager on every paint event, and asks
// for a repaint whenever the manager's rows, layout or names change.
class ImageRelationsGraph : public QWidget
{
    Q_OBJECT
public:
    ImageRelationsGraph(ImageManager* manager, QWidget* parent = nullptr);
    ~ImageRelationsGraph() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<ImageManager> m_manager;
};

#endif

/*
 * Holds the shared part of the classes that write and read image objects, plus helpers that
 * convert paths between wide strings, QString and UTF-8. A serializer or unserializer is given its
 * description, MIME types and extensions at construction, and the getters return references to
 * those stored values, so such a reference must not outlive its object. The stream and file system
 * serializers add no state here and pass their arguments on to the common base. Reading from a
 * plain stream goes through the same call as reading with a prefix of bytes.
 */
#include "ImageObjectSerializers.h"

#include "ImageObject.h"

#include <QFileInfo>

#include <istream>
#include <ostream>

// ================================================================ serializers

AbstractImageObjectSerializer::AbstractImageObjectSerializer(const QString& description,
                                                             const QString& mimeType,
                                                             const QString& extension)
    : m_description(description), m_mimeType(mimeType), m_extension(extension)
{
}

AbstractImageObjectSerializer::~AbstractImageObjectSerializer() = default;

// A null object gives an empty string, so a caller can ask for a name before it has an object.
QString AbstractImageObjectSerializer::suggestedBaseName(ImageObject* object)
{
    return object ? object->name() : QString();
}

const QString& AbstractImageObjectSerializer::description() const
{
    return m_description;
}

const QString& AbstractImageObjectSerializer::mimeType() const
{
    return m_mimeType;
}

const QString& AbstractImageObjectSerializer::extension() const
{
    return m_extension;
}

StreamImageObjectSerializer::StreamImageObjectSerializer(const QString& description,
                                                         const QString& mimeType,
                                                         const QString& extension)
    : AbstractImageObjectSerializer(description, mimeType, extension)
{
}

StreamImageObjectSerializer::~StreamImageObjectSerializer() = default;

FileSystemImageObjectSerializer::FileSystemImageObjectSerializer(const QString& description,
                                                                 const QString& mimeType,
                                                                 const QString& extension)
    : AbstractImageObjectSerializer(description, mimeType, extension)
{
}

FileSystemImageObjectSerializer::~FileSystemImageObjectSerializer() = default;

// ================================================================ unserializers

AbstractImageObjectUnserializer::AbstractImageObjectUnserializer() = default;

AbstractImageObjectUnserializer::AbstractImageObjectUnserializer(const QString& description,
                                                                 const QStringList& mimeTypes,
                                                                 const QStringList& extensions)
    : m_description(description), m_mimeTypes(mimeTypes), m_extensions(extensions)
{
}

AbstractImageObjectUnserializer::~AbstractImageObjectUnserializer() = default;

const QString& AbstractImageObjectUnserializer::description() const
{
    return m_description;
}

const QStringList& AbstractImageObjectUnserializer::mimeTypes() const
{
    return m_mimeTypes;
}

const QStringList& AbstractImageObjectUnserializer::extensions() const
{
    return m_extensions;
}

FileSystemImageObjectUnserializer::~FileSystemImageObjectUnserializer() = default;

ContinuousStreamImageObjectUnserializer::~ContinuousStreamImageObjectUnserializer() = default;

StreamImageObjectUnserializer::~StreamImageObjectUnserializer() = default;

ImageObject* StreamImageObjectUnserializer::unserialize(std::istream& in)
{
    // Nothing has been taken from the stream beforehand, so the prefix is empty: a null pointer
    // with length 0.
    return unserialize(in, nullptr, 0);
}

PurelyInteractiveImageObjectUnserializer::~PurelyInteractiveImageObjectUnserializer() = default;

// ================================================================ helpers

QString pathToQString(const wchar_t* path)
{
    // Must come before fromWCharArray, which without a length reads up to the terminating zero and
    // so needs a real, terminated string.
    if (!path)
        return QString();
    return QString::fromWCharArray(path);
}

std::string utf8Path(const wchar_t* path)
{
    // The bytes stay in a local because constData() points into them while the std::string is
    // built. A null path ends up as an empty string.
    const QByteArray bytes = pathToQString(path).toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::wstring pathToWide(const QString& path)
{
    return path.toStdWString();
}

QString fileBaseName(const QString& path)
{
    // baseName() drops the folder and cuts at the first dot, so "/data/scan.v2.slic" gives "scan"
    // and not "scan.v2".
    return QFileInfo(path).baseName();
}

// The serializer and unserializer class families: descriptive fields, branch
// discovery through the virtual base, the prefix-forwarding stream reader and
// the path helpers.
#include "files/ImageObjectSerializers.h"

#include "views/VaroImageObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

// The least a concrete stream writer needs, for testing what the base classes provide. Its
// serialize refuses whatever it is given, and its empty extension is a legal value.
class NullWriter : public StreamImageObjectSerializer
{
public:
    NullWriter() : StreamImageObjectSerializer("Null format", "application/x-null", "") {}
    bool canSerialize(ImageObject* object) override { return object != nullptr; }
    bool serialize(ImageObject*, std::ostream&) override { return false; }
};

// Keeps the arguments that reach the three-argument unserialize, so a test can see what the base
// class's one-argument form passes on.
class PrefixReader : public StreamImageObjectUnserializer
{
public:
    // The most derived class constructs a virtual base, so the descriptive fields go straight to
    // AbstractImageObjectUnserializer and not through the stream class.
    PrefixReader() : AbstractImageObjectUnserializer("Prefix", {"a/b"}, {"pre"}) {}
    bool canUnserialize(const char*) override { return true; }
    ImageObject* unserialize(std::istream& in, const char* prefix, int prefixLength) override
    {
        seenPrefix = prefix;
        seenLength = prefixLength;
        seenStream = &in;
        return nullptr;
    }
    // Start values that differ from the expected null and 0, so those can only have come from a
    // forwarded call.
    const char* seenPrefix = reinterpret_cast<const char*>(1);
    int seenLength = -1;
    std::istream* seenStream = nullptr;
};

// A reader combining two branches over the one virtual base.
class CombinedReader : public PurelyInteractiveImageObjectUnserializer,
                       public FileSystemImageObjectUnserializer
{
public:
    // One initialiser serves both branches, because they share a single virtual base object and so
    // one set of fields.
    CombinedReader() : AbstractImageObjectUnserializer("Combined", {"x/y"}, {"cmb"}) {}
    using FileSystemImageObjectUnserializer::unserialize;
    using PurelyInteractiveImageObjectUnserializer::unserialize;
    // Declaring unserialize in this class would hide the inherited overloads of that name; the
    // using lines above keep them visible.
    ImageObject* unserialize() override { return nullptr; }
    bool canUnserialize(const wchar_t*) override { return false; }
    ImageObject* unserialize(const wchar_t*) override { return nullptr; }
};

} // namespace

TEST(SerializerInterfaces, FieldsAndTheBaseNameSuggestion)
{
    NullWriter writer;
    EXPECT_EQ(writer.description(), "Null format");
    EXPECT_EQ(writer.mimeType(), "application/x-null");
    EXPECT_TRUE(writer.extension().isEmpty());
    EXPECT_TRUE(writer.suggestedBaseName(nullptr).isEmpty());

    // No image is needed here, as the suggestion is compared with the object's name alone.
    VaroImageObject volume(nullptr, QStringLiteral("/tmp/knee.left.mhd"), nullptr);
    EXPECT_EQ(writer.suggestedBaseName(&volume), volume.name());
}

TEST(SerializerInterfaces, BranchesAreFoundFromTheVirtualBase)
{
    // Held by the abstract type on purpose of the casts below: C++ allows no static_cast down from
    // a virtual base, so a branch can only be found with dynamic_cast, which gives null for one
    // the object lacks.
    std::unique_ptr<AbstractImageObjectUnserializer> combined(new CombinedReader());
    EXPECT_EQ(combined->description(), "Combined");
    EXPECT_EQ(combined->mimeTypes(), QStringList{"x/y"});
    EXPECT_EQ(combined->extensions(), QStringList{"cmb"});
    EXPECT_NE(dynamic_cast<FileSystemImageObjectUnserializer*>(combined.get()), nullptr);
    EXPECT_NE(dynamic_cast<PurelyInteractiveImageObjectUnserializer*>(combined.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ContinuousStreamImageObjectUnserializer*>(combined.get()), nullptr);

    std::unique_ptr<AbstractImageObjectUnserializer> prefix(new PrefixReader());
    EXPECT_NE(dynamic_cast<ContinuousStreamImageObjectUnserializer*>(prefix.get()), nullptr);
    EXPECT_EQ(dynamic_cast<FileSystemImageObjectUnserializer*>(prefix.get()), nullptr);
}

TEST(SerializerInterfaces, PlainStreamReadForwardsWithoutPrefix)
{
    PrefixReader reader;
    std::istringstream in("bytes");
    // PrefixReader's own unserialize hides the one-argument form, so the call has to go through a
    // reference to the base class.
    ContinuousStreamImageObjectUnserializer& plain = reader;
    EXPECT_EQ(plain.unserialize(in), nullptr);
    EXPECT_EQ(reader.seenPrefix, nullptr);
    EXPECT_EQ(reader.seenLength, 0);
    EXPECT_EQ(reader.seenStream, &in);
}

TEST(SerializerInterfaces, PathHelpers)
{
    // The literal is split after \xa9 because a hex escape takes in all hex digits that follow,
    // and the next letter, e, is one.
    const QString path = QString::fromUtf8("/tmp/\xe6\x9d\xb1/kn\xc3\xa9" "e.left.mhd");
    const std::wstring wide = pathToWide(path);
    EXPECT_EQ(pathToQString(wide.c_str()), path);
    EXPECT_EQ(utf8Path(wide.c_str()), path.toUtf8().toStdString());
    EXPECT_EQ(utf8Path(nullptr), "");
    // The base name ends at the first dot, not the last, so ".left" goes as well; a name without a
    // dot stays whole.
    EXPECT_EQ(fileBaseName(path), QString::fromUtf8("kn\xc3\xa9" "e"));
    EXPECT_EQ(fileBaseName("noext"), "noext");
}

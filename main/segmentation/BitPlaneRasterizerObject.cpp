// The bit-plane rasterizer: each drawn object ORs its bit code into the
// raster, so that overlapping objects stay apart (see RasterizerObject.h).
#include "segmentation/RasterizerObject.h"


#include <QOpenGLContext>



// ---------------------------------------------------------------- bit planes

BitPlaneRasterizerObject::BitPlaneRasterizerObject(ImageObject* source, int sizeX, int sizeY,
                                                   int sizeZ, float spacingX, float spacingY,
                                                   float spacingZ, QObject* parent)
    : RasterizerObject(NoStart{}, source, sizeX, sizeY, sizeZ, spacingX, spacingY, spacingZ,
                       parent, true)
{
    // The base is built with NoStart, so the worker starts only here, once the code maps and the
    // overrides that it calls exist.
    setValueName(tr("bit code"));
    startThread();
}

BitPlaneRasterizerObject::~BitPlaneRasterizerObject()
{
    // The worker asks this part for advice: it ends before the codes go.
    stopThread();
}

void BitPlaneRasterizerObject::setBitCode(GraphicsObject* object, unsigned char code)
{
    if (!object)
        return;
    bool known;
    {
        // The lock covers the map alone; connecting and invalidating wait until it is released.
        // Setting the code an object already has returns without a new pass, while a first code of
        // 0 is still stored.
        std::lock_guard<std::mutex> lock(controlMutex());
        auto found = m_codes.find(object);
        known = found != m_codes.end();
        if (known && found->second == code)
            return;
        m_codes[object] = code;
    }
    // Connected only on the first entry, so a later change of code adds no second connection. The
    // direct connection drops the entry during destruction itself, before a new object at the same
    // address could inherit the code.
    if (!known)
        connect(object, &QObject::destroyed, this, [this](QObject* gone) { forgetObject(gone); },
                Qt::DirectConnection);
    invalidateRasterization();
}

void BitPlaneRasterizerObject::forgetObject(QObject* object)
{
    // The key is compared, never used: the object is half destroyed here.
    std::lock_guard<std::mutex> lock(controlMutex());
    // A linear search, because the signal delivers a QObject pointer, which can no longer be cast
    // down to the map's key type. The pass snapshot keeps its own copy.
    for (auto it = m_codes.begin(); it != m_codes.end(); ++it)
        if (static_cast<const QObject*>(it->first) == object) {
            m_codes.erase(it);
            break;
        }
}

void BitPlaneRasterizerObject::setEndPointBitCode(unsigned char code)
{
    {
        std::lock_guard<std::mutex> lock(controlMutex());
        if (m_endPointCode == code)
            return;
        m_endPointCode = code;
    }
    invalidateRasterization();
}

unsigned char BitPlaneRasterizerObject::bitCode(GraphicsObject* object) const
{
    std::lock_guard<std::mutex> lock(controlMutex());
    // An object without an entry gives 0, and so does null, which setBitCode never stores.
    auto found = m_codes.find(object);
    return found == m_codes.end() ? 0 : found->second;
}

unsigned char BitPlaneRasterizerObject::endPointBitCode() const
{
    std::lock_guard<std::mutex> lock(controlMutex());
    return m_endPointCode;
}

bool BitPlaneRasterizerObject::hasAdvice(GraphicsObject* object, int property, int part)
{
    // Claimed even for objects without a code: they get colour 0, which changes nothing under OR.
    if (property == RenderAdviceProperty::Color || property == RenderAdviceProperty::MarkEndPoints)
        return true;
    return RasterizerObject::hasAdvice(object, property, part);
}

unsigned int BitPlaneRasterizerObject::advice(GraphicsObject* object, int property, int part)
{
    if (property == RenderAdviceProperty::MarkEndPoints)
        return 1;
    if (property != RenderAdviceProperty::Color)
        return RasterizerObject::advice(object, property, part);
    // The worker answers from the codes its pass began with.
    const bool worker = inWorkerThread();
    if (worker && drawingChannel() >= 0) {
        // One channel alone: red, green, blue and alpha are bytes 2, 1, 0
        // and 3 of the colour.
        static const int kShift[4] = {16, 8, 0, 24};
        unsigned int code = m_passEndPointCode;
        if (part != RenderAdvicePart::EndPoints) {
            auto found = m_passCodes.find(object);
            code = found == m_passCodes.end() ? 0 : found->second;
        }
        // Code 0x05 becomes 0x00050000 in channel 0 and 0x05000000 in channel 3; the other bytes
        // stay 0 and so leave their channels alone.
        return code << kShift[drawingChannel()];
    }
    if (part == RenderAdvicePart::EndPoints)
        return worker ? m_passEndPointCode : endPointBitCode();
    unsigned int code;
    if (worker) {
        auto found = m_passCodes.find(object);
        code = found == m_passCodes.end() ? 0 : found->second;
    } else {
        code = bitCode(object);
    }
    // Copies the code into all four bytes: 0x05 gives 0x05050505. A code is at most 0xFF, so no
    // byte carries into the next.
    return code * 0x01010101u;
}

void BitPlaneRasterizerObject::setUpRenderState()
{
    // Smoothing would scale alpha by coverage and so falsify a code. Under OR, codes 1 and 4 on
    // one pixel leave 5 in either drawing order.
    glDisable(GL_LINE_SMOOTH);
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_OR);
}

void BitPlaneRasterizerObject::takePassSnapshot()
{
    // Takes no lock itself: the caller must keep setters out during the copy, which they make
    // possible by writing under controlMutex().
    m_passCodes = m_codes;
    m_passEndPointCode = m_endPointCode;
}

bool BitPlaneRasterizerObject::drawsInChannels() const
{
    return true;
}

bool BitPlaneRasterizerObject::passDrawsAnything() const
{
    // Judges by the snapshot, so takePassSnapshot must come first. Codes of 0 would OR nothing
    // into the raster.
    if (m_passEndPointCode != 0)
        return true;
    for (const auto& entry : m_passCodes)
        if (entry.second != 0)
            return true;
    return false;
}
